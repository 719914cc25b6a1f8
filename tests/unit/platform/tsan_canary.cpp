// Built only with ThreadSanitizer and expected to fail: a thread shaped like the receive
// threads (a QThread subclass looping in run()) and the GUI thread's timer handler touch one
// field with no lock. If the checker stays quiet here, the suppressions hide races in the
// project's own threads and the thread tests prove nothing.
#include <Handler.h>

#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>

namespace {

class CanaryThread : public QThread {
public:
    int turns = 0; // unguarded on purpose
    std::atomic<bool> quit{false};

protected:
    void run() override
    {
        while (!quit.load()) {
            ++turns;
            msleep(1);
        }
    }
};

} // namespace

class TsanCanary : public QObject {
    Q_OBJECT
private slots:
    void unguardedFieldIsReported();
};

void TsanCanary::unguardedFieldIsReported()
{
    CanaryThread t;
    t.start();
    QTimer timer;
    timer.setObjectName(QStringLiteral("TimerCANARY"));
    timer.setInterval(5);
    int seen = 0;
    plat::connectHandler(&timer, &QTimer::timeout, this, [&] {
        t.turns = 0;
        ++seen;
    });
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(seen >= 20, 20000);
    timer.stop();
    t.quit = true;
    t.wait();
}

QTEST_GUILESS_MAIN(TsanCanary)
#include "tsan_canary.moc"
