#pragma once
// Saving a file whole or not at all.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

namespace plat {

// Writes data beside name and renames it over name only once all of it is on disk, so a
// failure (full disk, no access, a folder gone) leaves an earlier file byte for byte and no
// temporary file behind. A name that is a device or pipe is written directly.
// Throws Error naming the file and the cause.
void saveWhole(const QString &name, const QByteArray &data);
// The same for content written piece by piece: write returns false when a write fell short.
void saveWhole(const QString &name, const std::function<bool(QIODevice &)> &write);
// Lines, each ended by CR LF, saved whole as above: line(i, out) appends line i's bytes to
// out. Lists of millions of lines go out a block at a time, never whole in memory.
void saveLines(const QString &name, qint64 count, const std::function<void(qint64, QByteArray &)> &line);

} // namespace plat
