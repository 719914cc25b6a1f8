#include "PortReport.h"
#include "NetTransport.h"

#include "LatencyTimer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <vector>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace plat {

qint64 lockingPid(const QByteArray &procLocks, dev_t dev, ino_t ino)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF"; "->" marks a waiter, not a holder.
    // Major and minor are hexadecimal, the inode decimal.
    for (const QByteArray &line : procLocks.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) == "->")
            continue;
        const QList<QByteArray> id = f.at(5).split(':');
        if (id.size() != 3)
            continue;
        bool okMaj = false, okMin = false, okIno = false;
        const uint maj = id.at(0).toUInt(&okMaj, 16);
        const uint min = id.at(1).toUInt(&okMin, 16);
        const qulonglong in = id.at(2).toULongLong(&okIno, 10);
        if (!okMaj || !okMin || !okIno || maj != major(dev) || min != minor(dev) || in != ino)
            continue;
        bool okPid = false;
        const qint64 pid = f.at(4).toLongLong(&okPid);
        // Open file description locks and holders in other pid namespaces show no usable pid.
        return okPid && pid > 0 ? pid : -1;
    }
    return 0;
}

namespace {

QString programName(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().trimmed()) : QString();
}

// A UUCP lock file (minicom, cu, ...) naming a live process.
qint64 uucpLockPid(const QString &device)
{
    const QString lockName = QStringLiteral("LCK..") + QFileInfo(device).fileName();
    for (const char *dir : {"/run/lock", "/var/lock"}) {
        QFile f(QDir(QString::fromLatin1(dir)).filePath(lockName));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.read(64);
        qint64 pid = 0;
        if (text.size() == 4 && !text.trimmed().toLongLong()) { // binary pid of old programs
            qint32 binary = 0;
            std::memcpy(&binary, text.constData(), sizeof binary);
            pid = binary;
        } else {
            pid = text.trimmed().toLongLong();
        }
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            return pid;
    }
    return 0;
}

QString byIdName(const QString &canonical)
{
    const QFileInfoList links = QDir(QStringLiteral("/dev/serial/by-id"))
                                    .entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : links)
        if (fi.canonicalFilePath() == canonical)
            return fi.fileName();
    return {};
}

QString cell(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("-") : s;
}

// A network port is asked over the network: the server answering is what "ok" means there.
// Asking is a connection like a client's, so the server opens its device for a moment.
PortFacts networkFacts(PortFacts f, const QString &url)
{
    f.device = url;
    NetAddress addr;
    QString why;
    if (!parseNetUrl(url, &addr, &why)) {
        f.access = why;
        return f;
    }
    f.description = addr.rfc2217 ? QStringLiteral("RFC 2217 server") : QStringLiteral("TCP server");
    NetTransport server(addr);
    f.access = server.open(&why, nullptr) ? QStringLiteral("ok") : why;
    return f;
}

} // namespace

PortFacts portFacts(const PortEntry &entry)
{
    PortFacts f;
    f.name = entry.name;
    const QString url = netPortUrl(entry.device);
    if (!url.isEmpty())
        return networkFacts(f, url);
    const QString canonical = QFileInfo(entry.device).canonicalFilePath();
    f.device = canonical.isEmpty() ? entry.device : canonical;
    f.byId = byIdName(f.device);
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &p : infos) {
        if (p.systemLocation() == f.device) {
            f.description = p.description();
            f.manufacturer = p.manufacturer();
            f.serialNumber = p.serialNumber();
            break;
        }
    }

    if (const int ms = latencyTimerMs(f.device); ms >= 0)
        f.latency = QStringLiteral("%1 ms").arg(ms);

    const QByteArray path = QFile::encodeName(f.device);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        f.access = QStringLiteral("missing");
        return f;
    }
    // The kernel's own answer for this user (groups and ACLs included), without opening.
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0) {
        f.access = QStringLiteral("permission denied");
        if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
            if (const group *g = ::getgrgid(st.st_gid)) {
                f.deniedGroup = QString::fromLocal8Bit(g->gr_name);
                f.access += QStringLiteral(" (group %1)").arg(f.deniedGroup);
            }
        }
        return f;
    }
    // Held: a lock on the device (flock, lockf, fcntl: what this tool's own port and most
    // serial programs take) or a live UUCP lock file. TIOCEXCL can only be read through an
    // open descriptor, and a program holding the port without any lock is not seen.
    QByteArray locks;
    QFile procLocks(QStringLiteral("/proc/locks"));
    if (procLocks.open(QIODevice::ReadOnly))
        locks = procLocks.readAll();
    qint64 pid = lockingPid(locks, st.st_dev, st.st_ino);
    if (!pid)
        pid = uucpLockPid(f.device);
    if (pid) {
        f.access = QStringLiteral("held by another program");
        if (pid > 0) {
            const QString prog = programName(pid);
            f.access += prog.isEmpty() ? QStringLiteral(" (pid %1)").arg(pid)
                                       : QStringLiteral(" (%1, pid %2)").arg(prog).arg(pid);
        }
        return f;
    }
    f.access = QStringLiteral("ok");
    return f;
}

QString portReport(const QList<PortFacts> &facts)
{
    if (facts.isEmpty())
        return QStringLiteral("no serial ports\n");
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("NAME"), QStringLiteral("DEVICE"), QStringLiteral("BY-ID"),
                        QStringLiteral("DESCRIPTION"), QStringLiteral("MAKER"), QStringLiteral("SERIAL"),
                        QStringLiteral("LATENCY"), QStringLiteral("ACCESS")};
    QStringList groups;
    for (const PortFacts &f : facts) {
        rows << QStringList{f.name,          cell(f.device),       cell(f.byId), cell(f.description),
                            cell(f.manufacturer), cell(f.serialNumber), cell(f.latency), f.access};
        if (!f.deniedGroup.isEmpty() && !groups.contains(f.deniedGroup))
            groups << f.deniedGroup;
    }
    QList<int> width(rows.first().size(), 0);
    for (const QStringList &r : rows)
        for (int c = 0; c < r.size(); ++c)
            width[c] = std::max(width[c], static_cast<int>(r[c].size()));
    QString out;
    for (const QStringList &r : rows) {
        QString line;
        for (int c = 0; c < r.size(); ++c)
            line += c + 1 < r.size() ? r[c].leftJustified(width[c] + 2) : r[c];
        out += line + QLatin1Char('\n');
    }
    for (const QString &g : groups)
        out += QLatin1Char('\n') + groupHint(g) + QLatin1Char('\n');
    return out;
}

QString groupHint(const QString &group)
{
    return QStringLiteral("Ports of group %1 open for its members: sudo usermod -aG %1 $USER, then log in again.").arg(group);
}

void printPortReport(QTextStream &out)
{
    // Servers are asked all at once, so a few that do not answer cost one wait, not several.
    std::vector<std::future<PortFacts>> asked;
    for (const PortEntry &e : portMap())
        asked.push_back(std::async(netPortUrl(e.device).isEmpty() ? std::launch::deferred : std::launch::async,
                                   portFacts, e));
    QList<PortFacts> facts;
    for (auto &a : asked)
        facts << a.get();
    out << portReport(facts);
    out.flush();
}

} // namespace plat
