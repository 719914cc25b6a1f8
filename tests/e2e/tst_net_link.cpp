// The tools on network ports: Debian's ser2net on the loopback address in front of the
// simulator's pseudo-terminal, reached through a port file "COMn" holding its URL. Detection,
// the inventory at the line rate, a block in the service tool, a server restart, servers that
// do not answer, and --ports.
#include "ConsoleFixture.h"
#include "Ser2net.h"
#include "ServiceWindowFixture.h"

#include <CaptureSink.h>
#include <PortReport.h>

#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <mutex>
#include <termios.h>

using sim::Kind;

namespace {

const QString kDef = QStringLiteral("COM2: baud=115200 parity=N data=8 stop=2");

// The line settings of a pty as the device side sees them.
QString lineOf(const QString &pty)
{
    const int fd = ::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("cannot open %1").arg(pty);
    termios t{};
    const bool ok = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!ok)
        return QStringLiteral("no termios");
    const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    const int data = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS6 ? 6 : 5;
    const int baud = cfgetospeed(&t) == B115200 ? 115200 : cfgetospeed(&t) == B9600 ? 9600 : -1;
    return QStringLiteral("%1 %2%3%4").arg(baud).arg(QLatin1Char(parity)).arg(data).arg(t.c_cflag & CSTOPB ? 2 : 1);
}

// device served by ser2net as COMn of the port folder ports, where the programs look.
bool serve(Ser2net &server, const QString &device, Ser2net::Kind kind, const QTemporaryDir &ports, int n,
           const QString &host = QStringLiteral("127.0.0.1"))
{
    // A tcp:// client gets the server's own settings; rfc2217:// sets its own over them.
    if (!server.start(device, kind, kind == Ser2net::Tcp ? "115200n82" : "9600n81", host)) {
        qWarning("%s", qPrintable(server.error()));
        return false;
    }
    qputenv("COMPORT_DIR", ports.path().toLocal8Bit());
    return server.portFile(ports.path(), n);
}

// A reader on the simulator's COM9 served by ser2net, and a port folder of its own where COM2
// is that server: the console sees only the network port.
struct NetBench {
    ConsoleBench b;
    Ser2net server;
    QTemporaryDir ports;

    bool start(Ser2net::Kind kind, const sim::PortOptions &o, const QString &host = QStringLiteral("127.0.0.1"))
    {
        return b.sim.addPort(9, o) && serve(server, b.sim.devicePath(9), kind, ports, 2, host);
    }
    bool start(Ser2net::Kind kind, const QString &host = QStringLiteral("127.0.0.1"))
    {
        sim::PortOptions o;
        o.kind = Kind::Vrx900;
        return start(kind, o, host);
    }
    QStringList notes() const
    {
        QStringList out;
        for (const QString &l : b.form->MemoTERMINAL->lines())
            if (l.startsWith(QStringLiteral("!! ")))
                out << l;
        return out;
    }
};

// What the ports report to the program's capture, in order.
class RecordingSink : public plat::CaptureSink {
public:
    struct Record {
        QString port, device;
        plat::CaptureEvent type;
        QByteArray bytes;
        QString comment;
    };
    void record(const QString &port, const QString &device, plat::CaptureEvent type, const uint8_t *bytes, std::size_t n,
                const QString &comment) override
    {
        std::lock_guard<std::mutex> lk(m_);
        records_.push_back({port, device, type, QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(n)),
                            comment});
    }
    QList<Record> records() const
    {
        std::lock_guard<std::mutex> lk(m_);
        return records_;
    }
    QStringList statuses() const
    {
        QStringList out;
        for (const Record &r : records())
            if (r.type == plat::CaptureEvent::Status)
                out << r.comment;
        return out;
    }

private:
    mutable std::mutex m_;
    QList<Record> records_;
};

} // namespace

