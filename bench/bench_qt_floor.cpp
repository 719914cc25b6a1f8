// What a Qt program that does nothing costs on this machine, as the floor under the tools'
// figures: an event loop with a shown label, a clock ticking once a second, and a thread that
// wakes the window 200 times a second with nothing to do (an answer's hand-over, without the
// answer). Run it under the platform to measure (QT_QPA_PLATFORM=xcb DISPLAY=:N).
//   bench_qt_floor [--seconds 30]
#include "BenchProc.h"

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {

// Runs the event loop for seconds and prints what the process and its GUI thread used.
void measure(const char *what, int seconds)
{
    const double p0 = bench::processCpuSeconds(), t0 = bench::threadCpuSeconds();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    qApp->exec();
    const double p = bench::processCpuSeconds() - p0, t = bench::threadCpuSeconds() - t0;
    std::printf("%-58s %6.3f %% of a core (GUI thread %6.3f %%)\n", what, 100 * p / seconds, 100 * t / seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--seconds")
            seconds = std::max(1, atoi(argv[i + 1]));
    QLabel label(QStringLiteral("00:00:00"));
    label.resize(200, 30);
    label.show();
    QTimer::singleShot(2000, &app, &QCoreApplication::quit); // shown and settled
    app.exec();

    measure("event loop, a shown label, nothing else", seconds);

    QTimer clock;
    clock.setTimerType(Qt::PreciseTimer);
    clock.setInterval(1000);
    QObject::connect(&clock, &QTimer::timeout, &label, [] {});
    clock.start();
    measure("a timer ticking once a second, doing nothing", seconds);

    QObject::disconnect(&clock, nullptr, &label, nullptr);
    QObject::connect(&clock, &QTimer::timeout, &label, [&] { label.setText(QTime::currentTime().toString()); });
    measure("a clock: once a second a shown label's text", seconds);
    clock.stop();

    std::atomic<bool> stop{false};
    QThread *waker = QThread::create([&] {
        while (!stop) {
            QThread::usleep(5000);
            QMetaObject::invokeMethod(&label, [] {}, Qt::QueuedConnection);
        }
    });
    waker->start();
    measure("a thread waking the window 200 times a second, no work", seconds);
    stop = true;
    waker->wait();
    delete waker;
    return 0;
}
