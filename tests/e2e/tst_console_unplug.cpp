// The console on a bench that misbehaves: a reader pulled out and plugged back, a reader that
// stops taking bytes, ports that refuse their settings or deny access, and a reader left
// streaming when the link is let go. All over real pseudo-terminals to the simulator.
#include "ConsoleFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using sim::Kind;

namespace {

const QString kDef = QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2");

int countOf(const QStringList &lines, const QString &line) { return static_cast<int>(lines.count(line)); }

// The send-list number of a line "01:0000000n TEXT;".
int numberOf(const QString &sendLine) { return sendLine.mid(3, 8).toInt(); }

// Opens files as an unprivileged user on this thread only (root passes every permission
// check otherwise); a no-op when the tests do not run as root.
struct AsNobody {
    bool active = false;
    AsNobody()
    {
        if (::geteuid() == 0) {
            ::setfsuid(65534);
            active = true;
        }
    }
    ~AsNobody()
    {
        if (active)
            ::setfsuid(0);
    }
};

} // namespace

class TestConsoleUnplug : public QObject {
    Q_OBJECT
private slots:
    // Pulled out in the middle of an inventory, plugged back: said once each way, the same
    // thread goes on, lists are kept, numbering continues and a SEND gets its answer.
    void unplugMidInventoryAndReplug()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        f.BitBtnEPC_INVENTORY_TIME->click();
        QVERIFY(b.pumpUntil([&] { return b.recContains(QStringLiteral(" INV ")); }));
        TCOM_A *thread = f.portObject()->COM;
        const QString gone = QStringLiteral("!! COM1 disconnected");
        const QString back = QStringLiteral("!! COM1 reconnected");

        QVERIFY(b.sim.unplug(1));
        QVERIFY(b.pumpUntil([&] { return f.MemoTERMINAL->lines().contains(gone); }));
        QCOMPARE(f.LabelCOM_PORT_STATUS->text(), QStringLiteral("COM1 disconnected"));
        const int recBefore = f.MemoUTIL_REC->count();
        b.pumpUntil([&] { return false; }, 700); // several reopen attempts while the link is absent
        QCOMPARE(countOf(f.MemoTERMINAL->lines(), gone), 1);
        QVERIFY(!f.MemoTERMINAL->lines().contains(back));
        QVERIFY(thread->isRunning());

        QVERIFY(b.sim.replug(1));
        QVERIFY(b.pumpUntil([&] { return f.MemoTERMINAL->lines().contains(back); }, 10000));
        QCOMPARE(countOf(f.MemoTERMINAL->lines(), gone), 1);
        QCOMPARE(countOf(f.MemoTERMINAL->lines(), back), 1);
        QCOMPARE(f.LabelCOM_PORT_STATUS->text(), kDef);
        QCOMPARE(f.portObject()->COM, thread);
        QVERIFY(f.MemoUTIL_REC->count() >= recBefore);
        QVERIFY(f.MemoUTIL_REC->line(0).startsWith(QStringLiteral("VRX900-15 found ")));

