/*
 * Implements the pcapng capture. record appends an interface description the first time a (port,
 * device) pair is seen, then an enhanced packet block, to pending_ under m_; the flusher thread
 * swaps pending_ out and writes it with the lock released, waking every kFlushMs, at once for a
 * status event, and for stop. A write failure stores failure_, clears running_ and calls
 * onFailure_ from the flusher, after which record drops everything. The free functions keep one
 * writer as both the program's capture and its sink.
 */
#include "CaptureWriter.h"
#include "Pcapng.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {
int64_t systemMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
} // namespace

CaptureWriter::CaptureWriter() : clock_(systemMicroseconds) {}

CaptureWriter::~CaptureWriter() { stop(); }

bool CaptureWriter::start(const QString &path, const QString &application, QString *err)
{
    // A writer can be started again: stop ends any earlier flusher and closes its file first.
    stop();
    // O_TRUNC empties an existing file; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (err)
            *err = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    path_ = path;
    fd_ = fd;
    {
        std::lock_guard<std::mutex> lk(m_);
        pending_ = pcapng::sectionHeader(application);
        interfaces_.clear();
        failure_.clear();
        stopping_ = false;
        // flushNow_ makes the first wait return at once, so the section header reaches the file
        // straight away.
        flushNow_ = true;
    }
    size_ = pending_.size();
    running_ = true;
    flusher_ = std::thread([this] { flusherLoop(); });
    return true;
}

void CaptureWriter::stop()
{
    {
        std::lock_guard<std::mutex> lk(m_);
        // A writer never started, or already stopped, has no joinable flusher, so stop and the
        // destructor return at once.
        if (!flusher_.joinable())
            return;
        stopping_ = true;
    }
    // The flusher sees stopping_, writes what is still pending in one last pass and returns before
    // the file is closed.
    cv_.notify_one();
    flusher_.join();
    running_ = false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

QString CaptureWriter::failure() const
{
    std::lock_guard<std::mutex> lk(m_);
    return failure_;
}

void CaptureWriter::record(const QString &port, const QString &device, CaptureEvent type, const uint8_t *bytes,
                           std::size_t n, const QString &comment)
{
    if (!running_)
        return;
    // The clock is read before the lock, so the time marks the call, not when the lock was won.
    const int64_t t = clock_();
    const std::pair<QString, QString> key(port, device);
    std::unique_lock<std::mutex> lk(m_);
    if (stopping_ || !failure_.isEmpty())
        return;
    const qsizetype before = pending_.size();
    auto it = interfaces_.constFind(key);
    if (it == interfaces_.cend()) {
        // Interface ids go in first-seen order 0, 1, 2 and so on, the order their description
        // blocks are written.
        it = interfaces_.insert(key, static_cast<uint32_t>(interfaces_.size()));
        pending_.append(pcapng::interfaceDescription(port, device));
    }
    pcapng::appendEnhancedPacket(pending_, it.value(), t, static_cast<uint8_t>(type), bytes, n, comment);
    size_ += pending_.size() - before;
    // Status events wake the flusher at once; data waits for the next period.
    if (type == CaptureEvent::Status) {
        flushNow_ = true;
        lk.unlock();
        cv_.notify_one();
    }
}

bool CaptureWriter::writeOut(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd_, p, static_cast<size_t>(left));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write returning 0 sets no errno, so it is reported as a full disk.
            const int e = w < 0 ? errno : ENOSPC;
            std::lock_guard<std::mutex> lk(m_);
            failure_ = QStringLiteral("Capture to %1 stopped: %2").arg(path_, QString::fromLocal8Bit(strerror(e)));
            return false;
        }
        p += w;
        left -= w;
    }
    return true;
}

void CaptureWriter::flusherLoop()
{
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        cv_.wait_for(lk, std::chrono::milliseconds(kFlushMs), [this] { return flushNow_ || stopping_; });
        flushNow_ = false;
        // stopping_ is read before the swap, so the last pass takes everything recorded before
        // stop set it.
        const bool last = stopping_;
        QByteArray out;
        out.swap(pending_);
        lk.unlock();
        const bool ok = out.isEmpty() || writeOut(out);
        if (!ok) {
            running_ = false;
            if (onFailure_)
                onFailure_(failure());
            return;
        }
        lk.lock();
        if (last)
            return;
    }
}

} // namespace plat

#include "Usage.h"

#include <QCoreApplication>

namespace plat {

namespace {
std::mutex g_captureM;
std::shared_ptr<CaptureWriter> g_capture;
} // namespace

bool startCapture(const QString &path, QString *err)
{
    stopCapture();
    auto w = std::make_shared<CaptureWriter>();
    // The callback keeps a raw pointer so the writer does not keep itself alive, and clears the
    // program's sink only while that sink is still this writer.
    w->setOnFailure([raw = w.get()](const QString &why) {
        if (captureSink().get() == raw)
            setCaptureSink(nullptr);
        fprintf(stderr, "%s\n", qPrintable(why));
    });
    if (!w->start(path, QCoreApplication::applicationName() + QLatin1Char(' ') + versionText(), err))
        return false;
    {
        std::lock_guard<std::mutex> lk(g_captureM);
        // g_capture keeps a failed writer so currentCapture can still report why it ended.
        g_capture = w;
    }
    setCaptureSink(w);
    return true;
}

bool startCaptureOption(const QString &program, const QString &path)
{
    if (path.isEmpty())
        return true;
    QString err;
    if (startCapture(path, &err))
        return true;
    fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(err));
    return false;
}

void stopCapture()
{
    std::shared_ptr<CaptureWriter> w;
    {
        std::lock_guard<std::mutex> lk(g_captureM);
        w.swap(g_capture);
    }
    // The sink is cleared before stop, so ports stop reporting before the last flush.
    setCaptureSink(nullptr);
    if (w)
        w->stop();
}

std::shared_ptr<CaptureWriter> currentCapture()
{
    std::lock_guard<std::mutex> lk(g_captureM);
    return g_capture;
}

} // namespace plat
