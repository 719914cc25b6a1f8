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
