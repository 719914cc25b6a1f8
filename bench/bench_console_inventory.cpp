// A 900 MHz reader floods inventory answers at the line rate against the real console window
// (its timers and event loop running). Reports answers sent, answers reaching the receive
// list, answers lost, the worst latency from the wire to the list, the console's CPU share
// and its memory over time.
//   bench_console_inventory [--seconds N] [--tags N] [--warmup N] [--readersim PATH]
// With --readersim the simulator runs as its own process (as a user runs it) and the process
// measured holds only the console; without it, the simulator runs in this process and every
// answer is compared byte for byte with the wire.
#include "BenchProc.h"
#include "ReaderSim.h"
#include "Unit_main_qelm18.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using bench::cpuSeconds;
using bench::rssMb;
using bench::slope;

// With BENCH_VERBOSE, every event that holds the GUI thread over 15 ms is named (what froze it).
class SlowEventApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *o, QEvent *e) override
    {
        static const bool verbose = qEnvironmentVariableIsSet("BENCH_VERBOSE");
        if (!verbose)
            return QApplication::notify(o, e);
        QElapsedTimer t;
        t.start();
        const int type = e->type();
        const bool r = QApplication::notify(o, e);
        if (t.elapsed() > 15)
            std::fprintf(stderr, "slow event %d to %s %s: %lld ms\n", type, o->metaObject()->className(),
                         qPrintable(o->objectName()), static_cast<long long>(t.elapsed()));
        return r;
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 60;
    int tags = 20;
    int warmup = 10;
    QString readersim;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--tags") == 0)
            tags = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--warmup") == 0)
            warmup = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--readersim") == 0)
            readersim = QString::fromLocal8Bit(argv[++i]);
    }
    SlowEventApp app(argc, argv);
    const bool external = !readersim.isEmpty();

    sim::Simulator simulator;
    QProcess simProcess;
    QTemporaryDir simDir;
    if (external) {
        simProcess.setProgram(readersim);
        simProcess.setArguments({QStringLiteral("--dir"), simDir.path(), QStringLiteral("--port"),
                                 QStringLiteral("COM1=vrx900"), QStringLiteral("--flood"), QStringLiteral("--tags"),
                                 QString::number(tags)});
        simProcess.start();
        if (!simProcess.waitForReadyRead(10000) || !simProcess.readLine().startsWith("READY")) {
            std::fprintf(stderr, "readersim did not start\n");
            return 1;
        }
        qputenv("COMPORT_DIR", simDir.path().toLocal8Bit());
    } else {
        sim::PortOptions o;
        o.kind = sim::Kind::Vrx900;
        o.flood = true;
        o.tagCount = tags;
        simulator.addPort(1, o);
        qputenv("COMPORT_DIR", simulator.dir().toLocal8Bit());
    }

    TFormPLUV form;
    form.show();
    form.BF_START();
    if (!form.portObject()) {
        std::fprintf(stderr, "reader not found\n");
        return 1;
    }

    // Frames as the simulator writes them, with the time their last byte went out.
    QElapsedTimer clock;
    clock.start();
    std::mutex m;
    QList<QByteArray> wireFrames;
    QList<qint64> wireTimes;
    QByteArray partial;
    bool collecting = false;
    simulator.setWireTap([&](int, bool fromProgram, const QByteArray &bytes) {
        if (fromProgram)
            return;
        const qint64 now = clock.elapsed();
        std::lock_guard<std::mutex> lk(m);
        for (char c : bytes) {
            if (c == ':') {
                partial = ":";
                collecting = true;
            } else if (collecting && static_cast<unsigned char>(c) < 0x10) {
                collecting = false;
            } else if (collecting) {
                partial += c;
                if (c == ';') {
                    wireFrames << partial;
                    wireTimes << now;
                    collecting = false;
                }
            }
        }
    });

    // Every line the receive list gets after the start command, with its arrival time.
    const int firstLine = form.MemoUTIL_REC->count();
    QList<qint64> listTimes;
    // Only where latencies are taken: the times would otherwise show as memory growth.
    if (!external)
        QObject::connect(form.MemoUTIL_REC, &plat::Memo::linesAppended, &form,
                         [&] { listTimes << clock.elapsed(); });

    // The GUI thread's longest gap between two 1 ms probe ticks: how long the window froze.
    qint64 lastProbe = 0, worstGap = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastProbe) {
            worstGap = std::max(worstGap, now - lastProbe);
            if (now - lastProbe > 20 && qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::fprintf(stderr, "t=%lldms gui gap %lld ms\n", static_cast<long long>(now),
                             static_cast<long long>(now - lastProbe));
        }
        lastProbe = now;
    });
    // A 1 ms probe would itself cost CPU: only where no CPU share is taken.
    if (!external)
        probe.start();

    // CPU and memory every 10 s; the share and the slope are taken after the warm-up.
    QList<double> sampleMin, sampleRss;
    double cpuAtWarm = -1;
    qint64 wallAtWarm = 0, linesAtWarm = 0;
    double cpuShare = 0;
    qint64 linesAtEnd = 0, wallAtEnd = 0;
    QTimer sampler;
    sampler.setInterval(10000);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double t = clock.elapsed() / 1000.0;
        if (t < warmup + 1)
            return;
        if (cpuAtWarm < 0) {
            cpuAtWarm = cpuSeconds();
            wallAtWarm = clock.elapsed();
            linesAtWarm = form.MemoUTIL_REC->lineCount();
        }
        sampleMin << t / 60.0;
        sampleRss << rssMb();
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::fprintf(stderr, "t=%.0fs rss=%.1f MB lines=%lld\n", t, sampleRss.last(),
                         static_cast<long long>(form.MemoUTIL_REC->lineCount()));
    });
    sampler.start();

    QTimer progress;
    progress.setInterval(1000);
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (!qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            return;
        std::lock_guard<std::mutex> lk(m);
        std::fprintf(stderr, "t=%llds wire=%lld list=%lld\n", static_cast<long long>(clock.elapsed() / 1000),
                     static_cast<long long>(wireFrames.size()), static_cast<long long>(listTimes.size()));
    });
    progress.start();
    const qint64 startAt = clock.elapsed();
    form.BitBtnEPC_INVENTORY_TIME->click();
    qint64 sentAtEnd = 0;
    QTimer::singleShot(seconds * 1000, [&] {
        if (cpuAtWarm >= 0)
            cpuShare = (cpuSeconds() - cpuAtWarm) / ((clock.elapsed() - wallAtWarm) / 1000.0);
        linesAtEnd = form.MemoUTIL_REC->lineCount();
        wallAtEnd = clock.elapsed();
        sampler.stop();
        std::lock_guard<std::mutex> lk(m);
        sentAtEnd = wireFrames.size();
    });
    // Five seconds more for the window to take what was sent in time.
    QTimer::singleShot(seconds * 1000 + 5000, &app, &QApplication::quit);
    QApplication::exec();
    simulator.setWireTap({});

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double listedPerSecond = wallAtWarm ? double(linesAtEnd - linesAtWarm) * 1000.0 / double(wallAtEnd - wallAtWarm) : 0;
    if (external) {
        simProcess.terminate();
        simProcess.waitForFinished(5000);
        std::printf("duration_s            %d\n", seconds);
        std::printf("tags_per_cycle        %d\n", tags);
        std::printf("simulator             own process\n");
        std::printf("answers_listed        %lld\n", static_cast<long long>(linesAtEnd - firstLine));
        std::printf("listed_per_second     %.1f\n", listedPerSecond);
        std::printf("console_cpu_percent   %.2f\n", cpuShare * 100.0);
        std::printf("rss_first_mb          %.1f\n", sampleRss.value(0));
        std::printf("rss_last_mb           %.1f\n", sampleRss.isEmpty() ? 0.0 : sampleRss.last());
        std::printf("rss_slope_mb_per_min  %.3f\n", slope(sampleMin, sampleRss));
        std::printf("peak_rss_mb           %.1f\n", ru.ru_maxrss / 1024.0);
        std::fflush(stdout);
        form.close();
        return 0;
    }

    std::lock_guard<std::mutex> lk(m);
    const QStringList rec = form.MemoUTIL_REC->lines();
    qint64 matched = 0;
    while (matched < sentAtEnd && firstLine + matched < rec.size()
           && rec.at(firstLine + matched) == QString::fromLatin1(wireFrames.at(matched)))
        ++matched;
    if (matched < sentAtEnd && firstLine + matched < rec.size())
        std::fprintf(stderr, "first difference at answer %lld:\n  wire: %s\n  list: %s\n", static_cast<long long>(matched),
                     wireFrames.at(matched).constData(), qPrintable(rec.at(firstLine + matched)));
    // The pump first looks 1000 ms after detection; answers of that first second wait for it.
    // "steady" figures leave out answers written before the pump's second tick.
    qint64 worstLatency = 0, worstSteady = 0, steadyCount = 0;
    double sumLatency = 0, sumSteady = 0;
    for (qint64 i = 0; i < matched && i < listTimes.size(); ++i) {
        const qint64 lat = listTimes.at(i) - wireTimes.at(i);
        worstLatency = std::max(worstLatency, lat);
        sumLatency += lat;
        if (wireTimes.at(i) >= startAt + 1500) {
            worstSteady = std::max(worstSteady, lat);
            sumSteady += lat;
            ++steadyCount;
        }
    }
    const auto stats = simulator.inventoryStats(1);
    std::printf("duration_s            %d\n", seconds);
    std::printf("tags_per_cycle        %d\n", tags);
    std::printf("answers_sent          %lld\n", static_cast<long long>(sentAtEnd));
    std::printf("answers_in_list       %lld\n", static_cast<long long>(matched));
    std::printf("answers_lost          %lld\n", static_cast<long long>(sentAtEnd - matched));
    std::printf("answers_per_second    %.1f\n", seconds ? double(sentAtEnd) / seconds : 0.0);
    std::printf("inventory_cycles      %llu\n", static_cast<unsigned long long>(stats.cycles));
    std::printf("latency_avg_ms        %.2f\n", matched ? sumLatency / double(matched) : 0.0);
    std::printf("latency_worst_ms      %lld\n", static_cast<long long>(worstLatency));
    std::printf("steady_latency_avg_ms %.2f\n", steadyCount ? sumSteady / double(steadyCount) : 0.0);
    std::printf("steady_latency_worst_ms %lld\n", static_cast<long long>(worstSteady));
    std::printf("gui_worst_gap_ms      %lld\n", static_cast<long long>(worstGap));
    std::printf("cpu_percent_with_sim  %.2f\n", cpuShare * 100.0);
    std::printf("rss_slope_mb_per_min  %.3f\n", slope(sampleMin, sampleRss));
    std::printf("peak_rss_mb           %.1f\n", ru.ru_maxrss / 1024.0);
    std::fflush(stdout);
    form.close();
    return sentAtEnd == matched ? 0 : 1;
}
