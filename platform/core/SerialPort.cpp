/*
 * Opens and drives a serial port over one of two transports: a local tty put into raw mode and
 * held with flock and TIOCEXCL, or a NetTransport when the resolved path is a file naming an
 * rfc2217 or tcp URL. Reads and writes follow COMMTIMEOUTS-style settings through ReadDeadline and
 * writeBudgetMs, waiting in poll on the device beside an eventfd that wake and cancel signal. A
 * tty that vanishes is marked gone; later reads try to reopen the same path every kReopenPeriodMs
 * and apply the last definition again. Every byte read or written and each open, close, disconnect
 * and reconnect goes to the capture sink.
 */
#include "SerialPort.h"
#include "NetTransport.h"
#include "PortMap.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so a change of the wall clock neither shortens nor stretches a timeout.
long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Only differences of this value mean anything; it stamps the next reopen attempt and the last
// write.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Errors that mean the device itself is no longer there.
bool vanishedErrno(int e) { return e == EIO || e == ENXIO || e == ENODEV || e == EPIPE; }

QString sysText(int e) { return QString::fromLocal8Bit(strerror(e)); }

// The name a capture files a port under: its COM name, or the file name of a path.
QString portName(const QString &name) { return name.startsWith('/') ? QFileInfo(name).fileName() : name; }

// Only these rates are accepted; 0 marks an unsupported one, which parseDefinition turns into an
// error.
speed_t speedFor(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
    }
}

} // namespace

// For "COM3: baud=9600 parity=n data=8 stop=1" this gives baud 9600, parity 'N', 8 data bits and 1
// stop bit. Fields not given keep LineSettings' defaults, and out is written only on success.
bool parseDefinition(const QString &text, LineSettings *out, QString *err)
{
    LineSettings s;
    QString rest = text.trimmed();
    // An optional leading port name ("COM3:" or "COM3: ").
    static const QRegularExpression portPrefix(QStringLiteral("^[A-Za-z]+[0-9]+\\s*:"));
    rest.remove(portPrefix);
    const QStringList tokens = rest.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    auto fail = [&](const QString &m) {
        if (err)
            *err = QStringLiteral("Bad port definition \"%1\": %2").arg(text, m);
        return false;
    };
    if (tokens.isEmpty())
        return fail(QStringLiteral("no settings"));
    bool haveBaud = false;
    for (const QString &tok : tokens) {
        const int eq = tok.indexOf('=');
        // eq is -1 when there is no '=' and 0 for an empty key such as "=9600"; both are rejected.
        if (eq <= 0)
            return fail(QStringLiteral("\"%1\" is not key=value").arg(tok));
        // Keys are matched case-insensitively; values are taken as written, except parity, which
        // is upper-cased.
        const QString key = tok.left(eq).toLower();
        const QString val = tok.mid(eq + 1);
        bool ok = false;
        if (key == QLatin1String("baud")) {
            s.baud = val.toInt(&ok);
            if (!ok || speedFor(s.baud) == 0)
                return fail(QStringLiteral("unsupported baud rate %1").arg(val));
            haveBaud = true;
        } else if (key == QLatin1String("parity")) {
            const QString p = val.toUpper();
            // The size check keeps "NE" from passing as a substring of the allowed letters.
            if (p.size() != 1 || !QStringLiteral("NEOMS").contains(p))
                return fail(QStringLiteral("unsupported parity %1").arg(val));
            s.parity = p.at(0).toLatin1();
        } else if (key == QLatin1String("data")) {
            s.dataBits = val.toInt(&ok);
            if (!ok || s.dataBits < 5 || s.dataBits > 8)
                return fail(QStringLiteral("unsupported data bits %1").arg(val));
        } else if (key == QLatin1String("stop")) {
            s.stopBits = val.toInt(&ok);
            if (!ok || (s.stopBits != 1 && s.stopBits != 2))
                return fail(QStringLiteral("unsupported stop bits %1").arg(val));
        } else if (key == QLatin1String("to") || key == QLatin1String("xon") || key == QLatin1String("odsr")
                   || key == QLatin1String("octs") || key == QLatin1String("dtr") || key == QLatin1String("rts")
                   || key == QLatin1String("idsr")) {
            // Accepted and left at the driver's defaults.
        } else {
            return fail(QStringLiteral("unknown key %1").arg(key));
        }
    }
    // Baud is the one required setting; a definition without it fails even if everything else
    // parsed.
    if (!haveBaud)
        return fail(QStringLiteral("no baud rate"));
    if (out)
        *out = s;
    return true;
}

