// The serial port on a device that vanishes, comes back or stops taking bytes, over real
// pseudo-terminals to the simulator; and the console's receive thread keeping the write
// time-outs it was given.
#include "PortMap.h"
#include "ReaderSim.h"
#include "SerialPort.h"
#include "UnitCOM_A.h"

#include <QElapsedTimer>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kDefinition = QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2");

// Reads until pred holds on the port (the reader side drives a reopen); false on time-out.
template <typename Pred>
bool readUntil(plat::SerialPort &port, Pred pred, QByteArray *got = nullptr, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    uint8_t buf[256];
    while (t.elapsed() < ms) {
        const std::size_t n = port.read(buf, sizeof buf);
        if (got)
            got->append(reinterpret_cast<const char *>(buf), static_cast<qsizetype>(n));
        if (pred())
            return true;
    }
    return pred();
}

} // namespace

class TestSerialGone : public QObject {
    Q_OBJECT
private slots:
    void init() { qunsetenv("COMPORT_DIR"); }

    // Hang-up: noticed by the read, writes fail at once with the reason, a read while gone
    // does not return before its wait for the device (no busy loop). Back under the same
    // name: reopened with the same line settings and time-outs, and bytes flow again.
    void goneAndBack()
    {
        sim::Simulator s;
        sim::PortOptions o;
        o.kind = sim::Kind::Vrx900;
        QVERIFY(s.addPort(1, o));
        qputenv("COMPORT_DIR", s.dir().toLocal8Bit());
        plat::SerialPort port;
        QVERIFY(port.open(QStringLiteral("COM1")));
        QVERIFY(port.applyDefinition(kDefinition));
        const plat::CommTimeouts t{1, 1, 1, 1, 0};
        port.setTimeouts(t);

        QVERIFY(s.unplug(1));
        QVERIFY(readUntil(port, [&] { return port.isGone(); }));
        QString why;
        const QByteArray line("\x01:00000001 VERSION;");
        QCOMPARE(port.writeReporting(reinterpret_cast<const uint8_t *>(line.constData()), line.size(), &why), 0u);
        QCOMPARE(why, QStringLiteral("device disconnected"));
        // While gone a read waits for the next look at the device instead of returning at once.
        QElapsedTimer w;
        w.start();
        int reads = 0;
        while (w.elapsed() < 600) {
            uint8_t b[8];
            port.read(b, sizeof b);
            ++reads;
        }
        QVERIFY2(reads <= 600 / plat::SerialPort::kReopenPeriodMs + 2, qPrintable(QString::number(reads)));
        QVERIFY(port.isGone());

        QVERIFY(s.replug(1));
        QVERIFY(readUntil(port, [&] { return !port.isGone(); }));
        QVERIFY(port.isOpen());
        QCOMPARE(port.timeouts().WriteTotalTimeoutMultiplier, 1u);
        QCOMPARE(port.timeouts().ReadIntervalTimeout, 1u);
        s.clearWireLog(1);
        why.clear();
        QCOMPARE(port.writeReporting(reinterpret_cast<const uint8_t *>(line.constData()), line.size(), &why),
                 std::size_t(line.size()));
        QVERIFY(why.isEmpty());
        QVERIFY(s.waitForWire(1, line, 5000));
        // The simulator answers only a line set to 115200 8N2: the answer proves the settings.
        QByteArray got;
        QVERIFY(readUntil(port, [&] { return got.contains("VERSION VRX900-15"); }, &got));
    }

