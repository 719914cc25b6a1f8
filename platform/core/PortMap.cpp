/*
 * Maps the names COM1 to COM20 onto device paths. When COMPORT_DIR is set, each name is a file in
 * that directory and only the names whose files exist are listed. Otherwise serial devices are
 * gathered from /dev/serial/by-id, ttyACM, ttyUSB and the ttyS nodes that have a UART, with
 * duplicates removed by canonical path, and they are numbered in that order. resolvePort walks the
 * same map, and netPortUrl reads a port file that names a network port instead of a device.
 */
#include "PortMap.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <QFile>

#include <linux/serial.h>

namespace plat {

namespace {

// Names run COM1 to COM20; devices found beyond the twentieth get no name.
constexpr int kPortCount = 20;

// Legacy /dev/ttyS* nodes exist whether or not a UART sits behind them. The kernel says which
// in sysfs; opening the node to ask would toggle DTR/RTS on whatever hangs on the port, and a
// port held by another program would lose its number.
bool hasUart(const QString &path, const QString &sysfsRoot)
{
    // For /dev/ttyS4 this reads /sys/class/tty/ttyS4/type; a missing file or text that is not a
    // number counts as no UART.
    QFile f(sysfsRoot + QLatin1Char('/') + QFileInfo(path).fileName() + QStringLiteral("/type"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const int type = f.readAll().trimmed().toInt(&ok);
    return ok && type != PORT_UNKNOWN;
}

QStringList sortedEntries(const QString &dir, const QStringList &patterns)
{
    QStringList out;
    // QDir::System is what lists device nodes, which Qt does not count as plain files.
    const QFileInfoList list = QDir(dir).entryInfoList(patterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                                       QDir::Name);
    for (const QFileInfo &fi : list)
        out << fi.absoluteFilePath();
    return out;
}

} // namespace

QList<PortEntry> portMap()
{
    QList<PortEntry> out;
    const QByteArray dir = qgetenv("COMPORT_DIR");
    // The directory replaces discovery entirely and gaps stay: with only COM1 and COM3 present
    // there are two entries, named COM1 and COM3, not renumbered.
    if (!dir.isEmpty()) {
        for (int n = 1; n <= kPortCount; ++n) {
            const QString name = QStringLiteral("COM%1").arg(n);
            const QString path = QDir(QString::fromLocal8Bit(dir)).filePath(name);
            if (QFileInfo::exists(path))
                out.append({name, path, {}});
        }
        return out;
    }
    QStringList devices;
    QSet<QString> seen;
    // The first path seen for a device wins, so a by-id link and the ttyUSB node it points at give
    // one entry, under the by-id path. A dangling link has no canonical path and is skipped.
    auto add = [&](const QString &path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            return;
        seen.insert(real);
        devices << path;
    };
    for (const QString &p : sortedEntries(QStringLiteral("/dev/serial/by-id"), {QStringLiteral("*")}))
        add(p);
    for (const QString &p : sortedEntries(QStringLiteral("/dev"), {QStringLiteral("ttyACM*")}))
        add(p);
    for (const QString &p : sortedEntries(QStringLiteral("/dev"), {QStringLiteral("ttyUSB*")}))
        add(p);
    QStringList legacy = sortedEntries(QStringLiteral("/dev"), {QStringLiteral("ttyS*")});
    // mid(9) drops "/dev/ttyS", so ttyS10 sorts after ttyS2 by number rather than by name.
    std::sort(legacy.begin(), legacy.end(), [](const QString &a, const QString &b) {
        return a.mid(9).toInt() < b.mid(9).toInt();
    });
    for (const QString &p : legacy)
        if (hasUart(p, QStringLiteral("/sys/class/tty")))
            add(p);
    for (int i = 0; i < devices.size() && i < kPortCount; ++i)
        out.append({QStringLiteral("COM%1").arg(i + 1), devices.at(i), {}});
    return out;
}

// In COMPORT_DIR mode any name is joined to the directory as given; otherwise the match is
// case-insensitive, so "com3" finds COM3.
QString resolvePort(const QString &name)
{
    const QByteArray dir = qgetenv("COMPORT_DIR");
    if (!dir.isEmpty()) {
        const QString path = QDir(QString::fromLocal8Bit(dir)).filePath(name);
        return QFileInfo::exists(path) ? path : QString();
    }
    for (const PortEntry &e : portMap())
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.device;
    return {};
}

QString netPortUrl(const QString &path)
{
    const QFileInfo fi(path);
    // A symlink is refused, so a link to a device node is never read as if it named a URL.
    if (fi.isSymLink() || !fi.isFile())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only the first line is read, up to about 1 KB, and trimmed so the newline does not end up in
    // the URL.
    const QString line = QString::fromUtf8(f.readLine(1024)).trimmed();
    if (line.startsWith(QLatin1String("rfc2217://")) || line.startsWith(QLatin1String("tcp://")))
        return line;
    return {};
}

} // namespace plat
