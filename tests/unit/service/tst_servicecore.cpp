// The service core with no window at all (Qt Core only), against the simulated DSP board over
// a pseudo-terminal: commands go out numbered and checksummed, answers and blocks come back as
// the lines and the block the window shows; a missing port is said without the thread waiting.
#include <ReaderSim.h>
#include <ServiceCore.h>
#include <ServiceFrames.h>
#include "ServiceTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the pump as the window's timer would until cond holds or 10 s pass; collects what the
// ticks brought.
struct Shown {
    QStringList sendLines, recLines;
    int beeps = 0;
    int blocks = 0;
    QString timeText;
};

bool pumpUntil(ServiceCore &core, Shown &shown, const std::function<bool()> &cond)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond() && clock.elapsed() < 10000) {
        const ServiceCore::Pump p = core.PumpStep();
        shown.sendLines += p.sendLines;
        shown.recLines += p.recLines;
        shown.beeps += p.beep ? 1 : 0;
        shown.blocks += p.newBlock ? 1 : 0;
        if (!p.timeText.isEmpty())
            shown.timeText = p.timeText;
        QTest::qWait(2);
    }
    return cond();
}

bool writeChoice(const QTemporaryDir &dir, const QByteArray &port)
{
    QFile f(dir.filePath("SRV.dat"));
    return f.open(QIODevice::WriteOnly) && f.write(port + "\r\n") == port.size() + 2;
}

} // namespace

class TestServiceCore : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("COMPORT_DIR"); }
    void commandsAnswersAndBlock();
    void burstWakesThePumpOneAtATimeInOrder();
    void missingPortSaidWithoutWaiting();
    void choiceFileUnusableSaidFirst();
};

void TestServiceCore::commandsAnswersAndBlock()
{
    sim::Simulator sim;
    QVERIFY(sim.addPort(1, sim::Kind::Dsp));
    qputenv("COMPORT_DIR", sim.dir().toLocal8Bit());
    QTemporaryDir dir;
    QVERIFY(writeChoice(dir, "COM1"));
    ServiceCore core(nullptr, dir.path());
    core.Start();
    QTRY_VERIFY_WITH_TIMEOUT(core.thread()->portOpen(), 5000);
    QCOMPARE(core.StatusText(), QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2"));
    Shown shown;

    // The first frame, byte for byte, and the board's answer to it (a wrong checksum would
    // have been answered "ERR_CRC").
    QCOMPARE(core.SendServiceCommand("VERSION", 1, true, false), QStringLiteral("TxD: :00000000 VERSION      966;"));
    QVERIFY(core.TIME_SEND != QTime(0, 0));
    const QByteArray first = QByteArray::fromHex("013A303030303030303020564552534" "94F4E2020202020203936363B");
    QVERIFY(sim.waitForWire(1, first, 5000));
    QVERIFY(pumpUntil(core, shown, [&] { return shown.recLines.size() == 1; }));
    QCOMPARE(shown.recLines, QStringList{"RxD: :00000000 VERSION DSP-BF533 OK;"});
    QVERIFY2(shown.timeText.startsWith("00:00:0"), qPrintable(shown.timeText));

    // An empty command box uses up a number and sends nothing.
    QCOMPARE(core.SendServiceCommand("DATE", 1, false, true), QString());
    QCOMPARE(core.thread()->NUM_COMMAND, 2);

    // A block: its answer line first, then every word as the board sent it.
    const QByteArray line = srv::BuildCommandLine(2, "GET_DATA 300");
    QCOMPARE(core.SendServiceCommand("GET_DATA 300", 3, false, false), "TxD: " + QString::fromLatin1(line));
    QVERIFY(sim.waitForWire(1, '\x03' + line, 5000));
    QVERIFY(pumpUntil(core, shown, [&] { return shown.blocks == 1; }));
    QCOMPARE(shown.recLines.value(1), QStringLiteral("RxD: :00000002 GET_DATA 300 OK;"));
    const QList<quint16> wave = sim::dspWave(300);
    QCOMPARE(core.lastBlock(), QVector<qint16>(wave.begin(), wave.end()));

    // BEEP on: an answer with REC_ID after its number beeps.
    core.BEEP_ON = 1;
    core.SendServiceCommand("GET_SNGL_UID", 1, false, false);
    QVERIFY(pumpUntil(core, shown, [&] { return shown.recLines.size() == 3; }));
    QCOMPARE(shown.recLines.value(2), QStringLiteral("RxD: :00000003 REC_ID E00442B305010000;"));
    QCOMPARE(shown.beeps, 1);
    QCOMPARE(core.beepCount(), 1);
    QVERIFY(shown.sendLines.isEmpty());
    core.Stop();
}

void TestServiceCore::missingPortSaidWithoutWaiting()
{
    QTemporaryDir ports;
    qputenv("COMPORT_DIR", ports.path().toLocal8Bit());
    QTemporaryDir dir;
    QVERIFY(writeChoice(dir, "COM2"));
    ServiceCore core(nullptr, dir.path());
    QSignalSpy said(&core, &ServiceCore::portNotOpened);
    core.Start();
    // Nobody takes the signal yet (no event is handled here): the thread goes on all the same
    // and takes the command off its queue.
    QCOMPARE(core.SendServiceCommand("VERSION", 1, false, false).left(15), QStringLiteral("TxD: :00000000 "));
    QElapsedTimer clock;
    clock.start();
    while (core.thread()->pendingCommands() > 0 && clock.elapsed() < 10000)
        QThread::msleep(5);
    QCOMPARE(core.thread()->pendingCommands(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(said.count(), 1, 5000);
    QCOMPARE(said.at(0).at(0).toString(), QStringLiteral("COM2: no such port"));
    QCOMPARE(core.StatusText(), QStringLiteral("COM2: baud=115200 parity=N data=8 stop=2"));
    QTest::qWait(200);
    QCOMPARE(said.count(), 1);
    QVERIFY(core.thread()->isRunning());
}

void TestServiceCore::choiceFileUnusableSaidFirst()
{
    QTemporaryDir ports;
    qputenv("COMPORT_DIR", ports.path().toLocal8Bit());
    QTemporaryDir dir;
    ServiceCore core(nullptr, dir.filePath("no/such/folder"));
    QStringList order;
    connect(&core, &ServiceCore::portChoiceUnusable, this, [&] { order << "choice"; });
    connect(&core, &ServiceCore::portNotOpened, this, [&](const QString &detail) { order << detail; });
    core.Start();
    QCOMPARE(order, QStringList{"choice"}); // at once, before the thread says anything
    QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"choice", "COM1: no such port"}), 5000);
}

