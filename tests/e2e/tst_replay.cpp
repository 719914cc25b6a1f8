// A capture played back by readersim --replay: the console, against the replay, detects the same
// reader on the same COM name and sees the same answers (a command's, an inventory's) and the
// same unplug; damaged files are refused with the reason and the offset.
#include "CaptureWriter.h"
#include "ConsoleFixture.h"

#include <QProcess>
#include <QTemporaryDir>

using sim::Kind;

namespace {

QString readersimBin() { return qEnvironmentVariable("READERSIM_BIN"); }

bool termContains(TFormPLUV &f, const QString &needle)
{
    for (const QString &l : f.MemoTERMINAL->lines())
        if (l.contains(needle))
            return true;
    return false;
}

// What a run shows: the receive list, and the terminal's port notices.
struct Seen {
    QStringList rec;
    QStringList notices;
    int recAtStop = 0;
};

// Pumps the window until pred holds (no event loop: only the pump's tick runs).
bool pumpUntil(TFormPLUV &f, const std::function<bool()> &pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        plat::guarded([&] { f.TimerMAINTimer(); });
        if (pred())
            return true;
        QThread::msleep(5);
    }
    return pred();
}

// Detection, VERSION sent, an inventory started and stopped, then the reader's cable pulled and
// put back (by unplug, when given: the recording; the replay does it by itself). recAtStop: the
// receive list's length to wait for before the stop (the replay waits for the recorded one).
void drive(TFormPLUV &f, Seen *seen, int recAtStop, const std::function<void(bool plug)> &unplug)
{
    f.BitBtnUTIL_FIND_COM->click();
    QCOMPARE(f.cbCOMPORT->currentText(), QStringLiteral("COM3"));
    f.BitBtnUTIL_SEND_COMMAND->click();
    QVERIFY(pumpUntil(f, [&] {
        return f.MemoUTIL_REC->count() >= 2 && f.MemoUTIL_REC->lines().last().contains(QStringLiteral("VRX900-15"));
    }));
    f.BitBtnEPC_INVENTORY_TIME->click();
    if (recAtStop) {
        // One answer at a time up to the recorded length: a tick takes every answer that is
        // ready, and one more listed before the stop would be one the recording did not list.
        QElapsedTimer t;
        t.start();
        while (f.MemoUTIL_REC->count() < recAtStop && t.elapsed() < 20000)
            plat::guarded([&] { f.Core->PumpAnswer(5); });
        QCOMPARE(f.MemoUTIL_REC->count(), recAtStop);
    } else {
        QVERIFY(pumpUntil(f, [&] { return f.MemoUTIL_REC->lines().filter(QStringLiteral(" INV ")).size() >= 3; }));
    }
    seen->recAtStop = f.MemoUTIL_REC->count();
    f.BitBtnQELM_INVENTORY_STOP->click();
    QElapsedTimer t;
    t.start();
    // The stop's tick as its timer runs it, through the handler wrapper. Each tick waits long
    // enough for the answer on a loaded machine: a tick that repeats the stop before the answer
    // came would write a line the other run did not, and the replay would pair it otherwise.
    while (f.Core->STOP_PENDING == 1 && t.elapsed() < 20000) {
        plat::guarded([&] { f.TimerSTOPTimer(); });
        pumpUntil(f, [&] { return f.Core->STOP_PENDING == 0; }, 2000);
    }
    QCOMPARE(f.Core->STOP_PENDING, 0);
    // Answers still on their way after the stop are shown too.
    pumpUntil(f, [] { return false; }, 500);
    if (unplug)
        unplug(false);
    QVERIFY(pumpUntil(f, [&] { return termContains(f, QStringLiteral("COM3 disconnected")); }));
    if (unplug)
        unplug(true);
    QVERIFY(pumpUntil(f, [&] { return termContains(f, QStringLiteral("COM3 reconnected")); }));
    seen->rec = f.MemoUTIL_REC->lines();
    for (const QString &l : f.MemoTERMINAL->lines())
        if (l.contains(QStringLiteral("connected")))
            seen->notices << l;
}

} // namespace