class TestNetLink : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("COMPORT_DIR"); }

    // Found over either kind of server, by IPv4 or IPv6; over RFC 2217 the line settings reach
    // the device.
    void detectionAndSend_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::newRow("rfc2217") << int(Ser2net::Rfc2217) << "127.0.0.1";
        QTest::newRow("tcp") << int(Ser2net::Tcp) << "127.0.0.1";
        QTest::newRow("rfc2217 over IPv6") << int(Ser2net::Rfc2217) << "::1";
    }
    void detectionAndSend()
    {
        QFETCH(int, kind);
        QFETCH(QString, host);
        NetBench n;
        QVERIFY(n.start(Ser2net::Kind(kind), host));
        TFormPLUV &f = n.b.open();
        f.BitBtnUTIL_FIND_COM->click();
        QCOMPARE(n.b.errors, QStringList());
        QCOMPARE(f.MemoUTIL_REC->lines(), QStringList{QStringLiteral("VRX900-15 found ") + kDef});
        QCOMPARE(f.LabelCOM_PORT_STATUS->text(), kDef);
        QCOMPARE(n.notes(), QStringList());
        // The server was set to 9600 8N1 for rfc2217://: what the device sees now came over the network.
        QCOMPARE(lineOf(n.b.sim.devicePath(9)), QStringLiteral("115200 N82"));
        QCOMPARE(f.portObject()->hPORT->devicePath(), n.server.url());

        f.BitBtnUTIL_SEND_COMMAND->click();
        QVERIFY(n.b.sim.waitForWire(9, QByteArray("\x01:00000002 VERSION;"), 5000));
        QVERIFY(n.b.pumpUntil([&] { return n.b.recContains(QStringLiteral(":00000002 VERSION VRX900-15")); }));
    }

    // A flood of inventory answers at the line rate: every answer the device sent is listed, in order.
    void inventoryAtTheLineRate()
    {
        NetBench n;
        sim::PortOptions o;
        o.kind = Kind::Vrx900;
        o.flood = true;
        o.tagCount = 20;
        QVERIFY(n.start(Ser2net::Rfc2217, o));
        std::mutex m;
        QList<QByteArray> frames;
        QByteArray partial;
        n.b.sim.setWireTap([&](int, bool fromProgram, const QByteArray &bytes) {
            if (fromProgram)
                return;
            std::lock_guard<std::mutex> lk(m);
            for (char c : bytes) {
                if (c == ':')
                    partial = ":";
                else if (!partial.isEmpty() && static_cast<unsigned char>(c) < 0x10)
                    partial.clear();
                else if (!partial.isEmpty()) {
                    partial += c;
                    if (c == ';') {
                        frames << partial;
                        partial.clear();
                    }
                }
            }
        });
        TFormPLUV &f = n.b.open();
        f.BF_START();
        QVERIFY(f.portObject());
        qsizetype first = 0;
        {
            std::lock_guard<std::mutex> lk(m);
            first = frames.size();
        }
        const int firstLine = f.MemoUTIL_REC->count();
        f.BitBtnEPC_INVENTORY_TIME->click();
        n.b.pumpUntil([] { return false; }, 4000);
        n.b.sim.setWireTap({}); // the tap's lists end with this test, the flood does not
        QList<QByteArray> sent;
        {
            std::lock_guard<std::mutex> lk(m);
            for (qsizetype i = first; i < frames.size(); ++i)
                sent << QByteArray(frames.at(i).constData(), frames.at(i).size()); // deep: no sharing across threads
        }
        QVERIFY2(sent.size() > 300, qPrintable(QString::number(sent.size())));
        QVERIFY(n.b.pumpUntil([&] { return f.MemoUTIL_REC->count() >= firstLine + sent.size(); }));
        const QStringList listed = f.MemoUTIL_REC->lines().mid(firstLine, sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i)
            QCOMPARE(listed.at(i), QString::fromLatin1(sent.at(i)));
        QCOMPARE(f.portObject()->COM->LOST_BYTES.load(), quint64(0));
    }

    // ser2net stopped and started again under a running inventory: said once each way, the
    // lists kept, the numbering goes on and the line settings are set again on the new server.
    void serverRestart()
    {
        NetBench n;
        QVERIFY(n.start(Ser2net::Rfc2217));
        TFormPLUV &f = n.b.open();
        f.BF_START();
        QVERIFY(f.portObject());
        TCOM_A *thread = f.portObject()->COM;
        f.BitBtnEPC_INVENTORY_TIME->click();
        QVERIFY(n.b.pumpUntil([&] { return n.b.recContains(QStringLiteral(" INV ")); }));
        const QString gone = QStringLiteral("!! COM2 disconnected");
        const QString back = QStringLiteral("!! COM2 reconnected");

        n.server.stop();
        QVERIFY(n.b.pumpUntil([&] { return f.MemoTERMINAL->lines().contains(gone); }));
        QCOMPARE(f.LabelCOM_PORT_STATUS->text(), QStringLiteral("COM2 disconnected"));
        const QStringList kept = f.MemoUTIL_REC->lines();
        n.b.pumpUntil([] { return false; }, 2500); // attempts on a closed port meanwhile
        QCOMPARE(n.notes(), QStringList{gone});
        QVERIFY(thread->isRunning());

        QVERIFY2(n.server.restart(), qPrintable(n.server.error()));
        QVERIFY(n.b.pumpUntil([&] { return f.MemoTERMINAL->lines().contains(back); }, 10000));
        QCOMPARE(n.notes(), (QStringList{gone, back}));
        QCOMPARE(f.LabelCOM_PORT_STATUS->text(), kDef);
        QCOMPARE(f.portObject()->COM, thread);
        QCOMPARE(f.MemoUTIL_REC->lines().mid(0, kept.size()), kept);

        // The new server started at 9600 8N1: an answer means the line was set again.
        const int last = f.portObject()->NUM_COMMAND;
        f.BitBtnUTIL_SEND_COMMAND->click();
        QCOMPARE(n.b.errors, QStringList());
        const QString answer = QStringLiteral(":%1 VERSION VRX900-15").arg(IntToStrZ8(last + 1));
        QVERIFY(n.b.pumpUntil([&] { return n.b.recContains(answer); }));
        QCOMPARE(lineOf(n.b.sim.devicePath(9)), QStringLiteral("115200 N82"));
    }

    // Servers that refuse, that do not answer, and one already serving another client: each
    // is skipped with its reason, and detection goes on to the reader.
    void detectionPastServersThatDoNotAnswer()
    {
        NetBench n;
        QVERIFY(n.start(Ser2net::Rfc2217));
        // COM4: the reader's server (start wrote it as COM2); COM3: a server another client holds.
        QVERIFY(QFile::rename(QDir(n.ports.path()).filePath("COM2"), QDir(n.ports.path()).filePath("COM4")));
        QVERIFY(n.b.sim.addPort(8, Kind::Vrx433));
        Ser2net busy;
        QVERIFY2(busy.start(n.b.sim.devicePath(8), Ser2net::Rfc2217, "115200n82"), qPrintable(busy.error()));
        QVERIFY(busy.portFile(n.ports.path(), 3));
        plat::SerialPort otherClient;
        QVERIFY(otherClient.open(QStringLiteral("COM3")));
        const int closedPort = freeLoopbackPort();
        QVERIFY(writePortFile(n.ports.path(), 1, QStringLiteral("rfc2217://127.0.0.1:%1").arg(closedPort)));
        NoAnswerServer silent;
        QVERIFY(silent.port() > 0);
        QVERIFY(writePortFile(n.ports.path(), 2, QStringLiteral("tcp://127.0.0.1:%1").arg(silent.port())));

        TFormPLUV &f = n.b.open();
        f.BitBtnUTIL_FIND_COM->click();
        QCOMPARE(n.b.errors, QStringList());
        QCOMPARE(f.MemoUTIL_REC->lines(),
                 QStringList{QStringLiteral("VRX900-15 found COM4: baud=115200 parity=N data=8 stop=2")});
        QCOMPARE(n.notes(),
                 (QStringList{QStringLiteral("!! COM1 skipped: rfc2217://127.0.0.1:%1: connection refused").arg(closedPort),
                              QStringLiteral("!! COM2 skipped: tcp://127.0.0.1:%1: no answer within 2 s").arg(silent.port()),
                              QStringLiteral("!! COM3 skipped: %1: refused by the server: Port already in use").arg(busy.url())}));
        // Nothing was written to the ports skipped: only COM4's probe is in the terminal.
        QCOMPARE(f.MemoTERMINAL->count(), 3 + 1);
    }

    // --ports: each network port with its URL and whether its server answers now.
    void portsReport()
    {
        NetBench n;
        QVERIFY(n.start(Ser2net::Rfc2217));
        const int closedPort = freeLoopbackPort();
        QVERIFY(writePortFile(n.ports.path(), 5, QStringLiteral("tcp://[::1]:%1").arg(closedPort)));
        QString text;
        QTextStream out(&text);
        plat::printPortReport(out);
        QStringList rows;
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
            rows << line.split(QRegularExpression(QStringLiteral("\\s{2,}"))).join('|');
        QCOMPARE(rows, (QStringList{QStringLiteral("NAME|DEVICE|BY-ID|DESCRIPTION|MAKER|SERIAL|LATENCY|ACCESS"),
                                    QStringLiteral("COM2|%1|-|RFC 2217 server|-|-|-|ok").arg(n.server.url()),
                                    QStringLiteral("COM5|tcp://[::1]:%1|-|TCP server|-|-|-|connection refused").arg(closedPort)}));
        // Held by a client, the server refuses the report's connection, and says so.
        plat::SerialPort client;
        QVERIFY(client.open(QStringLiteral("COM2")));
        const plat::PortFacts held = plat::portFacts({QStringLiteral("COM2"), QDir(n.ports.path()).filePath("COM2"), {}});
        QCOMPARE(held.access, QStringLiteral("refused by the server: Port already in use"));
    }

    // The capture files a network port under its COM name with the URL as its device: the
    // bytes each way, and its opening, loss, return and closing.
    void capture()
    {
        sim::Simulator sim;
        QVERIFY(sim.addPort(9, Kind::Vrx900));
        Ser2net server;
        QTemporaryDir ports;
        QVERIFY(serve(server, sim.devicePath(9), Ser2net::Rfc2217, ports, 2));
        auto sink = std::make_shared<RecordingSink>();
        plat::setCaptureSink(sink);
        {
            plat::SerialPort port;
            QVERIFY(port.open(QStringLiteral("COM2")));
            QVERIFY(port.applyDefinition(kDef));
            port.setTimeouts({plat::MAXDWORD, plat::MAXDWORD, 200, 0, 0});
            const QByteArray line("\x01:00000001 VERSION;");
            QCOMPARE(port.write(reinterpret_cast<const uint8_t *>(line.constData()), static_cast<std::size_t>(line.size())),
                     static_cast<std::size_t>(line.size()));
            QByteArray got;
            QElapsedTimer t;
            t.start();
            while (!got.endsWith("\r\n") && t.elapsed() < 10000) {
                uint8_t buf[64];
                got.append(reinterpret_cast<char *>(buf), static_cast<qsizetype>(port.read(buf, sizeof buf)));
            }
            QCOMPARE(got, QByteArray(":00000001 VERSION VRX900-15 V2.1;\r\n"));

            server.stop();
            auto readUntil = [&](bool gone) {
                QElapsedTimer w;
                w.start();
                uint8_t buf[64];
                while (port.isGone() != gone && w.elapsed() < 10000)
                    port.read(buf, sizeof buf);
                port.read(buf, sizeof buf); // the read after the change records it
                return port.isGone() == gone;
            };
            QVERIFY(readUntil(true));
            QVERIFY2(server.restart(), qPrintable(server.error()));
            QVERIFY(readUntil(false));
        }
        plat::setCaptureSink(nullptr);
        QCOMPARE(sink->statuses(), (QStringList{"COM2 opened", "COM2 disconnected", "COM2 reconnected", "COM2 closed"}));
        QByteArray written, read;
        for (const RecordingSink::Record &r : sink->records()) {
            QCOMPARE(r.port, QStringLiteral("COM2"));
            QCOMPARE(r.device, server.url());
            if (r.type == plat::CaptureEvent::Written)
                written += r.bytes;
            else if (r.type == plat::CaptureEvent::Read)
                read += r.bytes;
        }
        QCOMPARE(written, QByteArray("\x01:00000001 VERSION;"));
        QCOMPARE(read, QByteArray(":00000001 VERSION VRX900-15 V2.1;\r\n"));
    }

    // The service tool on a network port: its first command answered, a block into the chart.
    void serviceBlock()
    {
        sim::Simulator sim;
        QVERIFY(sim.addPort(9, Kind::Dsp));
        Ser2net server;
        QTemporaryDir ports;
        QVERIFY(serve(server, sim.devicePath(9), Ser2net::Rfc2217, ports, 1));
        QTemporaryDir dir;
        writeChoice(dir, "COM1");
        QStringList boxes;
        const plat::MessageBoxFn oldBox = plat::setMessageBox([&](QWidget *, const QString &t, const QString &) { boxes << t; });
        {
            TForm1 form(nullptr, nullptr, dir.path());
            QTRY_VERIFY_WITH_TIMEOUT(form.COMServiceThread->portOpen(), 10000);
            plat::setTimerEnabled(form.Timer1, true);
            form.SpeedButtonSendAClick();
            QTRY_COMPARE_WITH_TIMEOUT(form.MemoRecViewA->count(), 1, 10000);
            QVERIFY(form.MemoRecViewA->line(0).startsWith("RxD: :00000000 VERSION"));
            const QList<quint16> wave = sim::dspWave(30000);
            sim.dspSendBlock(9, QVector<quint16>(wave.begin(), wave.end()));
            QTRY_COMPARE_WITH_TIMEOUT(form.lastBlock().size(), 30000, 20000);
            for (int i = 0; i < wave.size(); ++i)
                QCOMPARE(static_cast<quint16>(form.lastBlock().at(i)), wave.at(i));
            QCOMPARE(form.LabelCOM_PORT_STATUS->text(), QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2"));
        }
        plat::setMessageBox(oldBox);
        QCOMPARE(boxes, QStringList());
    }
};

QTEST_MAIN(TestNetLink)
#include "tst_net_link.moc"