// immediate_ is the interval-MAXDWORD, zero-totals case: return at once with what is there.
// firstBytes_ returns as soon as any byte arrives or after the constant. Otherwise the total is
// multiplier times bytes asked plus constant, in 64 bits so the product cannot overflow: 10 ms per
// byte for 100 bytes plus 500 gives 1500 ms.
ReadDeadline::ReadDeadline(const CommTimeouts &t, std::size_t n)
    : t0_(Clock::now()), lastByte_(t0_), interval_(t.ReadIntervalTimeout),
      immediate_(t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0
                 && t.ReadTotalTimeoutConstant == 0),
      firstBytes_(t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD
                  && t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD),
      haveTotal_(t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)
{
    total_ = firstBytes_ ? t.ReadTotalTimeoutConstant
                         : static_cast<long long>(t.ReadTotalTimeoutMultiplier) * static_cast<long long>(n)
            + t.ReadTotalTimeoutConstant;
}

void ReadDeadline::byteArrived() { lastByte_ = Clock::now(); }

// Milliseconds until the earliest deadline, 0 once one has passed, -1 when none applies and poll
// may wait without end. The interval timer runs only after a byte has come: interval 50, last byte
// 30 ms ago and 200 ms of total left gives 20.
long long ReadDeadline::waitMs(std::size_t got) const
{
    long long wait = -1;
    if (haveTotal_) {
        const long long left = total_ - msSince(t0_);
        if (left <= 0)
            return 0;
        wait = left;
    }
    if (got > 0 && interval_ != 0 && interval_ != MAXDWORD) {
        const long long left = static_cast<long long>(interval_) - msSince(lastByte_);
        if (left <= 0)
            return 0;
        wait = wait < 0 ? left : std::min(wait, left);
    }
    return wait;
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { close(); }

// Used by open and by waitAndReopen. O_NONBLOCK keeps open from waiting on modem lines and lets
// poll pace reads and writes; O_NOCTTY keeps the port from becoming this process's controlling
// terminal.
int SerialPort::openDevice(const QString &dev, QString *err)
{
    openErrno_ = 0;
    int fd = ::open(QFile::encodeName(dev).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        openErrno_ = errno;
        if (err)
            *err = QStringLiteral("%1: %2").arg(dev, sysText(openErrno_));
        return -1;
    }
    // flock holds per open file description, so it stops a second open in this process
    // and root alike; TIOCEXCL stops programs that do not take the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Any flock failure is reported as EBUSY, whatever errno said.
        openErrno_ = EBUSY;
        if (err)
            *err = QStringLiteral("%1: port is in use").arg(dev);
        ::close(fd);
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    // Raw mode from the start, so nothing the line discipline does alters the bytes.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        // CLOCAL ignores modem status lines and CREAD enables the receiver; with VMIN and VTIME at
        // 0 a read returns at once and all timing is left to poll.
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // USB adapters otherwise hold received bytes for up to 16 ms.
    serial_struct ss{};
    // Devices without TIOCGSERIAL, such as a pty, simply keep their latency.
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &ss);
    }
    // FTDI's driver keeps its own timer beside that flag.
    latency_.lower(dev);
    return fd;
}