    // A device that takes no bytes: a write returns within its bound, says why, and reports
    // how much of the buffer went out; with no time-out set the bound still holds.
    void writeThatCannotComplete_data()
    {
        QTest::addColumn<uint>("mult");
        QTest::addColumn<uint>("cnst");
        QTest::newRow("no time-out set") << 0u << 0u;
        QTest::newRow("short total") << 0u << 30u;
        QTest::newRow("per byte, above the bound") << 1u << 0u;
    }
    void writeThatCannotComplete()
    {
        QFETCH(uint, mult);
        QFETCH(uint, cnst);
        sim::Simulator s;
        QVERIFY(s.addPort(1, sim::Kind::Silent));
        s.setReading(1, false);
        qputenv("COMPORT_DIR", s.dir().toLocal8Bit());
        plat::SerialPort port;
        QVERIFY(port.open(QStringLiteral("COM1")));
        port.setTimeouts({0, 0, 0, mult, cnst});
        const QByteArray big(1 << 20, 'x');
        QString why;
        const std::size_t done =
            port.writeReporting(reinterpret_cast<const uint8_t *>(big.constData()), big.size(), &why);
        QVERIFY(done > 0);
        QVERIFY(done < std::size_t(big.size()));
        QCOMPARE(why, QStringLiteral("write timed out"));
        // Nothing more fits: the next write is refused whole, for the same reason.
        why.clear();
        QCOMPARE(port.writeReporting(reinterpret_cast<const uint8_t *>(big.constData()), 64, &why), 0u);
        QCOMPARE(why, QStringLiteral("write timed out"));
        QVERIFY(!port.isGone());
        // The close does not wait for bytes the device will never take.
        QElapsedTimer c;
        c.start();
        port.close();
        QVERIFY2(c.elapsed() < 5000, qPrintable(QString::number(c.elapsed())));
    }

    // The receive thread applies its read time-outs and keeps the write time-outs of the
    // port object, also while an answer waits for the pump.
    void receiveThreadKeepsWriteTimeouts()
    {
        sim::Simulator s;
        QVERIFY(s.addPort(1, sim::Kind::Silent));
        qputenv("COMPORT_DIR", s.dir().toLocal8Bit());
        plat::SerialPort port;
        QVERIFY(port.open(QStringLiteral("COM1")));
        port.setTimeouts({1, 1, 1, 1, 0});
        TCOM_A th(&port, QStringLiteral("COM1"));
        s.inject(1, ":ONE;");
        QVERIFY(th.EventAnswerStrReady->wait(5000));
        QTest::qWait(50); // the thread is in its quick reads now
        const plat::CommTimeouts t = port.timeouts();
        QCOMPARE(t.WriteTotalTimeoutMultiplier, 1u);
        QCOMPARE(t.WriteTotalTimeoutConstant, 0u);
        th.EventAnswerStrReady->reset();
        th.EventAnswerStrFree->set();
        QTest::qWait(50);
        QCOMPARE(port.timeouts().WriteTotalTimeoutMultiplier, 1u);
        // Back to blocking until the first bytes come.
        QCOMPARE(port.timeouts().ReadIntervalTimeout, plat::MAXDWORD);
        QCOMPARE(port.timeouts().ReadTotalTimeoutMultiplier, plat::MAXDWORD);
        QCOMPARE(port.timeouts().ReadTotalTimeoutConstant, TCOM_A::kQuietWakeMs);
        th.stop();
    }

    // The automatic map lists the legacy ports that have a UART without opening any device:
    // opening one would toggle its modem lines, and fail on a port held by another program.
    void automaticMapOpensNothing()
    {
        QStringList legacy;
        for (const QFileInfo &fi : QDir(QStringLiteral("/dev")).entryInfoList({QStringLiteral("ttyS*")}, QDir::System))
            legacy << fi.absoluteFilePath();
        if (legacy.isEmpty())
            QSKIP("no /dev/ttyS* here");
        const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(in >= 0);
        for (const QString &p : legacy)
            ::inotify_add_watch(in, QFile::encodeName(p).constData(), IN_OPEN);
        const QList<plat::PortEntry> map = plat::portMap();
        char buf[4096];
        const ssize_t r = ::read(in, buf, sizeof buf);
        ::close(in);
        QCOMPARE(r, ssize_t(-1)); // no open event
        // And the ports whose sysfs entry names a UART type are in the map.
        for (const QString &p : legacy) {
            QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(QFileInfo(p).fileName()));
            if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed().toInt() == 0)
                continue;
            bool listed = false;
            for (const plat::PortEntry &e : map)
                listed = listed || QFileInfo(e.device).canonicalFilePath() == p;
            QVERIFY2(listed || map.size() == 20, qPrintable(p));
        }
    }
};

QTEST_MAIN(TestSerialGone)
#include "tst_serial_gone.moc"
