/*
 * Wraps a LineStore in a QObject: every append or clear changes the store first and then emits
 * appended() or cleared(), so connected views always find the store already changed.
 */
#include "LineList.h"

namespace plat {

LineList::LineList(QObject *parent, const QString &name) : QObject(parent)
{
    setObjectName(name);
}

LineList::LineList(const LineStore::Options &o, QObject *parent, const QString &name) : QObject(parent), store_(o)
{
    setObjectName(name);
}

void LineList::appendLine(const QString &line, qint64 timeUs)
{
    store_.appendText(line, timeUs);
    emit appended();
}

void LineList::appendLatin1(QByteArrayView bytes, qint64 timeUs)
{
    store_.appendLatin1(bytes, timeUs);
    emit appended();
}

void LineList::appendHexLine(QByteArrayView prefix, QByteArrayView bytes, qint64 timeUs)
{
    store_.appendHex(prefix, bytes, timeUs);
    emit appended();
}

// A duplicate emits nothing; a new line gets the current clock as its time.
bool LineList::appendDistinct(const QString &line)
{
    if (store_.containsText(line))
        return false;
    appendLine(line);
    return true;
}

void LineList::clear()
{
    store_.clear();
    emit cleared();
}

// Copies every line into a new list, so the cost grows with the store.
QStringList LineList::lines() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(store_.count()));
    for (qint64 i = 0; i < store_.count(); ++i)
        out.append(store_.text(i));
    return out;
}

} // namespace plat