// Closes first, so opening an open port releases the old one. A name starting with '/' is used as
// a path; anything else goes through the port map.
bool SerialPort::open(const QString &name, QString *err)
{
    close();
    openErrno_ = 0;
    network_ = false;
    QString dev = name.startsWith('/') ? name : resolvePort(name);
    if (dev.isEmpty()) {
        openErrno_ = ENOENT;
        if (err)
            *err = QStringLiteral("%1: no such port").arg(name);
        return false;
    }
    const QString url = netPortUrl(dev);
    // A network port gets no eventfd: wake and cancel go to the NetTransport instead.
    if (!url.isEmpty()) {
        network_ = true;
        NetAddress addr;
        if (!parseNetUrl(url, &addr, err)) {
            openErrno_ = EINVAL;
            return false;
        }
        auto net = std::make_unique<NetTransport>(addr);
        QString why;
        if (!net->open(&why, &openErrno_)) {
            if (err)
                *err = QStringLiteral("%1: %2").arg(addr.url, why);
            return false;
        }
        net_ = std::move(net);
        device_ = addr.url;
        name_ = portName(name);
        netGoneSeen_ = false;
        definition_.clear();
        cancelled_ = false;
        captureEvent(QStringLiteral(" opened"));
        return true;
    }
    // The eventfd is what wake writes and what reads and writes poll beside the device; it is made
    // first and closed again if the device fails to open.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        openErrno_ = errno;
        if (err)
            *err = QStringLiteral("eventfd: %1").arg(sysText(errno));
        return false;
    }
    const int fd = openDevice(dev, err);
    if (fd < 0) {
        ::close(wake);
        return false;
    }
    fd_ = fd;
    wakeFd_ = wake;
    // The path as resolved, so a reopen finds the same device and not whatever the map
    // would give the name while the device is away.
    device_ = dev;
    name_ = portName(name);
    definition_.clear();
    // A cancel from before is cleared only here, by a new open.
    gone_ = false;
    cancelled_ = false;
    captureEvent(QStringLiteral(" opened"));
    return true;
}

bool SerialPort::isGone() const { return net_ ? net_->isGone() : gone_.load(); }

long long SerialPort::bytesWaiting() const
{
    if (net_)
        return net_->bytesWaiting();
    int n = 0;
    const int fd = fd_.load();
    // -1 when the port is closed, gone or the ioctl fails, so callers can tell that from an empty
    // queue.
    return fd >= 0 && !gone_ && ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// The flag makes a blocked read stop and stay stopped; the wake gets it out of poll.
void SerialPort::cancel()
{
    if (net_)
        net_->cancel();
    cancelled_ = true;
    wake();
}

void SerialPort::wake()
{
    if (net_) {
        net_->wake();
        return;
    }
    // The eventfd is non-blocking and the result is ignored: a write fails only when the counter
    // is full, and then a wake is already pending.
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
    }
}

void SerialPort::close()
{
    if (net_) {
        net_->close();
        net_.reset();
        captureEvent(QStringLiteral(" closed"));
        return;
    }
    const int fd = fd_;
    if (fd < 0)
        return;
    // Cancels first so a reader or writer blocked in poll lets go of the descriptor.
    cancel();
    // A last line (a stop to the reader) gets a moment to leave; then whatever is left is
    // dropped, as a tty's close would otherwise wait for it for half a minute. Only then: a
    // pty says nothing is queued while its bytes may still be on their way, and a flush
    // would take them back.
    const long long sinceWrite = nowMs() - lastWriteMs_;
    // A negative difference is not waited on; otherwise, with the last write 10 ms ago, this
    // sleeps kSettleMs minus 10.
    if (!gone_ && sinceWrite >= 0 && sinceWrite < kSettleMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs - sinceWrite));
    const auto t0 = Clock::now();
    int queued = 0;
    // Waits up to 200 ms, in 5 ms steps, for the output queue to drain, and stops early if the
    // ioctl fails.
    while (!gone_ && ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && msSince(t0) < 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (gone_ || queued > 0)
        ::tcflush(fd, TCOFLUSH);
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    ::close(wakeFd_);
    captureEvent(QStringLiteral(" closed"));
    fd_ = -1;
    wakeFd_ = -1;
    // Puts back the latency timer lowered in openDevice.
    latency_.restore();
}

