#pragma once
// Where a serial port reports what it writes, reads and goes through. The tools set one sink
// for the whole program (--capture, "Capture to file…"); every port, detection's probes
// included, reports to it while it is set.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

// RTAC serial event types, as the capture stores them.
enum class CaptureEvent : uint8_t { Status = 0x00, Written = 0x01, Read = 0x02 };

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Called from the port's own threads; must not wait on a disk. port is the COM name,
    // device the path opened; comment is the text of a Status event.
    virtual void record(const QString &port, const QString &device, CaptureEvent type, const uint8_t *bytes,
                        std::size_t n, const QString &comment) = 0;
};

// The program's sink, or null.
std::shared_ptr<CaptureSink> captureSink();
void setCaptureSink(std::shared_ptr<CaptureSink> sink);

} // namespace plat
