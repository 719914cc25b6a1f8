#pragma once
// A serial port with the operations and semantics the tools were designed around:
// exclusive open, a definition text ("baud=115200 parity=N data=8 stop=2"),
// COMMTIMEOUTS-style reads to the millisecond, purge, and one reader beside one writer.
#include "CaptureSink.h"
#include "LatencyTimer.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace plat {

class NetTransport;

struct CommTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

constexpr uint32_t MAXDWORD = 0xFFFFFFFFu;

// Line settings parsed from a definition text.
struct LineSettings {
    int baud = 0;
    char parity = 'N'; // N, E, O, M, S
    int dataBits = 8;
    int stopBits = 1;  // 1 or 2
};

// The COMMTIMEOUTS rules of one read of n bytes, for the local and the network port alike.
class ReadDeadline {
public:
    ReadDeadline(const CommTimeouts &t, std::size_t n);
    // The read returns now with the got bytes: at once with what is there (MAXDWORD interval,
    // zero totals), or with the first bytes that come within the constant (MAXDWORD interval
    // and multiplier with a constant).
    bool returnsWith(std::size_t got) const { return immediate_ || (firstBytes_ && got > 0); }
    void byteArrived();
    // How long the read may still wait with got bytes: -1 without limit, 0 when it is over.
    long long waitMs(std::size_t got) const;

private:
    std::chrono::steady_clock::time_point t0_, lastByte_;
    uint32_t interval_;
    long long total_ = 0;
    bool immediate_, firstBytes_, haveTotal_;
};

// Parses "COM3: baud=115200 parity=N data=8 stop=2" (the port name part is optional).
// Returns false and fills *err when a key or value cannot be applied.
bool parseDefinition(const QString &text, LineSettings *out, QString *err);

// What the protocol threads need of a port; tests may feed them from memory.
class ISerialIo {
public:
    virtual ~ISerialIo() = default;
    // Reads up to n bytes under the current time-outs; returns the count (0 on time-out or error).
    virtual std::size_t read(uint8_t *buf, std::size_t n) = 0;
    // Writes n bytes under the current time-outs; returns the count written.
    virtual std::size_t write(const uint8_t *buf, std::size_t n) = 0;
    // The same, and says why when fewer than n bytes went out.
    virtual std::size_t writeReporting(const uint8_t *buf, std::size_t n, QString *why)
    {
        const std::size_t done = write(buf, n);
        if (done < n && why)
            *why = QStringLiteral("write failed");
        return done;
    }
    virtual void setTimeouts(const CommTimeouts &) {}
    virtual CommTimeouts timeouts() const { return {}; }
    // Ends a read in progress at once (used when a reading thread is stopped).
    virtual void cancel() {}
    // Ends a read in progress early, once (a command waits to be written); the port stays usable.
    virtual void wake() {}
    // The device vanished (hang-up, EIO, ENXIO, ENODEV). While gone, read() waits quietly and
    // tries to reopen the same device with the same settings a few times a second.
    virtual bool isGone() const { return false; }
    // Bytes received and not yet read, -1 when the port cannot tell.
    virtual long long bytesWaiting() const { return -1; }
};

class SerialPort : public ISerialIo {
public:
    SerialPort();
    ~SerialPort() override;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens a port by its COMn name (through the port map) or by a device path.
    // Fails when the device is missing or already held, by this or another process.
    // A port file holding rfc2217://HOST:PORT or tcp://HOST:PORT is a network port: everything
    // below then goes to the server through NetTransport, with the same semantics.
    bool open(const QString &name, QString *err = nullptr);
    bool isOpen() const { return fd_ >= 0 || net_; }
    // The last open() was of a network port (whether or not the server answered).
    bool isNetwork() const { return network_; }
    // errno of the last failed open (EACCES: the user may not open the device).
    int openErrno() const { return openErrno_; }
    // Ends a read in progress at once, then closes. Call after the reading thread is joined
    // when the port is shared; cancel() alone wakes the reader. Output still queued gets a
    // short while to leave, then is dropped, so a device that stopped reading never holds
    // the close.
    void close();
    void cancel() override;
    void wake() override;
    // The device path, or the URL of a network port.
    QString devicePath() const { return device_; }
    bool isGone() const override;
    long long bytesWaiting() const override;

    // Upper bound of any one write, whatever the time-outs say (0: none); with what the
    // caller does around it, a window writing on its own thread stays under 250 ms.
    static constexpr int kWriteLimitMs = 200;
    void setWriteLimit(int ms) { writeLimitMs_ = ms; }
    // While gone, how often the device is looked for again (a network server: about once a
    // second, NetTransport::kRetryMs).
    static constexpr int kReopenPeriodMs = 250;

    void setTimeouts(const CommTimeouts &t) override;
    CommTimeouts timeouts() const override;
    bool setupComm(std::size_t inQueue, std::size_t outQueue);
    bool applyDefinition(const QString &text, QString *err = nullptr);
    bool purge();

    std::size_t read(uint8_t *buf, std::size_t n) override;
    std::size_t write(const uint8_t *buf, std::size_t n) override;
    std::size_t writeReporting(const uint8_t *buf, std::size_t n, QString *why) override;

private:
    std::size_t readDevice(uint8_t *buf, std::size_t n);
    std::size_t writeDevice(const uint8_t *buf, std::size_t n, QString *why);
    // The most a write of n bytes may take under the time-outs and the limit; -1: no bound.
    long long writeBudgetMs(std::size_t n) const;
    // Opens and prepares a descriptor for path; -1 with err and openErrno_ set on failure.
    int openDevice(const QString &path, QString *err);
    bool applyTo(int fd, const QString &text, QString *err);
    void markGone();
    // Reports to the program's capture, when one is set.
    void capture(CaptureEvent type, const uint8_t *bytes, std::size_t n, const QString &comment = {}) const;
    void captureEvent(const QString &what) const { capture(CaptureEvent::Status, nullptr, 0, name_ + what); }
    // Reader side while gone: waits for the next attempt, then tries to reopen.
    void waitAndReopen();

    std::atomic<int> fd_{-1};
    int wakeFd_ = -1;
    QString device_;
    QString name_; // COMn, or the device's file name when opened by path
    QString definition_; // last definition applied, applied again on reopen
    int openErrno_ = 0;
    std::atomic<bool> gone_{false};
    std::atomic<int> writeLimitMs_{kWriteLimitMs};
    // Held by a write and by the swap of a reopened descriptor.
    std::mutex writeM_;
    std::atomic<long long> nextAttemptMs_{0};
    std::atomic<long long> lastWriteMs_{0};
    static constexpr int kSettleMs = 20;
    std::atomic<uint32_t> rInterval_{0}, rMult_{0}, rConst_{0}, wMult_{0}, wConst_{0};
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<NetTransport> net_;
    bool network_ = false;
    bool netGoneSeen_ = false; // the reader's side: what the capture was last told
    LatencyTimer latency_;
};

} // namespace plat