class TestReplay : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        if (readersimBin().isEmpty())
            QSKIP("READERSIM_BIN not set");
    }

    void replayReproducesTheRun()
    {
        const QString path = dir.filePath(QStringLiteral("bench.pcapng"));
        Seen recorded;
        {
            ConsoleBench b;
            b.addPort(1, Kind::Silent);
            sim::PortOptions o;
            o.kind = Kind::Vrx900;
            o.cyclesPerSecond = 20;
            o.tagCount = 3;
            b.addPort(3, o);
            QString err;
            QVERIFY2(plat::startCapture(path, &err), qPrintable(err));
            TFormPLUV &f = b.open();
            drive(f, &recorded, 0, [&](bool plug) { QVERIFY(plug ? b.sim.replug(3) : b.sim.unplug(3)); });
            b.form.reset();
            plat::stopCapture();
            QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join('\n')));
        }
        QVERIFY(recorded.rec.filter(QStringLiteral(" INV ")).size() >= 3);

        QTemporaryDir ports;
        QProcess sim;
        sim.start(readersimBin(), {QStringLiteral("--replay"), path, QStringLiteral("--dir"), ports.path()});
        QVERIFY(sim.waitForReadyRead(20000));
        QVERIFY(sim.readLine().startsWith("READY "));
        QVERIFY(QFileInfo::exists(ports.filePath(QStringLiteral("COM1"))));
        QVERIFY(QFileInfo::exists(ports.filePath(QStringLiteral("COM3"))));
        QVERIFY(!QFileInfo::exists(ports.filePath(QStringLiteral("COM2"))));
        Seen replayed;
        {
            qputenv("COMPORT_DIR", ports.path().toLocal8Bit());
            QStringList errors;
            const plat::ErrorBoxFn old = plat::setErrorBox([&](const QString &m) { errors << m; });
            auto f = std::make_unique<TFormPLUV>();
            drive(*f, &replayed, recorded.recAtStop, {});
            f.reset();
            plat::setErrorBox(old);
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        }
        sim.terminate();
        QVERIFY(sim.waitForFinished(20000));
        // Every line the console wrote had its recorded one.
        QCOMPARE(sim.readAllStandardError(), QByteArray());
        if (qEnvironmentVariableIsSet("SHOWREC") || replayed.rec != recorded.rec)
            qWarning().noquote() << "recorded:\n" + recorded.rec.join('\n') + "\nreplayed:\n" + replayed.rec.join('\n');
        QCOMPARE(replayed.rec, recorded.rec);
        QCOMPARE(replayed.notices, recorded.notices);
    }

    // Not a capture, or a damaged one: refused with the reason and where reading stopped; a
    // capture cut inside its last block plays what came before.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("plays");
        QByteArray good;
        {
            plat::CaptureWriter w;
            QString err;
            const QString p = dir.filePath(QStringLiteral("small.pcapng"));
            QVERIFY(w.start(p, QStringLiteral("test"), &err));
            w.record(QStringLiteral("COM2"), QStringLiteral("/dev/pts/1"), plat::CaptureEvent::Written,
                     reinterpret_cast<const uint8_t *>("\x01:00000001 VERSION;"), 20, {});
            w.record(QStringLiteral("COM2"), QStringLiteral("/dev/pts/1"), plat::CaptureEvent::Read,
                     reinterpret_cast<const uint8_t *>(":00000001 VERSION WG;"), 21, {});
            w.stop();
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadOnly));
            good = f.readAll();
        }
        QTest::newRow("text file") << QByteArray("COM3 VERSION\n") << QByteArray("not a pcapng capture at offset 0")
                                   << false;
        QByteArray bad = good;
        bad[bad.size() - 4] = 0x7F;
        QTest::newRow("lengths differ") << bad << QByteArray("block lengths differ at offset ") << false;
        QTest::newRow("cut last block") << good.left(good.size() - 3)
                                        << QByteArray("the file ends inside a block at offset ") << true;
    }
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, message);
        QFETCH(bool, plays);
        const QString path = dir.filePath(QStringLiteral("refused.pcapng"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QTemporaryDir ports;
        QProcess sim;
        sim.start(readersimBin(), {QStringLiteral("--replay"), path, QStringLiteral("--dir"), ports.path(),
                                   QStringLiteral("--until-stdin-eof")});
        QVERIFY(sim.waitForStarted(10000));
        if (plays) {
            QVERIFY(sim.waitForReadyRead(20000));
            QVERIFY(sim.readLine().startsWith("READY "));
            QVERIFY(QFileInfo::exists(ports.filePath(QStringLiteral("COM2"))));
            sim.closeWriteChannel();
        }
        QVERIFY(sim.waitForFinished(20000));
        QCOMPARE(sim.exitCode(), plays ? 0 : 1);
        const QByteArray err = sim.readAllStandardError();
        QVERIFY2(err.startsWith("readersim: " + QFile::encodeName(path) + ": " + message), err.constData());
    }
};

QTEST_MAIN(TestReplay)
#include "tst_replay.moc"