// Read and write calls take these through timeouts() and writeBudgetMs when they start, so a
// change applies from the next call, not to one already waiting.
void SerialPort::setTimeouts(const CommTimeouts &t)
{
    rInterval_ = t.ReadIntervalTimeout;
    rMult_ = t.ReadTotalTimeoutMultiplier;
    rConst_ = t.ReadTotalTimeoutConstant;
    wMult_ = t.WriteTotalTimeoutMultiplier;
    wConst_ = t.WriteTotalTimeoutConstant;
}

CommTimeouts SerialPort::timeouts() const
{
    return {rInterval_, rMult_, rConst_, wMult_, wConst_};
}

bool SerialPort::setupComm(std::size_t, std::size_t)
{
    // The kernel (or the network transport) sizes its own queues; nothing to do beyond being open.
    return isOpen();
}

// On a closed port the text is still parsed, so a bad definition reports its own error before
// "port not open". definition_ changes only on success, so a reconnect applies the last definition
// that worked.
bool SerialPort::applyDefinition(const QString &text, QString *err)
{
    if (!isOpen()) {
        LineSettings s;
        if (!parseDefinition(text, &s, err))
            return false;
        if (err)
            *err = QStringLiteral("port not open");
        return false;
    }
    if (net_) {
        LineSettings s;
        if (!parseDefinition(text, &s, err))
            return false;
        QString why;
        if (!net_->apply(s, &why)) {
            if (err)
                *err = QStringLiteral("%1: cannot apply \"%2\": %3").arg(device_, text, why);
            return false;
        }
    } else if (!applyTo(fd_, text, err)) {
        return false;
    }
    definition_ = text;
    return true;
}

// Takes the descriptor as an argument so waitAndReopen can set up a new one before it replaces
// fd_.
bool SerialPort::applyTo(int fd, const QString &text, QString *err)
{
    LineSettings s;
    if (!parseDefinition(text, &s, err))
        return false;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        if (err)
            *err = QStringLiteral("%1: cannot apply \"%2\": %3").arg(device_, text, sysText(errno));
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // All framing bits and CRTSCTS are cleared first, so nothing from an earlier definition
    // lingers and hardware flow control is off.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR | CRTSCTS);
    switch (s.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    // Parsing has limited data bits to 5 through 8, so the default case is 8.
    default: tio.c_cflag |= CS8; break;
    }
    switch (s.parity) {
    case 'E': tio.c_cflag |= PARENB; break;
    case 'O': tio.c_cflag |= PARENB | PARODD; break;
    // With CMSPAR the parity bit is fixed: mark sets PARODD for a bit that is always 1, space
    // leaves it clear for a bit that is always 0. 'N' sets no parity bit at all.
    case 'M': tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // Never 0 here, since parseDefinition rejected any rate speedFor does not know.
    const speed_t sp = speedFor(s.baud);
    ::cfsetispeed(&tio, sp);
    ::cfsetospeed(&tio, sp);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        if (err)
            *err = QStringLiteral("%1: cannot apply \"%2\": %3").arg(device_, text, sysText(errno));
        return false;
    }
    return true;
}

bool SerialPort::purge()
{
    if (!isOpen())
        return false;
    if (net_)
        return net_->purge();
    // TCIOFLUSH drops both the received and the unsent bytes.
    return ::tcflush(fd_, TCIOFLUSH) == 0;
}

void SerialPort::capture(CaptureEvent type, const uint8_t *bytes, std::size_t n, const QString &comment) const
{
    if (const auto sink = captureSink())
        sink->record(name_, device_, type, bytes, n, comment);
}

void SerialPort::markGone()
{
    // The exchange lets only the first caller, reader or writer, record the disconnect and set the
    // first reopen time.
    if (!gone_.exchange(true)) {
        nextAttemptMs_ = nowMs() + kReopenPeriodMs;
        captureEvent(QStringLiteral(" disconnected"));
    }
}

