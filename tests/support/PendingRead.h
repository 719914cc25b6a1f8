#pragma once
// A read waiting on a thread of its own, for tests of what ends a read (cancel, wake).
// Should the test end while it still waits, the port is cancelled so the thread can be joined.
#include <SerialPort.h>

#include <atomic>
#include <cstdint>
#include <thread>

class PendingRead {
public:
    explicit PendingRead(plat::ISerialIo &port)
        : port_(port), thread_([this] {
              uint8_t buf[8];
              port_.read(buf, sizeof buf);
              returned_ = true;
          })
    {
    }
    ~PendingRead()
    {
        if (!thread_.joinable())
            return;
        if (!returned_)
            port_.cancel();
        thread_.join();
    }
    PendingRead(const PendingRead &) = delete;
    PendingRead &operator=(const PendingRead &) = delete;

    bool returned() const { return returned_; }
    // Waits for the read to come back; true once it has.
    bool join()
    {
        thread_.join();
        return returned_;
    }

private:
    plat::ISerialIo &port_;
    std::atomic<bool> returned_{false};
    std::thread thread_;
};
