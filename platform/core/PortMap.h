#pragma once
// COM1..COM20 mapped to devices: $COMPORT_DIR/COMn when set, otherwise the serial devices present.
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

} // namespace plat
