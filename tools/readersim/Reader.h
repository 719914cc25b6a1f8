#pragma once
// The reader kinds of the console. They answer only lines sent to their bus address:
// "VERSION" with their model word and firmware, every other command with "<command> OK".
// The 433 MHz, SAW, Wiegand and K4000 readers are this and nothing more; the 900 MHz
// reader adds its inventory (Vrx900).
#include "Persona.h"

#include <QString>

namespace sim {

QString modelWord(Kind k); // empty for Silent, Noisy, Dsp

class Reader : public Persona {
public:
    explicit Reader(const PortOptions &opt);
    void line(DevicePort &port, const WireLine &l, Clock::time_point now) override;

protected:
    // A command of the reader's own, after the address and VERSION; false: the plain answer.
    virtual bool command(DevicePort &port, const CommandLine &c, const QByteArray &cmd, Clock::time_point now);
    // An answer line: the frame and CR LF.
    static void answer(DevicePort &port, const QByteArray &number, const QByteArray &body, int tag = 0);

    const PortOptions opt_;
};

std::unique_ptr<Persona> makeReader(int com, const PortOptions &opt);

} // namespace sim