void TestServiceCore::burstWakesThePumpOneAtATimeInOrder()
{
    // No timer runs here: the thread's wake-up is the only way the pump gets to run.
    MemoryIo io;
    ServiceCore core(new TMyCOMServiceThread(&io, QStringLiteral("COM1")));
    QStringList seen;
    int steps = 0, overfull = 0, blocks = 0;
    QStringList blockKeys;
    connect(&core, &ServiceCore::pumpReady, &core, [&] {
        const ServiceCore::Pump p = core.PumpStep();
        ++steps;
        int answers = 0;
        for (const QString &l : p.recLines) {
            seen << l;
            answers += l.startsWith(QStringLiteral("RxD: ")) ? 1 : 0;
        }
        overfull += answers > 1 ? 1 : 0;
        if (p.newBlock) {
            ++blocks;
            blockKeys << blockKey(core.lastBlock().constData(), static_cast<int>(core.lastBlock().size()));
        }
    });
    core.Start();

    QByteArray stream;
    QStringList expected, expectedBlocks;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray a = ":" + QByteArray::number(i).rightJustified(8, '0') + " ANSWER;";
        stream += "\r\n" + a;
        expected << "RxD: " + QString::fromLatin1(a);
        if (i % 500 == 499) {
            QVector<quint16> w(300);
            for (int k = 0; k < w.size(); ++k)
                w[k] = static_cast<quint16>(i + k);
            stream += blockBytes(w);
            expectedBlocks << blockKey(w);
        }
    }
    // In large pieces, as a driver holding a burst hands it over.
    for (int pos = 0; pos < stream.size(); pos += 16384)
        io.feed(stream.mid(pos, 16384));
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), expected.size(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(blocks, expectedBlocks.size(), 10000);
    QCOMPARE(seen, expected);
    QCOMPARE(blockKeys, expectedBlocks);
    QCOMPARE(overfull, 0);
    // Wake-ups were coalesced while the pump was busy, never more than one step per message
    // and a few more for the blocks' progress.
    QVERIFY2(steps <= expected.size() + 4 * expectedBlocks.size() + 50, qPrintable(QString::number(steps)));
    core.Stop();
}

QTEST_GUILESS_MAIN(TestServiceCore)
#include "tst_servicecore.moc"
