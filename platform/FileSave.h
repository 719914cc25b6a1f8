#pragma once
// Saving a file whole or not at all.
#include <QByteArray>
#include <QString>

namespace plat {

// Writes data beside name and renames it over name only once all of it is on disk, so a
// failure (full disk, no access, a folder gone) leaves an earlier file byte for byte and no
// temporary file behind. A name that is a device or pipe is written directly.
// Throws Error naming the file and the cause.
void saveWhole(const QString &name, const QByteArray &data);

} // namespace plat
