// The service tool's busiest steady exchange: "TIMER" on, the command going out every 200 ms
// and the DSP board (readersim in its own process) answering each, for a run of N seconds.
// Reports the window's CPU share and its memory over the run.
//   bench_veldor_rate --readersim PATH [--seconds N] [--warmup N]
#include "BenchProc.h"
#include "SERV.h"
#include "Widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Runs the service window against a separate readersim process that plays the DSP board on COM1,
// turns on "TIMER" so the command goes out repeatedly, and measures the steady exchange for a set
// number of seconds. A sampler every 5 s ignores the warm-up, takes CPU, wall time and
// received-line baselines at its first later tick, and records resident memory per minute of run
// time. A single-shot timer at the end turns these into CPU share and answers per second, then
// quits the event loop so the figures can be printed.
int main(int argc, char **argv)
{
    // Defaults to the offscreen platform so the run needs no display, but a platform already
    // chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 120;
    int warmup = 10;
    QString readersim;
    // The bound i + 1 < argc means a flag given as the last argument, with no value after it, is
    // ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--warmup") == 0)
            warmup = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--readersim") == 0)
            readersim = QString::fromLocal8Bit(argv[++i]);
    }
    if (readersim.isEmpty()) {
        std::fprintf(stderr, "usage: bench_veldor_rate --readersim PATH [--seconds N] [--warmup N]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir simDir, choiceDir;
    QProcess sim;
    sim.setProgram(readersim);
    sim.setArguments({QStringLiteral("--dir"), simDir.path(), QStringLiteral("--port"), QStringLiteral("COM1=dsp")});
    sim.start();
    // The simulator must print a line starting with "READY" within 10 s, or the run ends with exit
    // code 1.
    if (!sim.waitForReadyRead(10000) || !sim.readLine().startsWith("READY")) {
        std::fprintf(stderr, "readersim did not start\n");
        return 1;
    }
    qputenv("COMPORT_DIR", simDir.path().toLocal8Bit());
    // The window is given choiceDir as its settings folder, and this file names the port it should
    // open.
    QFile choice(choiceDir.filePath(QStringLiteral("SRV.dat")));
    if (!choice.open(QIODevice::WriteOnly) || choice.write("COM1\r\n") != 6)
        return 1;
    choice.close();

    TForm1 form(nullptr, nullptr, choiceDir.path());
    form.show();
    QElapsedTimer clock;
    clock.start();
    form.sbTIMER->click();

    QList<double> minutes, rss;
    double cpuAtWarm = -1;
    qint64 wallAtWarm = 0, answersAtWarm = 0;
    QTimer sampler;
    sampler.setInterval(5000);
    // Ticks before the warm-up has passed are skipped. With warmup 10, ticks at 5 s and 10 s land
    // at or just past 10 s, and the first tick past it fixes the baselines.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double t = clock.elapsed() / 1000.0;
        if (t < warmup)
            return;
        if (cpuAtWarm < 0) {
            cpuAtWarm = bench::cpuSeconds();
            wallAtWarm = clock.elapsed();
            answersAtWarm = form.MemoRecViewA->lineCount();
        }
        minutes << t / 60.0;
        rss << bench::rssMb();
    });
    sampler.start();
    double share = 0;
    double answersPerSecond = 0;
    // If no sampler tick passed the warm-up before this fires, the baselines are still -1 and 0.
    QTimer::singleShot(seconds * 1000, [&] {
        const double wall = (clock.elapsed() - wallAtWarm) / 1000.0;
        share = (bench::cpuSeconds() - cpuAtWarm) / wall;
        answersPerSecond = double(form.MemoRecViewA->lineCount() - answersAtWarm) / wall;
        QApplication::quit();
    });
    QApplication::exec();
    std::printf("duration_s            %d\n", seconds);
    std::printf("commands_sent         %lld\n", static_cast<long long>(form.MemoSendViewA->lineCount()));
    std::printf("answers_per_second    %.1f\n", answersPerSecond);
    std::printf("veldor_cpu_percent    %.2f\n", share * 100.0);
    // value(0) gives 0 when no sample was taken.
    std::printf("rss_first_mb          %.1f\n", rss.value(0));
    std::printf("rss_last_mb           %.1f\n", rss.isEmpty() ? 0.0 : rss.last());
    std::printf("rss_slope_mb_per_min  %.3f\n", bench::slope(minutes, rss));
    std::fflush(stdout);
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