// Called from readDevice while the device is gone. A wake returns at once and is used up; a cancel
// leaves the eventfd set so every later wait returns too. The next attempt is stamped before
// trying, so a failed open waits a full period.
void SerialPort::waitAndReopen()
{
    // With the next attempt 300 ms away this waits 300 ms; if it is already past, the wait is 0
    // and the open is tried now.
    const long long wait = std::clamp<long long>(nextAttemptMs_.load() - nowMs(), 0, kReopenPeriodMs);
    if (wait > 0) {
        pollfd w{wakeFd_, POLLIN, 0};
        ::poll(&w, 1, static_cast<int>(wait));
        if (cancelled_)
            return;
        if (w.revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
            return;
        }
    }
    nextAttemptMs_ = nowMs() + kReopenPeriodMs;
    // Only a name that resolves again is opened: nothing is tried on a missing link.
    if (!QFileInfo::exists(device_))
        return;
    QString err;
    const int fd = openDevice(device_, &err);
    if (fd < 0)
        return;
    if (!definition_.isEmpty() && !applyTo(fd, definition_, &err)) {
        ::close(fd);
        return;
    }
    ::tcflush(fd, TCIOFLUSH);
    // Held while fd_ is swapped so no write in progress is still using the old descriptor when it
    // is closed.
    std::lock_guard<std::mutex> lk(writeM_);
    const int old = fd_;
    fd_ = fd;
    // The old descriptor is the vanished device's; closing it releases its flock.
    if (old >= 0) {
        ::flock(old, LOCK_UN);
        ::close(old);
    }
    gone_ = false;
    captureEvent(QStringLiteral(" reconnected"));
}

// Every byte read, from either transport, passes here.
std::size_t SerialPort::read(uint8_t *buf, std::size_t n)
{
    // A network read applies the timeouts itself; a read of nothing records nothing.
    const std::size_t got = net_ ? net_->read(buf, n, timeouts()) : readDevice(buf, n);
    if (got)
        capture(CaptureEvent::Read, buf, got);
    // A network port goes and comes back on gensio's thread; the reader records it here.
    if (net_ && net_->isGone() != netGoneSeen_) {
        // Following net_'s state here means each change is recorded once, from the reader's
        // thread.
        netGoneSeen_ = !netGoneSeen_;
        captureEvent(netGoneSeen_ ? QStringLiteral(" disconnected") : QStringLiteral(" reconnected"));
    }
    return got;
}

std::size_t SerialPort::readDevice(uint8_t *buf, std::size_t n)
{
    if (fd_ < 0 || n == 0)
        return 0;
    // While gone a read only waits for the next reopen attempt and returns 0, so callers see empty
    // reads.
    if (gone_) {
        waitAndReopen();
        return 0;
    }
    const int fd = fd_;
    ReadDeadline deadline(timeouts(), n);
    std::size_t got = 0;
    // poll() said readable: a read of 0 after that is a hang-up, not an empty line.
    bool readable = false;

    // Reads whatever is there; when that is not enough, the deadline decides whether to return or
    // how long to poll.
    while (got < n) {
        if (cancelled_)
            break;
        const ssize_t r = ::read(fd, buf + got, n - got);
        // Each byte restarts the interval timer and clears readable, since the line is plainly
        // alive.
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            deadline.byteArrived();
            readable = false;
            continue;
        }
        if (r < 0 && vanishedErrno(errno)) {
            markGone();
            break;
        }
        // In raw mode with VMIN = VTIME = 0 an empty line reads as 0, not EAGAIN.
        if (r == 0 && readable) {
            markGone();
            break;
        }
        // Any other error ends the read with what has come, without marking the device gone.
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (deadline.returnsWith(got))
            break;
        const long long wait = deadline.waitMs(got);
        if (wait == 0)
            break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int pr = ::poll(fds, 2, wait < 0 ? -1 : static_cast<int>(wait));
        if (pr < 0 && errno != EINTR)
            break;
        // A wake ends the read even when bytes are pending, returning what was read so far.
        if (fds[1].revents & POLLIN) {
            // A wake is used up here; a cancel stays until the next open.
            if (!cancelled_) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
            }
            break;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Bytes that came before the hang-up are still taken.
            if (!(fds[0].revents & POLLIN)) {
                markGone();
                break;
            }
        }
        // Set so that a read of 0 right after this poll counts as a hang-up.
        readable = (fds[0].revents & POLLIN) != 0;
    }
    return got;
}

