// The tag window's cost: the console (this process, on the display it is given, meant for
// Xvfb with xcb) against readersim in a process of its own flooding INV answers at the line
// rate. Measures this process's CPU share with the tag window closed and open, then with
// 10 000 tags listed: refresh, sort, scroll and the GUI's longest gap.
//   bench_console_tags [--seconds N] [--readersim PATH] [--tags N]
#include "BenchProc.h"
#include "FormTAGS.h"
#include "Unit_main_qelm18.h"

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for ms.
// A real event loop: the timed processEvents() drops WaitForMoreEvents and would spin, so
// the process would measure as busy as the loop.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Share {
    double cpuPercent;
    double answersPerSecond;
    qint64 worstGapMs;
    double windowPercent; // the tag window's own events
};

qint64 gWorstGap = 0;

using bench::threadCpuSeconds;

// Adds up the GUI thread's CPU time spent in events of the tag window and its children
// (its timer, paints, layout, the chart's scene): what the open window costs by itself.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    QObject *watched = nullptr;
    double seconds = 0;
    bool notify(QObject *receiver, QEvent *e) override
    {
        if (depth_ || !watched || !inside(receiver))
            return QApplication::notify(receiver, e);
        ++depth_;
        const double t0 = threadCpuSeconds();
        const bool r = QApplication::notify(receiver, e);
        seconds += threadCpuSeconds() - t0;
        --depth_;
        return r;
    }

private:
    bool inside(QObject *o) const
    {
        for (; o; o = o->parent())
            if (o == watched)
                return true;
        return false;
    }
    int depth_ = 0;
};

Share measure(TFormPLUV &form, int seconds)
{
    auto *app = static_cast<BenchApp *>(QCoreApplication::instance());
    app->watched = form.FormTAGS;
    app->seconds = 0;
    const quint64 reads0 = form.Core->TagStatsAll.totalReads();
    const double cpu0 = cpuSeconds();
    gWorstGap = 0;
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double s = double(wall.elapsed()) / 1000.0;
    return {100.0 * (cpuSeconds() - cpu0) / s, double(form.Core->TagStatsAll.totalReads() - reads0) / s, gWorstGap,
            100.0 * app->seconds / s};
}

struct Timing {
    double avgMs = 0;
    double worstMs = 0;
};

