// The console core with no widget at all: detection against the simulator over ptys, the pump
// and the three handlers over a table of answers, and the stop handshake on the wire.
#include "ConsoleCore.h"
#include "ReaderSim.h"
#include "Tmy_COM.h"
#include "UnitCOM_A.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>

using sim::Kind;

namespace {

const QString kDef = QStringLiteral(": baud=115200 parity=N data=8 stop=2");

struct Bench {
    sim::Simulator sim;
    ConsoleCore core;
    Bench() { qputenv("COMPORT_DIR", sim.dir().toLocal8Bit()); }
    // Pump steps until pred holds, as the window's timer would run them.
    bool pumpUntil(const std::function<bool()> &pred, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            core.PumpStep();
            QCoreApplication::processEvents();
            if (pred())
                return true;
            QThread::msleep(5);
        }
        return pred();
    }
};

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(rx::ReaderPage)

class TestConsoleCore : public QObject {
    Q_OBJECT
private slots:
    void detectsEachReaderKind_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("foundPrefix");
        QTest::addColumn<rx::ReaderPage>("page");
        QTest::newRow("900") << Kind::Vrx900 << "VRX900-15" << "VRX900-15 found " << rx::ReaderPage::P900;
        QTest::newRow("433") << Kind::Vrx433 << "VRX433-16" << "VRX433-1 found " << rx::ReaderPage::P433;
        QTest::newRow("saw") << Kind::Vrx433Saw << "VRX433-SAW" << "VRX433-SAW found " << rx::ReaderPage::P433;
        QTest::newRow("wg") << Kind::Wiegand << "WG" << "WG found " << rx::ReaderPage::WG;
        QTest::newRow("k4000") << Kind::K4000 << "K4000" << "K4000 found " << rx::ReaderPage::K4000;
    }
    void detectsEachReaderKind()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, model);
        QFETCH(QString, foundPrefix);
        QFETCH(rx::ReaderPage, page);
        Bench b;
        QVERIFY(b.sim.addPort(1, Kind::Silent));
        QVERIFY(b.sim.addPort(2, kind));
        const DetectResult r = b.core.Detect();
        QVERIFY(r.found);
        QCOMPARE(r.port, QStringLiteral("COM2"));
        QCOMPARE(r.model, model);
        QCOMPARE(r.page, page);
        QCOMPARE(r.definition, QStringLiteral("COM2") + kDef);
        const QString found = foundPrefix + QStringLiteral("COM2") + kDef;
        QCOMPARE(r.foundLine, found);
        QVERIFY(b.core.linked());
        // The walk's lines are replaced by the one found line.
        QCOMPARE(b.core.UTIL_SEND->lines(), QStringList());
        QCOMPARE(b.core.UTIL_REC->lines(), QStringList{found});
        QCOMPARE(b.core.ANT_TEST_info->lines(), kind == Kind::Vrx900 ? QStringList{found} : QStringList());
        QCOMPARE(b.core.SAW2011_Info->lines(), kind == Kind::Vrx433Saw ? QStringList{found} : QStringList());
        // Every probe went out numbered through the send path and into the terminal.
        const QStringList trm = b.core.TERMINAL->lines();
        QVERIFY(trm.size() >= 2);
        QVERIFY2(trm.first().startsWith(QStringLiteral(">> 01 3A 30 30 30 30 30 30 30 31 20 56")), qPrintable(trm.first()));
        QCOMPARE(b.core.portObject()->NUM_COMMAND, 5 + (kind == Kind::Vrx900 ? 1 : kind == Kind::Vrx433 ? 2 : kind == Kind::Vrx433Saw ? 3 : kind == Kind::Wiegand ? 4 : 5));
    }

    void noReaderFound()
    {
        Bench b;
        QVERIFY(b.sim.addPort(1, Kind::Silent));
        const DetectResult r = b.core.Detect();
        QVERIFY(!r.found);
        QVERIFY(!b.core.linked());
        QVERIFY(!b.core.portObject());
        QCOMPARE(b.core.UTIL_SEND->lines(), QStringList{QStringLiteral("correct devices not found ")});
        QCOMPARE(b.core.UTIL_REC->lines(), QStringList());
        QCOMPARE(b.core.SAW2011_Info->lines(), QStringList{QStringLiteral("VRX433-SAW not found ")});
        // Five probes on the silent port, none elsewhere.
        QCOMPARE(b.sim.wireLog(1).count("VERSION;"), 5);
    }

    // A port that opens but refuses the line settings is said once in the terminal and the
    // walk goes on; its lines before the reader's are the walk's own.
    void refusedPortSkipped()
    {
        Bench b;
        QTemporaryFile notATty;
        QVERIFY(notATty.open());
        QVERIFY(QFile::link(notATty.fileName(), QDir(b.sim.dir()).filePath(QStringLiteral("COM1"))));
        QVERIFY(b.sim.addPort(2, Kind::Vrx900));
        QStringList walkLines;
        connect(b.core.UTIL_SEND, &plat::LineList::appended, this,
                [&] { walkLines << b.core.UTIL_SEND->line(b.core.UTIL_SEND->count() - 1); });
        const DetectResult r = b.core.Detect();
        QVERIFY(r.found);
        QCOMPARE(walkLines.value(0), QStringLiteral("Port COM1 check.."));
        QCOMPARE(walkLines.value(1), QStringLiteral("Port COM2 check.."));
        QStringList notes;
        for (const QString &l : b.core.TERMINAL->lines())
            if (l.startsWith(QStringLiteral("!! ")))
                notes << l;
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.at(0).startsWith(QStringLiteral("!! COM1 skipped: ")), qPrintable(notes.at(0)));
    }

    // The walk on a worker thread (as the window runs it): its lines reach the lists on the
    // core's thread, in order, before the result is taken.
    void walkOnAnotherThread()
    {
        Bench b;
        QVERIFY(b.sim.addPort(1, Kind::Silent));
        QVERIFY(b.sim.addPort(2, Kind::Wiegand));
        b.core.PrepareDetect();
        DetectResult r;
        std::thread walker([&] { r = b.core.WalkPorts(); });
        walker.join();
        QCOMPARE(b.core.UTIL_SEND->count(), 0); // nothing listed off the core's thread
        QCoreApplication::processEvents();
        const QStringList sent = b.core.UTIL_SEND->lines();
        QCOMPARE(sent.first(), QStringLiteral("Port COM1 check.."));
        QCOMPARE(sent.filter(QStringLiteral("check..")).size(), 2);
        // Probe numbers go up one by one in list order.
        int expect = 1;
        for (const QString &l : sent) {
            if (l.endsWith(QStringLiteral("check..")))
                continue;
            QCOMPARE(l.mid(3, 8).toInt(), expect++);
        }
        b.core.Attach(r);
        QCOMPARE(b.core.UTIL_REC->lines(), QStringList{QStringLiteral("WG found COM2") + kDef});
    }

    // The three handlers over a table of answers: what each list and counter shows.
    void handlersOverAnswers_data()
    {
        QTest::addColumn<int>("antTestOn");
        QTest::addColumn<int>("stopPending");
        QTest::addColumn<bool>("logOn");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("recLines");
        QTest::addColumn<int>("invCount");
        QTest::addColumn<int>("tagCount");
        QTest::addColumn<int>("logLines");
        QTest::addColumn<int>("logDistinct");
        QTest::addColumn<int>("stopPendingAfter");
        const QStringList cycle = {":00000001 START_INVENTORY 1;", ":00000001 INV 1 2 E200A 41;",
                                   ":00000001 INV 1 2 E200B 48;", ":00000001 INV 1 2 E200A 41;"};
        QTest::newRow("idle: only listed") << 0 << 0 << false << cycle << 4 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("antenna test counts") << 1 << 0 << false << cycle << 4 << 1 << 2 << 0 << 0 << 0;
        QTest::newRow("log on") << 0 << 0 << true << cycle << 4 << 0 << 0 << 3 << 2 << 0;
        QTest::newRow("stop pending: not listed") << 1 << 1 << true << cycle << 0 << 0 << 0 << 3 << 2 << 1;
        QTest::newRow("stop confirmed") << 1 << 1 << false << QStringList{":00000002 STOP_INVENTORY;", ":00000001 INV 1 2 E200A 41;"}
                                        << 1 << 0 << 1 << 0 << 0 << 0;
        QTest::newRow("unframed answer is listed, not counted") << 1 << 0 << true << QStringList{"INV 1 2 X 1;", ":;"} << 2 << 0 << 0 << 0 << 0 << 0;
    }
    void handlersOverAnswers()
    {
        QFETCH(int, antTestOn);
        QFETCH(int, stopPending);
        QFETCH(bool, logOn);
        QFETCH(QStringList, answers);
        ConsoleCore core;
        core.ANT_TEST_ON = antTestOn;
        core.STOP_PENDING = stopPending;
        core.INV_LOG_ON = logOn;
        core.INV_LIMIT = 1000;
        QSignalSpy capacity(&core, &ConsoleCore::logCapacityChanged);
        for (const QString &a : answers) {
            const QByteArray bytes = a.toLatin1();
            core.HandleInventoryAnswer(QByteArrayView(bytes));
            core.HandleStopInventoryAnswer(QByteArrayView(bytes));
            core.HandleLogAnswer(QByteArrayView(bytes));
        }
        QTEST(int(core.UTIL_REC->count()), "recLines");
        QTEST(core.INV_COUNT, "invCount");
        QTEST(core.TAG_COUNT, "tagCount");
        QTEST(int(core.ANT_TEST_TAGS->count()), "tagCount");
        QTEST(int(core.LOG_ALL->count()), "logLines");
        QTEST(int(core.LOG_STR->count()), "logLines");
        QTEST(int(core.LOG_STR_FILTR->count()), "logDistinct");
        QTEST(core.STOP_PENDING, "stopPendingAfter");
        QFETCH(int, logLines);
        QCOMPARE(int(capacity.size()), logLines);
        if (logLines > 0) {
            // time, the log's inventory count in 8 hex digits, tag and signal
            const QString first = core.LOG_ALL->line(0);
            QVERIFY2(first.endsWith(QStringLiteral("    0000000%1     E200A  41").arg(core.LOG_INV_COUNT > 0 ? 1 : 0)),
                     qPrintable(first));
        }
    }

    // At the limit the antenna test stops itself: "EPC_STOP" goes out and repeats every
    // tick until the reader says "STOP_INVENTORY"; then the handshake ends.
    void antennaTestStopHandshakeOnTheWire()
    {
        Bench b;
        sim::PortOptions o;
        o.kind = Kind::Vrx900;
        o.stopsToIgnore = 2;
        o.tagCount = 3;
        o.cyclesPerSecond = 20;
        QVERIFY(b.sim.addPort(1, o));
        QVERIFY(b.core.Detect().found);
        QSignalSpy limit(&b.core, &ConsoleCore::antTestLimitReached);
        QSignalSpy finished(&b.core, &ConsoleCore::stopFinished);
        b.core.AntTestStart(3, QStringLiteral("QELM_EPC_INVENTORY_TIME 20 5 15"));
        QVERIFY(b.pumpUntil([&] { return b.core.STOP_PENDING == 1; }));
        QCOMPARE(b.core.INV_COUNT, 3);
        QCOMPARE(limit.size(), 1);
        QVERIFY(b.core.TimerSTOP->isActive());
        QCOMPARE(b.core.TAG_COUNT, 3);
        // The repeater's ticks, driven by hand: the reader ignores two stops.
        QElapsedTimer t;
        t.start();
        while (b.core.STOP_PENDING == 1 && t.elapsed() < 20000) {
            b.core.TimerSTOPTimer();
            b.pumpUntil([&] { return b.core.STOP_PENDING == 0; }, 150);
        }
        QCOMPARE(b.core.STOP_PENDING, 0);
        b.core.TimerSTOPTimer();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!b.core.TimerSTOP->isActive());
        QVERIFY(b.sim.inventoryStats(1).stopsReceived >= 3);
        QVERIFY(!b.sim.inventoryStats(1).running);
    }

    // Answers reach the handlers through the receive thread's wake-up alone, without a
    // timer or a pump step called by hand; not before the pump is awake (the first second
    // after a detection). A burst of thousands keeps its order.
    void answersWakeThePump()
    {
        Bench b;
        QVERIFY(b.sim.addPort(1, Kind::Wiegand));
        QVERIFY(b.core.Detect().found);
        QCOMPARE(b.core.UTIL_REC->count(), 1);
        b.sim.inject(1, ":00000009 FIRST;");
        QTest::qWait(300);
        QCOMPARE(b.core.UTIL_REC->count(), 1);
        b.core.setPumpAwake(true);
        QTRY_COMPARE_WITH_TIMEOUT(b.core.UTIL_REC->count(), 2, 10000);
        QCOMPARE(b.core.UTIL_REC->line(1), QStringLiteral(":00000009 FIRST;"));
        QByteArray burst;
        const int n = 3000;
        for (int i = 0; i < n; ++i)
            burst += ":" + QByteArray::number(i).rightJustified(8, '0') + " B;";
        b.sim.inject(1, burst);
        QTRY_COMPARE_WITH_TIMEOUT(b.core.UTIL_REC->count(), 2 + n, 60000);
        for (int i = 0; i < n; i += 97)
            QCOMPARE(b.core.UTIL_REC->line(2 + i), QStringLiteral(":%1 B;").arg(i, 8, 10, QLatin1Char('0')));
        QCOMPARE(b.core.UTIL_REC->line(1 + n), QStringLiteral(":%1 B;").arg(n - 1, 8, 10, QLatin1Char('0')));
        // A vanished device is shown without any tick too.
        QSignalSpy status(&b.core, &ConsoleCore::statusTextChanged);
        b.sim.unplug(1);
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 10000);
        QCOMPARE(status.first().first().toString(), QStringLiteral("COM1 disconnected"));
    }

    // An inventory the core started is stopped once before its link goes; none otherwise.
    void stopInventoryOnce()
    {
        Bench b;
        QVERIFY(b.sim.addPort(1, Kind::Vrx900));
        QVERIFY(b.core.Detect().found);
        b.core.StopInventory();
        QVERIFY(!b.sim.wireLog(1).contains("EPC_STOP"));
        b.core.SEND_STRING_COMA(QStringLiteral("QELM_EPC_INVENTORY_TIME 20 5 15"));
        b.core.StopInventory();
        b.core.StopInventory();
        QVERIFY(b.sim.waitForWire(1, "EPC_STOP;", 5000));
        QCOMPARE(b.sim.wireLog(1).count("EPC_STOP;"), 1);
        b.core.CloseLink();
        QVERIFY(!b.core.linked());
    }
};

QTEST_GUILESS_MAIN(TestConsoleCore)
#include "tst_consolecore.moc"
