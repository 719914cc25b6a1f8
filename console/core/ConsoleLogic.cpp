/*
 * Small pure helpers used by the console's tabs: hex-word increment, clock and file-name text, and
 * the writing of line lists to disk. Every writeLinesFile overload ends in the index-and-callback
 * form, which hands the work to plat::saveLines. writeLogSet builds its three names with
 * logFileNames and writes them in that order, so an exception stops at the failing file.
 */
#include "ConsoleLogic.h"

#include "Errors.h"
#include "FileSave.h"
#include "LineStore.h"

namespace logic {

// Leading digits are folded most significant first; the first non-hex character or the eighth
// digit ends the read. "1f" gives 0x1F, plus one is 0x20, printed "0020". "123456789" reads only
// "12345678" and gives "12345679". Text with no leading digit gives "0001".
QString incHexWord(const QString &text)
{
    quint32 v = 0;
    int taken = 0;
    for (QChar c : text) {
        if (taken == 8)
            break;
        const ushort u = c.unicode();
        int d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else
            break;
        v = v * 16 + static_cast<quint32>(d);
        ++taken;
    }
    // The sum is done in quint32, so "FFFFFFFF" becomes 0 and prints as "0000".
    ++v; // FFFFFFFF wraps to 0
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QString wiegandClockText(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    // Pads each field to two digits; year() % 100 turns 2024 into 24.
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringList{two(d.day()), two(d.month()), two(d.year() % 100), two(tm.hour()),
                       two(tm.minute()), two(tm.second())}
        .join(QLatin1Char(' '));
}

QStringList logFileNames(const QString &base)
{
    return {base + QStringLiteral("-ALL_STR.txt"), base + QStringLiteral("-FILTR_STR.txt"),
            base + QStringLiteral("-INFO_STR.txt")};
}

QString logPresetName(const QString &timeText)
{
    QString s = timeText;
    // "14:05:07" becomes "14_05_07".
    s.replace(QLatin1Char(':'), QLatin1Char('_'));
    return s;
}

void writeLinesFile(const QString &fileName, const QStringList &lines)
{
    // Adapts the list to the index callback; the callback appends line i to out through
    // LineStore::appendFileText.
    writeLinesFile(fileName, lines.size(),
                   [&](qint64 i, QByteArray &out) { plat::LineStore::appendFileText(lines.at(i), out); });
}

void writeLinesFile(const QString &fileName, const plat::LineStore &lines)
{
    // LineStore supplies the bytes of line i itself through appendFileBytes.
    writeLinesFile(fileName, lines.count(), [&](qint64 i, QByteArray &out) { lines.appendFileBytes(i, out); });
}

void writeLinesFile(const QString &fileName, qint64 count, const std::function<void(qint64, QByteArray &)> &line)
{
    plat::saveLines(fileName, count, line);
}

void writeLogSet(const QString &base, const QStringList &allStr, const QStringList &filtrStr,
                 const QStringList &infoStr)
{
    const QStringList names = logFileNames(base);
    writeLinesFile(names.at(0), allStr);
    writeLinesFile(names.at(1), filtrStr);
    writeLinesFile(names.at(2), infoStr);
}

void writeLogSet(const QString &base, const plat::LineStore &allStr, const plat::LineStore &filtrStr,
                 const plat::LineStore &infoStr)
{
    const QStringList names = logFileNames(base);
    writeLinesFile(names.at(0), allStr);
    writeLinesFile(names.at(1), filtrStr);
    writeLinesFile(names.at(2), infoStr);
}

bool saw2011Step(int &tick, int period)
{
    // The increment uses addWrap, so a long run never overflows int. With period 3, successive
    // calls give false, false, true, and tick is back at 0 after the true.
    tick = addWrap(tick, 1);
    if (tick != period)
        return false;
    tick = 0;
    return true;
}

QStringList kamazTitles()
{
    return {QStringLiteral("Дата: "), QStringLiteral("Время:"), QStringLiteral("Рота: "),
            QStringLiteral("Автомобиль:"), QStringLiteral("Регистрационный знак:")};
}

} // namespace logic
