#pragma once
// FTDI USB adapters hold received bytes until their latency timer runs out (16 ms by default)
// before they pass them on, which adds up to 16 ms to every answer. While a port is held its
// timer is set to 1 ms and the old value goes back when the port is let go, where the user may
// write it (the file is often root's: then it is only read).
#include <QString>

namespace plat {

// Where sysfs is looked for: "/sys" unless set (tests point it to a fake tree).
QString sysfsRoot();
void setSysfsRoot(const QString &root);

// The latency_timer file of the adapter behind device (a tty path or a link to one); empty when
// the device is no usb-serial adapter with one.
QString latencyTimerFile(const QString &device);
// Its value in ms; -1 when there is none or it cannot be read.
int latencyTimerMs(const QString &device);

class LatencyTimer {
public:
    static constexpr int kHeldMs = 1;
    LatencyTimer() = default;
    LatencyTimer(const LatencyTimer &) = delete;
    LatencyTimer &operator=(const LatencyTimer &) = delete;
    ~LatencyTimer() { restore(); }
    // Sets device's timer to kHeldMs, remembering the value it had; a device that comes back
    // after an unplug is set again, and the first value is the one that goes back.
    void lower(const QString &device);
    // Puts the remembered value back, once.
    void restore();

private:
    QString file_;
    int old_ = -1;
};

} // namespace plat