std::size_t SerialPort::write(const uint8_t *buf, std::size_t n) { return writeReporting(buf, n, nullptr); }

// With 2 ms per byte, constant 100 and 50 bytes the budget is 200 ms; a writeLimitMs_ of 150 caps
// it at 150. With both settings 0 and no limit it is -1, no limit.
long long SerialPort::writeBudgetMs(std::size_t n) const
{
    const uint32_t mult = wMult_, cnst = wConst_;
    const bool haveTotal = mult != 0 || cnst != 0;
    long long total = haveTotal ? static_cast<long long>(mult) * static_cast<long long>(n) + cnst : -1;
    const int limit = writeLimitMs_;
    if (limit > 0 && (total < 0 || total > limit))
        total = limit;
    return total;
}

// Every byte written, to either transport, passes here.
std::size_t SerialPort::writeReporting(const uint8_t *buf, std::size_t n, QString *why)
{
    // Serializes writers and keeps waitAndReopen from swapping fd_ during a write.
    std::lock_guard<std::mutex> lk(writeM_);
    // Recorded before it goes out, so the device's answer never comes first in the capture. A
    // port that is not open or is gone takes nothing, and nothing is recorded.
    const bool attempted = isOpen() && !isGone();
    if (attempted)
        capture(CaptureEvent::Written, buf, n);
    QString failed;
    const std::size_t done = net_ ? net_->write(buf, n, writeBudgetMs(n), &failed) : writeDevice(buf, n, &failed);
    // The record reads like ": write timed out (12 of 40 bytes sent)".
    if (!failed.isEmpty()) {
        if (why)
            *why = failed;
        if (attempted)
            captureEvent(QStringLiteral(": %1 (%2 of %3 bytes sent)").arg(failed).arg(done).arg(n));
    }
    return done;
}

// Called with writeM_ held.
std::size_t SerialPort::writeDevice(const uint8_t *buf, std::size_t n, QString *why)
{
    // why is always written, so the caller must pass a string; writeReporting always does.
    auto fail = [&](const QString &reason) { *why = reason; };
    const int fd = fd_;
    if (fd < 0) {
        fail(QStringLiteral("port not open"));
        return 0;
    }
    if (gone_) {
        fail(QStringLiteral("device disconnected"));
        return 0;
    }
    const long long total = writeBudgetMs(n);
    const auto t0 = Clock::now();
    std::size_t done = 0;
    // Writes what the kernel takes and polls for room when it takes nothing.
    while (done < n) {
        const ssize_t r = ::write(fd, buf + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            // Feeds the settle wait in close.
            lastWriteMs_ = nowMs();
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            const int e = errno;
            if (vanishedErrno(e))
                markGone();
            fail(sysText(e));
            break;
        }
        // Without a budget the poll waits until there is room, a wake or a hang-up.
        long long wait = -1;
        if (total >= 0) {
            wait = total - msSince(t0);
            if (wait <= 0) {
                fail(QStringLiteral("write timed out"));
                break;
            }
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        const int pr = ::poll(fds, 2, wait < 0 ? -1 : static_cast<int>(wait));
        if (pr < 0 && errno != EINTR) {
            fail(sysText(errno));
            break;
        }
        // The eventfd is not read here, so the wake stays pending for the reader as well.
        if (fds[1].revents & POLLIN) {
            fail(QStringLiteral("port closed"));
            break;
        }
        // A hang-up or error with no room to write marks the device gone, as a vanished device
        // would on read.
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLOUT)) {
            markGone();
            fail(QStringLiteral("device disconnected"));
            break;
        }
    }
    return done;
}

} // namespace plat
