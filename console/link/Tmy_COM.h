#pragma once
// The console's port object: probes a port for a reader, writes command lines and echoes
// them, and carries the link state (port name, definition text, open port, receive thread).
#include "SerialPort.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TCOM_A;

// Longest command line the device's line buffer takes: address byte plus 1000 frame bytes.
constexpr int kMaxCommandLine = 1001;

QString IntToStrZ8(int value);
bool FindStrInBuf(const uint8_t *Buf, int Count, const QString &S);
// The bytes of one command line: address byte, ":", number, blank, text, ";".
QByteArray BuildCommandLine(int Addr, int number, const QString &sStr);
// ">>" / "<<" dump lines of the terminal.
QString HexDumpLine(const QString &prefix, const QByteArray &bytes);

class Tmy_COM {
public:
    Tmy_COM();
    ~Tmy_COM();
    Tmy_COM(const Tmy_COM &) = delete;
    Tmy_COM &operator=(const Tmy_COM &) = delete;

    bool check_port(const QString &xCOM, int Addr, const QString &PortStr, const QString &TestStr,
                    const QString &FindStr);
    // Opens xCOM with the reader's line settings and keeps it as the link's port, without a
    // probe: for a port the user named. False with ProbeError/ProbeErrno or SkipReason set.
    bool OpenPort(const QString &xCOM, const QString &PortStr);
    // Raises "COMn: <reason>; the line was not sent" when the line does not go out whole.
    void SendStrToPort(plat::ISerialIo *hPort, int Addr, const QString &sStr);

    // Stops and joins the receive thread and closes the port it serves.
    void ReleaseLink();

    QString CommPort;
    QString CommPortStr;
    plat::SerialPort *hPORT = nullptr; // the port left open by the last successful probe
    plat::CommTimeouts TimeOuts;
    TCOM_A *COM = nullptr;
    int NUM_COMMAND = 0;

    // Why the last check_port returned False: the open error and its errno, or, when the port
    // opened but would not take the line settings or the probe line (or is a network port whose
    // server does not answer), the reason to skip it.
    QString ProbeError;
    int ProbeErrno = 0;
    QString SkipReason;

    // Echo of every line written: the send-list line and the terminal dump line.
    std::function<void(const QString &sendLine, const QString &terminalLine)> Echo;

private:
    // The port opened, set to the definition and purged; null with the reason set.
    std::unique_ptr<plat::SerialPort> OpenLine(const QString &xCOM, const QString &PortStr);
    // Keeps port as the link's port (one link at a time: one held from before goes first).
    void Keep(std::unique_ptr<plat::SerialPort> port);
    // Writes one line with its echo; the reason when it did not go out whole, else empty.
    QString WriteLine(plat::ISerialIo *hPort, int Addr, const QString &sStr);

    std::unique_ptr<plat::SerialPort> open_; // owns the port behind hPORT
};
