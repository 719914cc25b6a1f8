/*
 * Builds framed command lines, probes and opens ports, and writes lines to them. check_port and
 * OpenPort both open through OpenLine (open, probe timeouts, buffer size, line definition, purge)
 * and, on success, pass the port to Keep, which shortens its timeouts and holds it as the link's
 * only port. WriteLine numbers each line from NUM_COMMAND, echoes it and writes it, returning the
 * reason for a short write. SendStrToPort turns that reason into an exception. ReleaseLink stops
 * the receive thread before closing the port.
 */
#include "Tmy_COM.h"
#include "Errors.h"
#include "UnitCOM_A.h"

QString IntToStrZ8(int value)
{
    // Padded with blanks to 8 characters, then blanks become zeros: 42 gives "00000042"; a number
    // wider than 8 digits is not cut.
    QString s = QString::number(value).rightJustified(8, QLatin1Char(' '));
    s.replace(QLatin1Char(' '), QLatin1Char('0'));
    return s;
}

bool FindStrInBuf(const uint8_t *Buf, int Count, const QString &S)
{
    const int L = static_cast<int>(S.size());
    for (int p = 0; p + L <= Count; ++p) {
        int i = 0;
        // Only each character's low byte is compared with the buffer, matching the
        // one-byte-per-character lines; an empty S matches at once.
        while (i < L && Buf[p + i] == static_cast<uint8_t>(S.at(i).unicode() & 0xFF))
            ++i;
        if (i == L)
            return true;
    }
    return false;
}

static QString BuildFrame(int number, const QString &sStr)
{
    // For number 7 and "VERSION" the frame is ":00000007 VERSION;".
    return QLatin1Char(':') + IntToStrZ8(number) + QLatin1Char(' ') + sStr + QLatin1Char(';');
}

QByteArray BuildCommandLine(int Addr, int number, const QString &sStr)
{
    const QString frame = BuildFrame(number, sStr);
    QByteArray bytes;
    bytes.reserve(frame.size() + 1);
    // The address goes first as a raw byte, followed by the frame characters' low bytes; address
    // 0x1F, number 7 and "VERSION" make 1 + 18 = 19 bytes.
    bytes.append(static_cast<char>(Addr & 0xFF));
    for (QChar c : frame)
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    return bytes;
}

QString HexDumpLine(const QString &prefix, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString s = prefix;
    s.reserve(prefix.size() + bytes.size() * 3);
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        s += QLatin1Char(' ');
        // Each byte becomes a blank and two upper-case hex digits: 0x3A gives " 3A".
        s += QLatin1Char(digits[b >> 4]);
        s += QLatin1Char(digits[b & 0x0F]);
    }
    return s;
}

Tmy_COM::Tmy_COM() = default;

Tmy_COM::~Tmy_COM() { ReleaseLink(); }

void Tmy_COM::ReleaseLink()
{
    if (COM) {
        // The receive thread reads through hPORT, so it is stopped and deleted before open_ closes
        // the port.
        COM->stop();
        delete COM;
        COM = nullptr;
    }
    open_.reset();
    hPORT = nullptr;
}

std::unique_ptr<plat::SerialPort> Tmy_COM::OpenLine(const QString &xCOM, const QString &PortStr)
{
    // Cleared first so that a failure reports only this attempt.
    ProbeError.clear();
    ProbeErrno = 0;
    SkipReason.clear();
    auto port = std::make_unique<plat::SerialPort>();
    if (!port->open(xCOM, &ProbeError)) {
        ProbeErrno = port->openErrno();
        // A network port whose server does not answer is said, as a port refusing its settings is.
        if (port->isNetwork())
            SkipReason = ProbeError;
        return nullptr;
    }
    // These timeouts serve the probe's single read; Keep replaces them once the port is kept.
    TimeOuts.ReadIntervalTimeout = 100;
    TimeOuts.ReadTotalTimeoutMultiplier = 1;
    TimeOuts.ReadTotalTimeoutConstant = 1;
    const QString definition = xCOM + PortStr;
    port->setTimeouts(TimeOuts);
    port->setupComm(4096, 0);
    if (!port->applyDefinition(definition, &SkipReason)) {
        // A line that cannot be set to the reader's settings would only garble the probe.
        if (SkipReason.isEmpty())
            SkipReason = QStringLiteral("line settings not applied");
        return nullptr;
    }
    // A failed purge raises instead of returning false, so it does not count as just a port to
    // skip.
    if (!port->purge())
        throw plat::Error(QStringLiteral("Error purging port"));
    return port;
}