template <typename F>
Timing timed(int n, F f)
{
    Timing t;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer e;
        e.start();
        f(i);
        const double ms = double(e.nsecsElapsed()) / 1e6;
        t.avgMs += ms / n;
        t.worstMs = std::max(t.worstMs, ms);
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20;
    int tags = 20;
    QString readersim;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--tags") == 0)
            tags = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--readersim") == 0)
            readersim = QString::fromLocal8Bit(argv[++i]);
    }
    BenchApp app(argc, argv);
    if (readersim.isEmpty())
        readersim = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/readersim/readersim");

    QTemporaryDir dir;
    QProcess sim;
    sim.setProgram(readersim);
    sim.setArguments({"--dir", dir.path(), "--port", "COM1=vrx900", "--flood", "--tags", QString::number(tags),
                      "--signal-drift", "10", "--until-stdin-eof"});
    sim.start();
    if (!sim.waitForReadyRead(10000) || !sim.readAllStandardOutput().startsWith("READY")) {
        std::fprintf(stderr, "readersim did not start: %s\n", qPrintable(readersim));
        return 1;
    }
    qputenv("COMPORT_DIR", dir.path().toLocal8Bit());

    TFormPLUV form;
    form.show();
    form.BF_START();
    if (!form.portObject()) {
        std::fprintf(stderr, "reader not found\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 lastProbe = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastProbe)
            gWorstGap = std::max(gWorstGap, now - lastProbe);
        lastProbe = now;
    });
    probe.start();

    form.BitBtnEPC_INVENTORY_TIME->click();
    runFor(4000);
    std::printf("platform              %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("seconds_per_phase     %d\n", seconds);
    std::printf("tags_per_cycle        %d\n", tags);

    // Closed and open in turn, twice, so a drift of the machine's load falls on both.
    double closedSum = 0, openSum = 0, rate = 0, windowSum = 0;
    qint64 closedGap = 0, openGap = 0;
    for (int round = 0; round < 2; ++round) {
        if (form.FormTAGS)
            form.FormTAGS->close();
        runFor(1000);
        const Share c = measure(form, seconds);
        form.OpenTagView();
        runFor(1000);
        const Share o = measure(form, seconds);
        std::printf("round %d: process closed %.2f %%, open %.2f %%; tag window's own events %.3f %% "
                    "(%.1f answers/s, gap closed %lld ms, open %lld ms)\n",
                    round + 1, c.cpuPercent, o.cpuPercent, o.windowPercent, o.answersPerSecond,
                    static_cast<long long>(c.worstGapMs), static_cast<long long>(o.worstGapMs));
        windowSum += o.windowPercent;
        std::fflush(stdout);
        closedSum += c.cpuPercent;
        openSum += o.cpuPercent;
        rate += (c.answersPerSecond + o.answersPerSecond) / 4;
        closedGap = std::max(closedGap, c.worstGapMs);
        openGap = std::max(openGap, o.worstGapMs);
    }
    std::printf("answers_per_second    %.1f\n", rate);
    std::printf("cpu_closed_percent    %.2f\n", closedSum / 2);
    std::printf("cpu_open_percent      %.2f\n", openSum / 2);
    std::printf("process_difference_percent %.2f (noise of the machine included)\n", (openSum - closedSum) / 2);
    std::printf("tag_window_percent    %.3f (its own events: timer, layout, paint)\n", windowSum / 2);
    // The statistics themselves, taken per answer whether the window is open or not.
    {
        tags::TagStats st;
        QStringList answers;
        for (int i = 0; i < 1000; ++i)
            answers << QStringLiteral(":00000002 INV 1 0 3000E2003412DC030119%1 -%2;").arg(i % tags, 8, 10, QLatin1Char('0')).arg(40 + i % 30);
        const int n = 200000;
        const double t0 = threadCpuSeconds();
        for (int i = 0; i < n; ++i)
            st.takeAnswer(answers.at(i % 1000), 1000 + i / 200);
        const double per = (threadCpuSeconds() - t0) / n;
        std::printf("statistics_per_answer_us %.2f (%.3f %% of a core at 200 answers/s)\n", per * 1e6, per * 200 * 100);
    }
    std::printf("gui_worst_gap_ms      closed %lld, open %lld\n", static_cast<long long>(closedGap),
                static_cast<long long>(openGap));

    // 10 000 tags listed (added beside the live ones), sorted by reads, the stream going on.
    TFormTAGS *w = form.FormTAGS;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 10000; ++i)
        form.Core->TagStatsAll.take(QStringLiteral("E2801160600002%1").arg(i, 10, 10, QLatin1Char('0')),
                              QString::number(-40 - i % 50), now - (i % 50) * 1000);
    w->TableTAGS->sortByColumn(tags::TagTableModel::Reads, Qt::DescendingOrder);
    runFor(1000);
    const Share big = measure(form, seconds);
    std::printf("rows                  %d\n", w->model()->rowCount());
    std::printf("cpu_open_10000_percent process %.2f, tag window's own events %.3f (%.1f answers/s, gui worst gap %lld ms)\n",
                big.cpuPercent, big.windowPercent, big.answersPerSecond, static_cast<long long>(big.worstGapMs));
    const Timing refresh = timed(20, [&](int) {
        w->TimerTAGSTimer();
        w->TableTAGS->viewport()->repaint();
        w->ChartTAGS_SIGNAL->viewport()->repaint();
    });
    std::printf("refresh_10000_ms      avg %.2f, worst %.2f (statistics, re-sort, table and plot painted)\n",
                refresh.avgMs, refresh.worstMs);
    const Timing sort = timed(9, [&](int i) {
        w->TableTAGS->sortByColumn(i % 9, i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
        w->TableTAGS->viewport()->repaint();
    });
    std::printf("sort_10000_ms         avg %.2f, worst %.2f (header click on each column, painted)\n", sort.avgMs,
                sort.worstMs);
    QScrollBar *bar = w->TableTAGS->verticalScrollBar();
    const Timing scroll = timed(50, [&](int i) {
        bar->setValue(bar->maximum() * i / 49);
        w->TableTAGS->viewport()->repaint();
    });
    std::printf("scroll_10000_ms       avg %.2f, worst %.2f (a jump anywhere, painted)\n", scroll.avgMs,
                scroll.worstMs);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak_rss_mb           %.1f\n", ru.ru_maxrss / 1024.0);
    std::fflush(stdout);

    // The window stops the inventory as it closes, so the reader must still be there.
    form.close();
    sim.closeWriteChannel();
    sim.waitForFinished(5000);
    return 0;
}
