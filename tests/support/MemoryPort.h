#pragma once
// A serial port fed from memory, for the receive threads' tests and benchmarks: read() hands
// out what was fed (in uneven chunks when asked, so frames straddle reads), write() records.
#include <SerialPort.h>

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

class MemoryPort : public plat::ISerialIo {
public:
    // Uneven: reads of 1..100 bytes in a fixed pattern instead of all that is there.
    explicit MemoryPort(bool uneven = false) : uneven_(uneven) {}

    void feed(const QByteArray &b)
    {
        {
            std::lock_guard<std::mutex> lk(m_);
            in_.append(b.constData(), b.size()); // a deep copy: no sharing across threads
        }
        cv_.notify_all();
    }
    std::size_t read(uint8_t *buf, std::size_t n) override
    {
        std::unique_lock<std::mutex> lk(m_);
        // A read set not to block returns at once, as on a real port; otherwise it waits a
        // little for bytes, standing in for the driver's first-byte wait.
        const bool nonBlocking = t_.ReadIntervalTimeout == plat::MAXDWORD && t_.ReadTotalTimeoutMultiplier == 0
                                 && t_.ReadTotalTimeoutConstant == 0;
        if (!nonBlocking)
            cv_.wait_for(lk, std::chrono::milliseconds(5), [this] { return pos_ < in_.size() || cancelled_; });
        std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(in_.size() - pos_));
        if (uneven_ && k > 0)
            k = std::min<std::size_t>(k, 1 + (next_++ * 37) % 100);
        std::memcpy(buf, in_.constData() + pos_, k);
        pos_ += static_cast<qsizetype>(k);
        if (pos_ == in_.size()) {
            in_.clear();
            pos_ = 0;
        }
        return k;
    }
    long long bytesWaiting() const override
    {
        std::lock_guard<std::mutex> lk(m_);
        return in_.size() - pos_;
    }
    std::size_t write(const uint8_t *buf, std::size_t n) override
    {
        std::lock_guard<std::mutex> lk(m_);
        out_.append(reinterpret_cast<const char *>(buf), static_cast<qsizetype>(n));
        return n;
    }
    void setTimeouts(const plat::CommTimeouts &t) override
    {
        std::lock_guard<std::mutex> lk(m_);
        t_ = t;
    }
    plat::CommTimeouts timeouts() const override
    {
        std::lock_guard<std::mutex> lk(m_);
        return t_;
    }
    void cancel() override
    {
        {
            std::lock_guard<std::mutex> lk(m_);
            cancelled_ = true;
        }
        cv_.notify_all();
    }
    QByteArray written() const
    {
        std::lock_guard<std::mutex> lk(m_);
        return QByteArray(out_.constData(), out_.size()); // a deep copy: no sharing across threads
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    QByteArray in_, out_;
    plat::CommTimeouts t_{};
    qsizetype pos_ = 0;
    std::size_t next_ = 0;
    bool uneven_ = false;
    bool cancelled_ = false;
};
