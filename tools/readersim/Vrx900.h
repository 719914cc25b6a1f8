#pragma once
// The 900 MHz EPC reader: a Reader that runs inventory cycles. "QELM_EPC_INVENTORY_TIME"
// starts them: per cycle one "START_INVENTORY" and one "INV" per tag in the field, at the
// asked rate or back to back; "EPC_STOP" ends them with "STOP_INVENTORY" (after ignoring as
// many stops as it is told to).
#include "Reader.h"

#include <random>

namespace sim {

class Vrx900 : public Reader {
public:
    Vrx900(int com, const PortOptions &opt);
    Clock::time_point tick(DevicePort &port, Clock::time_point now) override;
    void sent(int tag) override;

    struct Stats {
        quint64 cycles = 0;     // START_INVENTORY answers sent
        quint64 invAnswers = 0; // INV answers sent
        quint64 stopsReceived = 0;
        bool running = false;
    };
    Stats stats() const { return stats_; }

protected:
    bool command(DevicePort &port, const CommandLine &c, const QByteArray &cmd, Clock::time_point now) override;

private:
    QByteArray invNumber_;
    Clock::time_point nextCycle_{};
    int stopsIgnored_ = 0;
    Stats stats_;
    std::mt19937 rng_;
};

std::unique_ptr<Persona> makeVrx900(int com, const PortOptions &opt);

} // namespace sim
