#pragma once
// What --ports prints: the port map with what is known of each device and whether this user
// may open it now. Nothing here opens a device: opening a tty raises DTR and RTS and the last
// close drops them again (HUPCL), which resets many boards. A network port is the exception:
// whether its server answers is only known by connecting to it.
#include "PortMap.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextStream>

#include <sys/types.h>

namespace plat {

struct PortFacts {
    QString name;         // COMn
    QString device;       // the device node the name leads to, or a network port's URL
    QString byId;         // its /dev/serial/by-id name, where there is one
    QString description;  // USB description, maker and serial number where known
    QString manufacturer;
    QString serialNumber;
    QString latency;      // an FTDI adapter's latency timer ("16 ms"), where it has one
    QString access;       // "ok", "permission denied ...", "held by another program ...", or why a
                          // server does not answer ("connection refused", "refused by the server: ...")
    QString deniedGroup;  // the group that would give access, when access is denied
};

PortFacts portFacts(const PortEntry &entry);
// The table with a heading row, and the group hint below it when a port is denied.
QString portReport(const QList<PortFacts> &facts);
void printPortReport(QTextStream &out);
// The line that says how to get at ports of group: "Ports of group dialout open for its members: ...".
QString groupHint(const QString &group);

// The process holding a lock on the file dev/ino according to the text of /proc/locks; 0 when none.
qint64 lockingPid(const QByteArray &procLocks, dev_t dev, ino_t ino);

} // namespace plat
