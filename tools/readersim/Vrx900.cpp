/*
 * Plays the EPC reader's inventory protocol on one port. command starts an inventory on
 * "QELM_EPC_INVENTORY_TIME" and ends it on "EPC_STOP", after letting a set number of stops pass.
 * Between those, each tick emits one cycle when it is due and the port's tagged backlog is low.
 * Every START_INVENTORY and INV line carries a tag, so that sent can count it once it has gone out
 * whole, and so that a stop can drop the lines not yet begun.
 */
#include "Vrx900.h"

#include <QtMath>

#include <cmath>

namespace sim {

namespace {

using std::chrono::microseconds;

// tick adds a cycle only while fewer tagged bytes than this wait, so a flood run keeps the backlog
// at about one cycle above this mark.
constexpr qsizetype kLowWater = 2048; // a running inventory keeps the queue above this
// The inventory's segments, counted as they go out and dropped at a stop.
constexpr int kStartTag = 1;
constexpr int kInvTag = 2;

} // namespace

// A seed per COM number (COM3 gives 3*7919+17 = 23774), so each port's noise differs from the
// others' but repeats from run to run.
Vrx900::Vrx900(int com, const PortOptions &opt) : Reader(opt), rng_(static_cast<unsigned>(com) * 7919u + 17u) {}

bool Vrx900::command(DevicePort &port, const CommandLine &c, const QByteArray &cmd, Clock::time_point now)
{
    if (cmd == "QELM_EPC_INVENTORY_TIME") {
        answer(port, c.number, "QELM_EPC_INVENTORY_TIME OK");
        stats_.running = true;
        invNumber_ = c.number;
        // Makes the first cycle due at the next tick.
        nextCycle_ = now;
        // Each new inventory ignores opt_.stopsToIgnore stops again.
        stopsIgnored_ = 0;
        return true;
    }
    if (cmd == "EPC_STOP") {
        ++stats_.stopsReceived;
        if (stopsIgnored_ < opt_.stopsToIgnore) {
            ++stopsIgnored_; // a stop the reader missed
            return true;
        }
        stats_.running = false;
        // The unsent inventory lines are dropped before STOP_INVENTORY is queued, so the only
        // thing ahead of it is a segment already on its way.
        port.dropTagged();
        answer(port, c.number, "STOP_INVENTORY");
        return true;
    }
    return false;
}

Clock::time_point Vrx900::tick(DevicePort &port, Clock::time_point now)
{
    if (!stats_.running)
        return Clock::time_point::max();
    // While the backlog is full, the cycle waits and nextCycle_ is returned, even when that time
    // has already passed.
    if (now < nextCycle_ || port.pendingTagged() >= kLowWater)
        return nextCycle_;
    answer(port, invNumber_, "START_INVENTORY " + QByteArray::number(opt_.tagCount), kStartTag);
    const double tSec =
        static_cast<double>(std::chrono::duration_cast<microseconds>(now - port.epoch()).count()) / 1e6;
    // With churn, the field slides by one tag per period: churn 1000 ms at 3.5 s gives first = 3,
    // so tags 3 to 3+tagCount-1 answer.
    const qint64 first = opt_.tagChurnMs > 0 ? static_cast<qint64>(tSec * 1000) / opt_.tagChurnMs : 0;
    for (qint64 i = first; i < first + opt_.tagCount; ++i) {
        const QByteArray epc = "3000E2003412DC030119" + QByteArray::number(i, 16).toUpper().rightJustified(8, '0');
        // The base level lies between -41 and -80, e.g. i = 3 gives -41-21 = -62.
        int level = static_cast<int>(-41 - (i * 7) % 40);
        if (opt_.signalDrift > 0) {
            // A slow swing of its own period per tag, and a unit of noise.
            const double period = 8.0 + static_cast<double>((i * 5) % 13);
            // The period lies between 8 and 20 seconds (i = 3 gives 8+2 = 10), and the phase is
            // shifted by i so that tags do not swing together.
            level += static_cast<int>(std::lround(opt_.signalDrift * std::sin(2 * M_PI * tSec / period + double(i))));
            level += static_cast<int>(rng_() % 3) - 1;
        }
        answer(port, invNumber_, "INV 1 0 " + epc + ' ' + QByteArray::number(level), kInvTag);
    }
    const bool backToBack = opt_.flood || opt_.cyclesPerSecond <= 0;
    // At rate 5 the next cycle is due 200000 µs later; back to back, only the backlog check holds
    // the next one back.
    nextCycle_ = backToBack ? now : now + microseconds(1000000 / opt_.cyclesPerSecond);
    return nextCycle_;
}

void Vrx900::sent(int tag)
{
    if (tag == kStartTag)
        ++stats_.cycles;
    else if (tag == kInvTag)
        ++stats_.invAnswers;
}

std::unique_ptr<Persona> makeVrx900(int com, const PortOptions &opt) { return std::make_unique<Vrx900>(com, opt); }

} // namespace sim
