#pragma once
// Cuts the command lines out of what a program wrote: the console's lines
// (address, ":", 8 digits, blank, text, ";") and the service tool's frames (the same with a
// blank and a right-aligned checksum before the ";"). Knows nothing of ports or devices.
#include <QByteArray>
#include <QList>

namespace sim {

// Checksum of a service frame: byte sum of number, blank and text modulo 65536.
quint16 serviceChecksum(const QByteArray &numberBlankText);

// One command line cut out of what the program wrote (up to, not including, the ";").
struct CommandLine {
    int address = -1;        // the byte before ":", -1 when the line has none
    QByteArray number;       // the 8 digits
    QByteArray text;         // the command text, checksum removed when there was one
    bool hasChecksum = false;
    bool checksumOk = false;
};
// Parses the bytes received since the previous ";". False when they hold no command line.
bool parseCommandLine(const QByteArray &segment, CommandLine *out);

// A command line as it came: every byte since the previous ";", its own ";" included.
struct WireLine {
    QByteArray bytes;
    CommandLine command;
};

class WireParser {
public:
    // A program that never ends its line: once this much waits for a ";", all but the
    // last kKeep bytes are dropped (a command line is far shorter than either).
    static constexpr qsizetype kMaxPending = 4096;
    static constexpr qsizetype kKeep = 2048;

    // The command lines ended in bytes; what follows the last ";" waits for the next call.
    // Segments that hold no command line are dropped.
    QList<WireLine> feed(const QByteArray &bytes);
    const QByteArray &pending() const { return buf_; }

private:
    QByteArray buf_;
};

} // namespace sim
