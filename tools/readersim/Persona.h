#pragma once
// A device played on one simulated port. It hears every command line the program writes,
// is ticked on every turn of the simulator, and answers through its DevicePort. Personas
// run on the simulator's thread under its lock and need no locking of their own.
#include "PortOptions.h"
#include "WireParser.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>

namespace sim {

using Clock = std::chrono::steady_clock;

// The port as its device sees it. Only valid during the call that hands it over.
class DevicePort {
public:
    virtual ~DevicePort() = default;
    // Queues bytes for the program: paced ones at the line rate (unless the port paces
    // nothing). A non-zero tag marks them for pendingTagged and dropTagged and comes back in
    // Persona::sent. Bytes sent while unplugged are lost, as on a pulled cable.
    virtual void send(QByteArray bytes, bool paced = true, int tag = 0) = 0;
    virtual qint64 pending() const = 0;       // bytes queued, not yet written
    virtual qint64 pendingTagged() const = 0; // of them, in tagged segments
    virtual void dropTagged() = 0;            // tagged segments not yet begun go
    // The device pulls its own cable (its pty closes and its link goes) and puts it back (a
    // new pty under the same link). Unlike Simulator::unplug the device lives on meanwhile:
    // it keeps being ticked and keeps its state.
    virtual void unplug() = 0;
    virtual void replug() = 0;
    virtual bool plugged() const = 0;
    // The simulator's start: one time base for every port.
    virtual Clock::time_point epoch() const = 0;
};

class Persona {
public:
    virtual ~Persona() = default;
    // A command line the program wrote, while its line settings were the device's.
    virtual void line(DevicePort &port, const WireLine &l, Clock::time_point now)
    {
        (void)port, (void)l, (void)now;
    }
    // Every turn of the simulator, plugged or not; returns when the next turn is wanted
    // (max: only when spoken to).
    virtual Clock::time_point tick(DevicePort &port, Clock::time_point now)
    {
        (void)port, (void)now;
        return Clock::time_point::max();
    }
    // A tagged segment went out whole.
    virtual void sent(int tag) { (void)tag; }
};

// Makes the device of a port: called when the port is added and each time it is plugged
// back in after Simulator::unplug (a device powered up afresh).
using PersonaFactory = std::function<std::unique_ptr<Persona>(int com, const PortOptions &opt)>;

} // namespace sim