        // The next line carries the next number and its answer is listed: the reopened port
        // has the reader's line settings (the simulator ignores a line set otherwise).
        const int last = numberOf(b.lastSent());
        f.BitBtnUTIL_SEND_COMMAND->click();
        QCOMPARE(b.errors, QStringList());
        QCOMPARE(numberOf(b.lastSent()), last + 1);
        const QString answer = QStringLiteral(":%1 VERSION VRX900-15").arg(IntToStrZ8(last + 1));
        QVERIFY(b.pumpUntil([&] { return b.recContains(answer); }));
    }

    // Pulled out and never back: the window closes cleanly, the port's thread ends.
    void unplugThenClose()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx433);
        QVERIFY(b.sim.unplug(1));
        QVERIFY(b.pumpUntil([&] { return f.MemoTERMINAL->lines().contains(QStringLiteral("!! COM1 disconnected")); }));
        f.close();
        QVERIFY(!f.portObject());
        QCOMPARE(b.errors, QStringList());
    }

    // A reader that stops taking bytes: lines are written until the port's queue is full,
    // then a SEND reports that its line was not sent, and the window goes on.
    void writeThatCannotComplete()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        b.sim.setReading(1, false);
        f.ComboBoxUTIL_COMMAND->setEditText(QString(980, QLatin1Char('X')));
        int clicks = 0;
        while (b.errors.isEmpty() && clicks < 2000) {
            f.BitBtnUTIL_SEND_COMMAND->click();
            ++clicks;
        }
        QVERIFY2(clicks > 1, "the first line should fit the empty queue");
        QCOMPARE(b.errors.size(), 1);
        const QString &e = b.errors.first();
        QVERIFY2(e == QStringLiteral("COM1: write timed out; the line was not sent")
                     || QRegularExpression(QStringLiteral("^COM1: write timed out; only \\d+ of the line's 992 bytes were sent$"))
                            .match(e)
                            .hasMatch(),
                 qPrintable(e));
        // The echo and the number are there as for every line.
        QCOMPARE(f.MemoUTIL_SEND->count(), clicks);
        QCOMPARE(numberOf(b.lastSent()), clicks + 1);

        // The reader takes bytes again: the next line goes out and is answered.
        b.sim.setReading(1, true);
        b.errors.clear();
        f.ComboBoxUTIL_COMMAND->setEditText(QStringLiteral("VERSION"));
        b.pumpUntil([&] { return false; }, 500);
        f.BitBtnUTIL_SEND_COMMAND->click();
        QCOMPARE(b.errors, QStringList());
        QVERIFY(b.pumpUntil([&] { return b.recContains(QStringLiteral(":%1 VERSION").arg(IntToStrZ8(clicks + 2))); }));
    }

    // Closing while the reader streams and takes no bytes: the stop cannot go out, which is
    // said, and the window closes all the same.
    void closeWithStuckLink()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        f.BitBtnEPC_INVENTORY_TIME->click();
        b.sim.setReading(1, false);
        // Long lines, then short ones, until not even a short line fits.
        for (const int length : {980, 1}) {
            f.ComboBoxUTIL_COMMAND->setEditText(QString(length, QLatin1Char('X')));
            b.errors.clear();
            for (int i = 0; i < 2000 && b.errors.isEmpty(); ++i)
                f.BitBtnUTIL_SEND_COMMAND->click();
            QCOMPARE(b.errors.size(), 1);
        }
        const int sent = f.MemoUTIL_SEND->count();
        f.close();
        QVERIFY(!f.portObject());
        QCOMPARE(f.MemoUTIL_SEND->count(), sent + 1);
        QVERIFY(f.MemoUTIL_SEND->lines().last().endsWith(QStringLiteral(" EPC_STOP;")));
        QCOMPARE(b.errors.size(), 2);
        QVERIFY2(b.errors.last().startsWith(QStringLiteral("COM1: write timed out;")), qPrintable(b.errors.last()));
        // The port is free for the next program.
        plat::SerialPort again;
        QVERIFY(again.open(QStringLiteral("COM1")));
    }

    // Detection past a port that refuses its line settings and one the user may not open:
    // each is said in the terminal once and the run goes on to the reader.
    void detectionPastOddPorts()
    {
        ConsoleBench b;
        b.addPort(2, Kind::Silent);
        b.addPort(3, Kind::Vrx900);
        // COM1: a node that opens but is no terminal, so no line setting applies.
        QTemporaryFile notATty;
        QVERIFY(notATty.open());
        const QDir dir(b.sim.dir());
        QVERIFY(QFile::link(notATty.fileName(), dir.filePath(QStringLiteral("COM1"))));
        // COM2: a device the user may not open.
        const QString denied = b.sim.devicePath(2);
        QVERIFY(::chmod(QFile::encodeName(denied).constData(), 0) == 0);
        ::chmod(QFile::encodeName(b.sim.devicePath(3)).constData(), 0666);
        ::chmod(QFile::encodeName(notATty.fileName()).constData(), 0666);
        ::chmod(QFile::encodeName(b.sim.dir()).constData(), 0755);

        TFormPLUV &f = b.open();
        {
            AsNobody user;
            f.BitBtnUTIL_FIND_COM->click();
        }
        QCOMPARE(b.errors, QStringList());
        QCOMPARE(f.MemoUTIL_REC->lines(), QStringList{QStringLiteral("VRX900-15 found COM3: baud=115200 parity=N data=8 stop=2")});

        QStringList notes;
        for (const QString &l : f.MemoTERMINAL->lines())
            if (l.startsWith(QStringLiteral("!! ")))
                notes << l;
        QCOMPARE(notes.size(), 2);
        QVERIFY2(notes.at(0).startsWith(QStringLiteral("!! COM1 skipped: ")) && notes.at(0).contains(QStringLiteral("cannot apply")),
                 qPrintable(notes.at(0)));
        QVERIFY2(notes.at(1).startsWith(QStringLiteral("!! COM2: ") + dir.filePath(QStringLiteral("COM2")))
                     && notes.at(1).contains(QStringLiteral("\"dialout\" group")),
                 qPrintable(notes.at(1)));
        // Nothing was written to either: the probes of COM3 are the only lines besides COM2's none.
        QCOMPARE(b.sim.wireLog(2), QByteArray());

        // A second run says the refusal again, once: it is once per run.
        {
            AsNobody user;
            f.BitBtnUTIL_FIND_COM->click();
        }
        int dialout = 0;
        for (const QString &l : f.MemoTERMINAL->lines())
            dialout += l.contains(QStringLiteral("\"dialout\" group")) ? 1 : 0;
        QCOMPARE(dialout, 2);
    }

    // A reader this console set streaming is told "EPC_STOP", numbered and echoed, on the open
    // link before the link is let go: when the window closes or a new detection begins. Nothing
    // is sent when no inventory runs.
    void stopBeforeRelease_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<bool>("byClose");
        QTest::addColumn<bool>("expectStop");
        QTest::newRow("streaming, close") << true << false << true << true;
        QTest::newRow("streaming, detect") << true << false << false << true;
        QTest::newRow("stopped, close") << true << true << true << false;
        QTest::newRow("stopped, detect") << true << true << false << false;
        QTest::newRow("never started, close") << false << false << true << false;
        QTest::newRow("never started, detect") << false << false << false << false;
    }
    void stopBeforeRelease()
    {
        QFETCH(bool, start);
        QFETCH(bool, stopFirst);
        QFETCH(bool, byClose);
        QFETCH(bool, expectStop);
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        if (start) {
            f.BitBtnEPC_INVENTORY_TIME->click();
            QVERIFY(b.pumpUntil([&] { return b.recContains(QStringLiteral(" INV ")); }));
        }
        if (stopFirst) {
            f.BitBtnQELM_INVENTORY_STOP->click();
            QVERIFY(b.pumpUntil([&] { return b.form->Core->STOP_PENDING == 0; }));
        }
        const int next = f.portObject()->NUM_COMMAND + 1;
        const int stopsBefore = f.MemoTERMINAL->lines().filter(QStringLiteral(" 45 50 43 5F 53 54 4F 50 3B")).size();
        b.sim.clearWireLog(1);
        if (byClose)
            f.close();
        else
            f.BitBtnUTIL_FIND_COM->click();
        QCOMPARE(b.errors, QStringList());
        const QByteArray stopLine = "\x01:" + IntToStrZ8(next).toLatin1() + " EPC_STOP;";
        // Bytes written before the release may reach the simulator's log a moment later.
        b.sim.waitForWire(1, stopLine, expectStop ? 5000 : 300);
        const QByteArray wire = b.sim.wireLog(1);
        if (expectStop) {
            QVERIFY2(wire.startsWith(stopLine), wire.left(80).constData());
            QCOMPARE(wire.count("EPC_STOP"), 1);
            QCOMPARE(f.MemoTERMINAL->lines().filter(QStringLiteral(" 45 50 43 5F 53 54 4F 50 3B")).size(), stopsBefore + 1);
        } else {
            QVERIFY2(!wire.contains("EPC_STOP"), wire.left(80).constData());
        }
        if (!byClose) {
            // The reader fell quiet and is found again on its port, numbering going on.
            QCOMPARE(f.MemoUTIL_REC->lines(), QStringList{QStringLiteral("VRX900-15 found ") + kDef});
            QVERIFY(wire.contains("\x01:" + IntToStrZ8(next + (expectStop ? 1 : 0)).toLatin1() + " VERSION;"));
        }
    }
};

QTEST_MAIN(TestConsoleUnplug)
#include "tst_console_unplug.moc"
