#pragma once
// What one simulated port plays and how its wire behaves.
#include <QString>

namespace sim {

enum class Kind {
    Vrx900,   // "VRX900-15", EPC inventory
    Vrx433,   // "VRX433-16"
    Vrx433Saw,// "VRX433-SAW"
    Wiegand,  // "WG"
    K4000,    // "K4000"
    Silent,   // opens, never answers
    Noisy,    // answers nothing useful: random bytes, control codes, broken frames
    Dsp,      // DSP board of the service tool
};

struct PortOptions {
    Kind kind = Kind::Silent;
    int busAddress = 1;          // readers answer only lines sent to this address
    QString versionAnswer;       // overrides the whole "VERSION" answer frame when set
    // 900 MHz inventory
    int tagCount = 5;            // distinct tags answering per cycle
    int cyclesPerSecond = 5;     // 0: as fast as the line allows
    bool flood = false;          // INV answers back to back at the line rate, no cycle pause
    int stopsToIgnore = 0;       // EPC_STOP lines ignored before STOP_INVENTORY is answered
    // Item 6 of an INV answer is the tag's signal: a fixed level per tag (-41, -48, ...) unless
    // signalDrift > 0 lets it wander up to that much around the level, slowly, per tag.
    int signalDrift = 0;
    // > 0: every tagChurnMs one tag leaves the field and a tag not seen before comes in.
    int tagChurnMs = 0;
    bool pace = true;            // pace output at the line rate (115200 8N2: 10472 bytes/s)
    // The device understands bytes only while the program side is set to 115200 baud 8N2;
    // otherwise it logs them and ignores them, as a real device would see garbage.
    // (A pty always reports 8 data bits and no parity: only rate and stop bits can differ.)
    bool checkLine = true;
};

constexpr int kLineBytesPerSecond = 10472; // 115200 baud, 1 start + 8 data + 2 stop bits

} // namespace sim
