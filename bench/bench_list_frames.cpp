// The receive list under a flood, as drawn: 200 answer lines a second reach a shown list, which
// catches up 25 times a second (8 lines a frame); reports the GUI thread's CPU time per line for the list's catching up and
// painting (the window's own share of a line-rate inventory), over --lines lines.
//   bench_list_frames [--lines 6000] [--height 400]      (any QPA platform: xcb under Xvfb)
#include "BenchProc.h"
#include "Memo.h"
#include "Widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {

using bench::threadCpuSeconds;

// The GUI thread's CPU inside the window's repaints (paint and flush) and the list's catch-ups,
// apart from the event loop's own cost of waking 200 times a second.
class DrawTimes : public QApplication {
public:
    using QApplication::QApplication;
    double drawing = 0;
    bool notify(QObject *o, QEvent *e) override
    {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(o, e);
            --depth_;
            return r;
        }
        const QEvent::Type type = e->type();
        const bool counted = type == QEvent::UpdateRequest || type == QEvent::Paint || type == QEvent::Timer
            || type == QEvent::MetaCall;
        const double t0 = counted ? threadCpuSeconds() : 0;
        const bool r = QApplication::notify(o, e);
        if (counted)
            drawing += threadCpuSeconds() - t0;
        --depth_;
        return r;
    }

private:
    int depth_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    DrawTimes app(argc, argv);
    const QStringList args = app.arguments();
    auto opt = [&](const char *name, int def) {
        const int i = int(args.indexOf(QLatin1String(name)));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : def;
    };
    const int lines = opt("--lines", 6000);
    const int height = opt("--height", 400);
    QWidget window;
    auto *memo = new plat::Memo(&window, QStringLiteral("MemoUTIL_REC"));
    memo->setFont(plat::windowsFont(QStringLiteral("Courier New"), 10));
    memo->setGeometry(0, 0, 800, height);
    window.resize(800, height);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents();

    const qint64 painted0 = memo->linesPainted();
    const double cpu0 = threadCpuSeconds();
    app.drawing = 0;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < lines;) {
        // 5 ms apart, as the answers come; the list draws when its frame time has passed.
        memo->appendLine(QStringLiteral(":00000008 INV 1 0 3000E2003412DC0301190000%1 -%2;")
                             .arg(i, 4, 10, QLatin1Char('0'))
                             .arg(40 + i % 20));
        ++i;
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    while (!memo->upToDate())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    const double cpu = threadCpuSeconds() - cpu0;
    std::printf("lines                 %d\n", lines);
    std::printf("gui_cpu_us_per_line   %.1f\n", cpu * 1e6 / lines);
    std::printf("at_200_lines_a_second %.2f %% of a core\n", cpu / lines * 200 * 100);
    std::printf("drawing_us_per_line   %.1f (catch-ups, repaints and flushes)\n", app.drawing * 1e6 / lines);
    std::printf("drawing_at_200_a_s    %.2f %% of a core\n", app.drawing / lines * 200 * 100);
    std::printf("lines_painted_per_line %.2f (1: each line drawn once)\n",
                double(memo->linesPainted() - painted0) / lines);
    std::printf("wall_s                %.1f\n", wall.elapsed() / 1000.0);
    return 0;
}
