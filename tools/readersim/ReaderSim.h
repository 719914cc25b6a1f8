#pragma once
// Device simulator: pseudo-terminal pairs linked as COMn into a folder for COMPORT_DIR,
// each played by one device persona. Thread-safe: tests call it from the GUI thread while
// the simulator serves the ports on its own thread.
#include "DspBoard.h"   // dspWave, dspBlockBytes
#include "Persona.h"
#include "PortOptions.h"
#include "Reader.h"     // modelWord
#include "Registry.h"   // kindFromString
#include "Vrx900.h"
#include "WireParser.h" // serviceChecksum, parseCommandLine

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace sim {

class Simulator {
public:
    // dir: folder for the COMn links; empty makes a temporary folder removed on destruction.
    explicit Simulator(const QString &dir = {});
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    QString dir() const; // what COMPORT_DIR should be
    // Creates a pty pair and links its program side as dir()/COMn. Starts serving at once.
    bool addPort(int com, const PortOptions &opt);
    bool addPort(int com, Kind kind) { PortOptions o; o.kind = kind; return addPort(com, o); }
    // The same with a device of the caller's own in place of opt.kind's.
    bool addPort(int com, const PortOptions &opt, PersonaFactory make);
    // Closes the device side and removes the link: a device that vanished.
    void removePort(int com);
    // A device pulled out: like removePort, but its options and wire log are kept for replug.
    bool unplug(int com);
    // The device back: a new pty with the same options under the same COMn link.
    bool replug(int com);
    bool isPlugged(int com) const;
    // A device that stops taking bytes: while off, nothing is read from the pty, so the
    // program's output queue fills. On again, everything queued is read.
    void setReading(int com, bool on);
    QString devicePath(int com) const; // the /dev/pts/N of the program side

    // Every byte the program wrote to COMn, in order.
    QByteArray wireLog(int com) const;
    void clearWireLog(int com);
    // Waits up to ms for the wire log of COMn to contain needle; true when it does.
    bool waitForWire(int com, const QByteArray &needle, int ms) const;
    // Sends raw bytes to the program, unpaced unless pace is true.
    void inject(int com, const QByteArray &bytes, bool pace = false);

    // Counters of the 900 MHz persona.
    using InventoryStats = Vrx900::Stats;
    InventoryStats inventoryStats(int com) const;

    // DSP board: queue a data block of `words` 16-bit values (value i = f(i)) to send after
    // the next answer, or at once when sendNow.
    void dspSendBlock(int com, const QVector<quint16> &words, bool sendNow = true);
    // text starting with ":" goes out exactly as given; other text is framed as
    // ":" + the number of the last command received + " " + ("REC_ID " when recId) + text + ";".
    void dspSendAnswer(int com, const QByteArray &text, bool recId = false);

    // Sees every byte on every port: fromProgram true for what the program wrote.
    // Called on the simulator's thread.
    using WireTap = std::function<void(int com, bool fromProgram, const QByteArray &bytes)>;
    void setWireTap(WireTap tap);
    // Bytes queued for the program but not yet written to the pty.
    qint64 pendingOutput(int com) const;

private:
    bool addPortKeeping(int com, const PortOptions &opt, PersonaFactory make, bool keepLog);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
