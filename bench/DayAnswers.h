#pragma once
// The answers of the simulated reader's inventory, cycle after cycle: one START_INVENTORY and
// 20 INV answers (201.4 a second make the 17.4 million of a day).
#include <QByteArray>

namespace bench {

inline QByteArray dayAnswer(qint64 k)
{
    const int i = static_cast<int>(k % 21);
    if (i == 0)
        return QByteArrayLiteral(":00000012 START_INVENTORY 20;");
    const int tag = i - 1;
    return ":00000012 INV 1 0 3000E2003412DC030119" + QByteArray::number(tag, 16).toUpper().rightJustified(8, '0') + ' '
        + QByteArray::number(-41 - (tag * 7) % 40) + ';';
}

} // namespace bench
