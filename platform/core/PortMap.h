#pragma once
// COM1..COM20 mapped to devices: $COMPORT_DIR/COMn when set (a link to a device, or a file naming
// a network port), otherwise the serial devices present.
#include <QString>
#include <QStringList>

namespace plat {

struct PortEntry {
    QString name;        // COMn
    QString device;      // path opened
    QString description; // USB description where known
};

QList<PortEntry> portMap();
// Device for a COMn name; empty when the name maps to nothing.
QString resolvePort(const QString &name);
// The first line of a port file that names a network port: a regular file (not a symlink)
// whose first line starts with rfc2217:// or tcp://. Empty for anything else.
QString netPortUrl(const QString &path);

} // namespace plat
