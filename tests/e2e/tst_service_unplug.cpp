// The service tool on a board that is pulled out in the middle of a data block and plugged
// back, and on a board that stops taking bytes; over real pseudo-terminals to the simulator.
#include <Handler.h>
#include <ReaderSim.h>
#include <SERV.h>
#include <ServiceFrames.h>
#include <Widgets.h>
#include <thrd1.h>
#include "ServiceWindowFixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

int countOf(const plat::Memo *m, const QString &line) { return static_cast<int>(m->lines().count(line)); }

bool anyStartsWith(const plat::Memo *m, const QString &prefix)
{
    for (const QString &l : m->lines())
        if (l.startsWith(prefix))
            return true;
    return false;
}

} // namespace

class TestServiceUnplug : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        boxes_.clear();
        oldBox_ = plat::setMessageBox([this](QWidget *, const QString &text, const QString &) { boxes_ << text; });
    }
    void cleanup()
    {
        plat::setMessageBox(oldBox_);
        qunsetenv("COMPORT_DIR");
    }

    // Pulled out while a block is on its way: said once, the same thread goes on, and once
    // the board is back the numbering continues and an answer is shown, not swallowed as
    // block data.
    void unplugMidBlockAndReplug()
    {
        BoardAndWindow b;
        QVERIFY(b.start(1));
        sim::Simulator &sim = b.sim;
        TForm1 &form = *b.form;
        form.SpeedButtonSendAClick();
        QTRY_COMPARE_WITH_TIMEOUT(form.MemoRecViewA->count(), 1, 5000);
        TMyCOMServiceThread *thread = form.COMServiceThread;

        // A header for 100 000 words and the first few: the rest never comes.
        sim.inject(1, QByteArray(">\xa0\x86\x01\x00\x01\x02\x03\x04", 9));
        QTest::qWait(200);
        const QString gone = QStringLiteral("COM1 disconnected");
        const QString back = QStringLiteral("COM1 reconnected");
        QVERIFY(sim.unplug(1));
        QTRY_COMPARE_WITH_TIMEOUT(countOf(form.MemoRecViewA, gone), 1, 5000);
        // The label follows through the thread's queued signal, a moment after the notice.
        QTRY_COMPARE_WITH_TIMEOUT(form.LabelCOM_PORT_STATUS->text(), gone, 5000);
        QTest::qWait(700);
        QCOMPARE(countOf(form.MemoRecViewA, gone), 1);
        QCOMPARE(countOf(form.MemoRecViewA, back), 0);
        // A command while the board is away is not sent, and says so.
        form.SpeedButtonSendAClick();
        QTRY_VERIFY_WITH_TIMEOUT(anyStartsWith(form.MemoSendViewA, QStringLiteral("Not sent (write failed): :00000001 VERSION")),
                                 5000);
        QCOMPARE(form.LabelCOM_PORT_STATUS->text(), gone);

        QVERIFY(sim.replug(1));
        QTRY_COMPARE_WITH_TIMEOUT(countOf(form.MemoRecViewA, back), 1, 10000);
        QCOMPARE(countOf(form.MemoRecViewA, gone), 1);
        QCOMPARE(form.LabelCOM_PORT_STATUS->text(), QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2"));
        QCOMPARE(form.COMServiceThread, thread);
        QVERIFY(thread->isRunning());
        QVERIFY(form.Timer1->isActive()); // the quiet spell leaves the pump switched on

        sim.clearWireLog(1);
        form.SpeedButtonSendAClick();
        QVERIFY(sim.waitForWire(1, QByteArray("\x01:00000002 VERSION"), 5000));
        QTRY_VERIFY_WITH_TIMEOUT(anyStartsWith(form.MemoRecViewA, QStringLiteral("RxD: :00000002 VERSION")), 5000);
        QCOMPARE(form.LabelCOM_PORT_STATUS->text(), QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2"));
        QVERIFY(boxes_.isEmpty());
    }

    // A board that takes no bytes: frames go out until the port's queue is full, then one is
    // reported as not sent; the window keeps running and works again once the board reads.
    void writeThatCannotComplete()
    {
        BoardAndWindow b;
        QVERIFY(b.start(1));
        sim::Simulator &sim = b.sim;
        TForm1 &form = *b.form;
        sim.setReading(1, false);
        form.ComboBoxSendStrA->setEditText(QString(900, QLatin1Char('X')));
        QElapsedTimer t;
        t.start();
        while (!anyStartsWith(form.MemoSendViewA, QStringLiteral("Not sent (write failed): ")) && t.elapsed() < 60000) {
            if (form.COMServiceThread->pendingCommands() < 4)
                form.SpeedButtonSendAClick();
            QTest::qWait(5);
        }
        QVERIFY(anyStartsWith(form.MemoSendViewA, QStringLiteral("Not sent (write failed): ")));
        QVERIFY(form.COMServiceThread->isRunning());

        sim.setReading(1, true);
        form.ComboBoxSendStrA->setEditText(QStringLiteral("VERSION"));
        QTest::qWait(500);
        const int number = form.COMServiceThread->NUM_COMMAND;
        form.SpeedButtonSendAClick();
        QTRY_VERIFY_WITH_TIMEOUT(
            anyStartsWith(form.MemoRecViewA, QStringLiteral("RxD: :%1 VERSION").arg(number, 8, 10, QLatin1Char('0'))),
            10000);
        QVERIFY(boxes_.isEmpty());
    }

private:
    QStringList boxes_;
    plat::MessageBoxFn oldBox_;
};

QTEST_MAIN(TestServiceUnplug)
#include "tst_service_unplug.moc"
