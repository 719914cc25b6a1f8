// Events: manual and automatic reset, waits with a time-out, set from another thread.
#include "Event.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

class TestEvent : public QObject {
    Q_OBJECT
private slots:
    void events()
    {
        plat::Event manual(true, false, QStringLiteral("m"));
        QVERIFY(!manual.wait(1));
        manual.set();
        QVERIFY(manual.wait(1));
        QVERIFY(manual.wait(1)); // stays set until reset
        manual.reset();
        QVERIFY(!manual.wait(1));

        plat::Event automatic(false, false);
        automatic.set();
        QVERIFY(automatic.wait(1));
        QVERIFY(!automatic.wait(1)); // a successful wait consumed it

        // A look without waiting (0, or below as 0) says the state and consumes like a wait.
        for (const int ms : {0, -1}) {
            plat::Event look(false, false);
            QVERIFY(!look.wait(ms));
            look.set();
            QVERIFY(look.wait(ms));
            QVERIFY(!look.wait(ms));
            plat::Event kept(true, true);
            QVERIFY(kept.wait(ms));
            QVERIFY(kept.wait(ms));
        }

        plat::Event wake(true, false);
        std::thread t([&] {
            QThread::msleep(50);
            wake.set();
        });
        QVERIFY(wake.wait(5000));
        t.join();
    }

};

QTEST_GUILESS_MAIN(TestEvent)
#include "tst_event.moc"
