/*
 * Finds an adapter's latency_timer file under sysfs, reads and writes its value as text, and lets
 * a LatencyTimer lower it while keeping the value to put back. The sysfs root is process-wide
 * under a mutex so tests can redirect it.
 */
#include "LatencyTimer.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace plat {
namespace {
QMutex rootM;
QString rootOverride;

// False when the file cannot be opened for writing or the write falls short.
bool writeValue(const QString &file, int ms)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray text = QByteArray::number(ms) + '\n';
    return f.write(text) == text.size() && f.flush();
}

// An empty name gives -1 without opening, so latencyTimerFile's empty result can be passed
// straight in.
int readValue(const QString &file)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    bool ok = false;
    const int v = f.readAll().trimmed().toInt(&ok);
    return ok ? v : -1;
}
} // namespace

QString sysfsRoot()
{
    QMutexLocker lk(&rootM);
    return rootOverride.isEmpty() ? QStringLiteral("/sys") : rootOverride;
}

void setSysfsRoot(const QString &root)
{
    QMutexLocker lk(&rootM);
    rootOverride = root;
}

QString latencyTimerFile(const QString &device)
{
    // The node's own name (ttyUSB0), through any link that leads to it.
    const QFileInfo info(device);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    // Falls back to device itself when the link resolves to nothing, e.g. a dangling link.
    const QString node = QFileInfo(target.isEmpty() ? device : target).fileName();
    if (node.isEmpty())
        return {};
    const QString file = sysfsRoot() + QStringLiteral("/bus/usb-serial/devices/") + node + QStringLiteral("/latency_timer");
    return QFileInfo::exists(file) ? file : QString();
}

int latencyTimerMs(const QString &device)
{
    return readValue(latencyTimerFile(device));
}

void LatencyTimer::lower(const QString &device)
{
    const QString file = latencyTimerFile(device);
    const int now = readValue(file);
    // Nothing happens without a file, with a value already at kHeldMs, or when the write fails; a
    // read of 16 and a good write go on to remember 16.
    if (now < 0 || now == kHeldMs || !writeValue(file, kHeldMs))
        return;
    // A new file, or none remembered, restores the earlier one first; the same file after an
    // unplug keeps its first value.
    if (file_ != file || old_ < 0) {
        restore();
        file_ = file;
        old_ = now;
    }
}

void LatencyTimer::restore()
{
    // Only a remembered value is written back; a failed write is ignored and the memory is cleared
    // anyway.
    if (old_ >= 0)
        writeValue(file_, old_);
    file_.clear();
    old_ = -1;
}

} // namespace plat
