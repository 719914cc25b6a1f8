#include "SimPort.h"

#include "PortOptions.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double kByteMicros = 1e6 / kLineBytesPerSecond;

std::atomic<quint64> nextId{1};

} // namespace

SimPort::SimPort(const Settings &settings) : settings_(settings), id_(nextId++) {}

SimPort::~SimPort()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    if (!link_.isEmpty())
        QFile::remove(link_);
}

std::unique_ptr<SimPort> SimPort::open(const QString &link, const Settings &settings)
{
    std::unique_ptr<SimPort> p(new SimPort(settings));
    p->master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p->master_ < 0)
        return nullptr;
    char name[128] = {};
    if (::grantpt(p->master_) != 0 || ::unlockpt(p->master_) != 0 || ::ptsname_r(p->master_, name, sizeof name) != 0)
        return nullptr;
    p->device_ = QString::fromLocal8Bit(name);
    p->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p->slave_ < 0)
        return nullptr;
    // Raw from the start: no echo back to the device, no output processing. The baud rate
    // stays at the pty's default until the program sets its line.
    termios t{};
    if (::tcgetattr(p->slave_, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(p->slave_, TCSANOW, &t);
    }
    const QByteArray linkName = QFile::encodeName(link);
    struct stat st {};
    if (::lstat(linkName.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode) || ::unlink(linkName.constData()) != 0)
            return nullptr;
    }
    if (::symlink(name, linkName.constData()) != 0)
        return nullptr;
    p->link_ = link;
    return p;
}

void SimPort::enqueue(QByteArray bytes, bool paced, int tag)
{
    if (bytes.isEmpty())
        return;
    queued_ += bytes.size();
    out_.push_back(Segment{std::move(bytes), 0, paced, tag});
}

qint64 SimPort::pendingTagged() const
{
    qint64 n = 0;
    for (const Segment &s : out_)
        if (s.tag != 0)
            n += s.bytes.size() - s.off;
    return n;
}

void SimPort::dropTagged()
{
    std::deque<Segment> keep;
    for (Segment &s : out_) {
        if (s.tag != 0 && s.off == 0) {
            queued_ -= s.bytes.size();
            continue;
        }
        keep.push_back(std::move(s));
    }
    out_.swap(keep);
}

SimPort::Clock::time_point SimPort::flush(Clock::time_point now, const Sent &sent)
{
    const auto nowUs = static_cast<double>(std::chrono::duration_cast<microseconds>(now - settings_.epoch).count());
    // After idle the clock restarts near now: a pause does not save up more than a short
    // burst, while a wake-up that comes a millisecond late still keeps the line rate.
    if (paceClock_ < nowUs - 64 * kByteMicros)
        paceClock_ = nowUs - 64 * kByteMicros;
    writeBlocked_ = false;
    while (!out_.empty()) {
        Segment &s = out_.front();
        const bool paced = s.paced && settings_.pace;
        qsizetype n = s.bytes.size() - s.off;
        if (paced) {
            const auto allowed = static_cast<qsizetype>((nowUs - paceClock_) / kByteMicros);
            if (allowed <= 0)
                return settings_.epoch + microseconds(static_cast<long long>(paceClock_ + kByteMicros) + 1);
            n = std::min(n, allowed);
        }
        const ssize_t r = ::write(master_, s.bytes.constData() + s.off, static_cast<size_t>(n));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            writeBlocked_ = true;
            return Clock::time_point::max();
        }
        s.off += r;
        queued_ -= r;
        if (paced)
            paceClock_ += static_cast<double>(r) * kByteMicros;
        if (s.off >= s.bytes.size()) {
            if (sent)
                sent(s.bytes, s.tag);
            out_.pop_front();
        }
    }
    return Clock::time_point::max();
}

short SimPort::events() const
{
    return static_cast<short>((reading_ ? POLLIN : 0) | (writeBlocked_ ? POLLOUT : 0));
}

QByteArray SimPort::readAll()
{
    QByteArray got;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(master_, buf, sizeof buf);
        if (r > 0) {
            got.append(buf, r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        break;
    }
    return got;
}

bool SimPort::lineSettingsOk() const
{
    if (!settings_.checkLine)
        return true;
    termios t{};
    if (::tcgetattr(slave_, &t) != 0)
        return false;
    return cfgetospeed(&t) == B115200 && cfgetispeed(&t) == B115200 && (t.c_cflag & CSIZE) == CS8
        && !(t.c_cflag & PARENB) && (t.c_cflag & CSTOPB);
}

// A program that died with the port open leaves the exclusive flag behind, and our own
// open slave keeps the tty alive, so nobody could open the port again. The program's
// flock goes with its last descriptor: no lock held means the flag is stale.
void SimPort::clearStaleExclusive(Clock::time_point now)
{
    if (now < nextExclCheck_)
        return;
    nextExclCheck_ = now + milliseconds(300);
    int excl = 0;
    if (::ioctl(slave_, TIOCGEXCL, &excl) != 0 || !excl)
        return;
    if (::flock(slave_, LOCK_EX | LOCK_NB) == 0) {
        ::ioctl(slave_, TIOCNXCL);
        ::flock(slave_, LOCK_UN);
    }
}

} // namespace sim
