#pragma once
// Records every port's traffic and events to a pcapng file Wireshark opens as it is (link type
// 250, RTAC serial). The ports' threads append blocks to memory under a short lock; a flusher
// thread writes them out at least every 250 ms and at once after a port event, so a read never
// waits on the disk and a killed program leaves everything up to the last flush.
#include "CaptureSink.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

class CaptureWriter : public CaptureSink {
public:
    static constexpr int kFlushMs = 250;

    CaptureWriter();
    ~CaptureWriter() override;
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    // Creates (or empties) the file, writes the section header naming application ("qelm18 1.2.3")
    // and starts the flusher.
    bool start(const QString &path, const QString &application, QString *err);
    // Writes out everything recorded so far and closes the file.
    void stop();
    bool isRunning() const { return running_; }

    void record(const QString &port, const QString &device, CaptureEvent type, const uint8_t *bytes, std::size_t n,
                const QString &comment) override;

    QString path() const { return path_; }
    // Bytes recorded so far (on disk or about to be).
    qint64 size() const { return size_; }
    // Why the capture ended by itself (a full disk); empty otherwise.
    QString failure() const;
    // Called once, from the flusher's thread, when the capture ends by itself.
    void setOnFailure(std::function<void(const QString &)> f) { onFailure_ = std::move(f); }
    // Microseconds since the epoch; tests set a fixed clock.
    void setClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

private:
    void flusherLoop();
    bool writeOut(const QByteArray &bytes);

    QString path_;
    int fd_ = -1;
    std::function<int64_t()> clock_;
    std::function<void(const QString &)> onFailure_;
    std::atomic<bool> running_{false};
    std::atomic<qint64> size_{0};

    mutable std::mutex m_;
    std::condition_variable cv_;
    QByteArray pending_;
    QHash<std::pair<QString, QString>, uint32_t> interfaces_; // (name, device) -> interface id
    bool flushNow_ = false;
    bool stopping_ = false;
    QString failure_;
    std::thread flusher_;
};

} // namespace plat

namespace plat {

// The program's own capture (--capture, "Capture to file…"): one at a time; every port reports
// to it while it runs. A full disk ends it with one line on standard error.
bool startCapture(const QString &path, QString *err);
// --capture PATH of program: nothing to do when path is empty; false after saying on standard
// error why the capture could not start.
bool startCaptureOption(const QString &program, const QString &path);
void stopCapture();
// The running capture, or the last one that ended by itself (its failure() says why); null
// after stopCapture().
std::shared_ptr<CaptureWriter> currentCapture();

// Stops the program's capture when it goes out of scope: declared before the window, so the
// ports' last bytes and their "closed" are in the file.
struct CaptureScope {
    ~CaptureScope() { stopCapture(); }
};

} // namespace plat