void Tmy_COM::Keep(std::unique_ptr<plat::SerialPort> port)
{
    // The new port's timeouts are set before the old link is released, and the old link goes only
    // after the new port is ready.
    TimeOuts = {1, 1, 1, 1, 0};
    port->setTimeouts(TimeOuts);
    if (open_)
        ReleaseLink();
    open_ = std::move(port);
    hPORT = open_.get();
}

bool Tmy_COM::check_port(const QString &xCOM, int Addr, const QString &PortStr, const QString &TestStr,
                         const QString &FindStr)
{
    auto port = OpenLine(xCOM, PortStr);
    if (!port)
        return false;
    const QString notSent = WriteLine(port.get(), Addr, TestStr);
    if (!notSent.isEmpty()) {
        SkipReason = QStringLiteral("probe: ") + notSent;
        return false;
    }

    uint8_t answer[500];
    // The probe answer must arrive within this one read of up to 500 bytes; on a miss the port
    // closes when it goes out of scope.
    const int got = static_cast<int>(port->read(answer, sizeof answer));
    if (got > 0 && FindStrInBuf(answer, got, FindStr)) {
        Keep(std::move(port));
        return true;
    }
    // A port that opened but gave no matching answer returns false with no reason set.
    return false;
}

bool Tmy_COM::OpenPort(const QString &xCOM, const QString &PortStr)
{
    auto port = OpenLine(xCOM, PortStr);
    if (!port)
        return false;
    Keep(std::move(port));
    return true;
}

QString Tmy_COM::WriteLine(plat::ISerialIo *hPort, int Addr, const QString &sStr)
{
    // The line is built with the next number before NUM_COMMAND rises, so a line that is too long
    // raises without using up a number.
    const QByteArray bytes = BuildCommandLine(Addr, NUM_COMMAND + 1, sStr);
    if (bytes.size() > kMaxCommandLine)
        throw plat::Error(QStringLiteral("Command line too long: %1 bytes, the reader takes at most %2; nothing was sent")
                              .arg(bytes.size())
                              .arg(kMaxCommandLine));
    ++NUM_COMMAND;
    // The send-list line shows the address as two upper-case hex digits in place of the raw byte:
    // address 1 and number 8 give "01:00000008 ...".
    const QString sendLine = QString::number(static_cast<uint>(Addr), 16).toUpper().rightJustified(2, QLatin1Char('0'))
        + BuildFrame(NUM_COMMAND, sStr);
    if (Echo)
        Echo(sendLine, HexDumpLine(QStringLiteral(">>"), bytes));
    QString why;
    const auto n = static_cast<std::size_t>(bytes.size());
    const std::size_t done = hPort->writeReporting(reinterpret_cast<const uint8_t *>(bytes.constData()), n, &why);
    if (done == n)
        return {};
    if (why.isEmpty())
        why = QStringLiteral("write failed");
    // Nothing written and a partial write are reported apart, e.g. "write failed; only 5 of the
    // line's 19 bytes were sent".
    if (done == 0)
        return why + QStringLiteral("; the line was not sent");
    return why + QStringLiteral("; only %1 of the line's %2 bytes were sent").arg(done).arg(n);
}

void Tmy_COM::SendStrToPort(plat::ISerialIo *hPort, int Addr, const QString &sStr)
{
    // With no port there is nothing to write to, and nothing is raised.
    if (!hPort)
        return;
    const QString notSent = WriteLine(hPort, Addr, sStr);
    if (!notSent.isEmpty())
        throw plat::Error(CommPort + QStringLiteral(": ") + notSent);
}
