// The spectrum of a 1 000 001-word block: the maths alone (FFTW, dBFS, ADC figures) per window,
// and in the service window from the "Spectrum" click (or a change of FFT window) to the
// spectrum drawn and painted, with the longest time the GUI thread stayed away from its event
// loop meanwhile. Prints milliseconds; run by hand.
#include <BlockMath.h>
#include <ChartTools.h>
#include <SERV.h>
#include <thrd1.h>
#include "BenchProc.h"
#include "ServiceTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

double ms(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int kWords = 1000001;
    QVector<quint16> words(kWords);
    QVector<qint16> block(kWords);
    for (int i = 0; i < kWords; ++i) {
        // A tone between bins, a harmonic and some noise: every bin holds something.
        const double t = 2 * std::numbers::pi * 12345.5 * i / kWords;
        block[i] = static_cast<qint16>(std::lround(20000 * std::sin(t) + 30 * std::sin(3 * t) + static_cast<double>(static_cast<qint64>(i) * 7919 % 17) - 8));
        words[i] = static_cast<quint16>(block[i]);
    }
    // 1. The maths alone, before the application object: its set-up leaves the upper halves of
    // the vector registers in use on this thread, which slows every SSE instruction after it
    // about threefold here (the window's transforms run on worker threads, which start clean).
    std::printf("block of %d words, %d runs each\n", kWords, runs);
    const char *names[] = {"Hann", "Blackman-Harris", "Rectangular"};
    for (int w = 0; w < 3; ++w) {
        std::vector<double> spectrum, figures;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            const srv::Spectrum s = srv::SpectrumOf(block.constData(), kWords, static_cast<srv::FftWindow>(w));
            spectrum.push_back(ms(t));
            t.restart();
            srv::ToneFiguresOf(s, static_cast<srv::FftWindow>(w));
            figures.push_back(ms(t));
        }
        std::printf("maths, %s: spectrum %.1f ms (best %.1f), figures %.1f ms\n", names[w], median(spectrum),
                    *std::min_element(spectrum.begin(), spectrum.end()), median(figures));
    }

    // 2. The window: the block taken, the chart shown, then "Spectrum".
    QApplication app(argc, argv);
    std::printf("platform %s\n", qPrintable(QApplication::platformName()));
    MemoryIo io;
    TForm1 form(nullptr, new TMyCOMServiceThread(&io, QStringLiteral("COM1")), QDir::tempPath());
    form.Timer1->stop();
    form.actViewChart->trigger();
    form.show();
    io.feed(blockBytes(words));
    while (form.lastBlock().size() != kWords) {
        form.Timer1Timer();
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    ChartTools &tools = *form.chartTools;

    QElapsedTimer beat, clock;
    double longest = 0;
    QEventLoop loop;
    QTimer heart;
    heart.setInterval(1);
    QObject::connect(&heart, &QTimer::timeout, [&] {
        longest = std::max(longest, ms(beat));
        beat.restart();
        if (!tools.spectrumBusy())
            loop.quit();
    });
    std::vector<double> drawn, painted, gaps, guiCpu;
    for (int r = 0; r < runs; ++r) {
        tools.sbCHART_TIME->click();
        app.processEvents();
        // Each run a new spectrum: another window every time.
        tools.cbFFT_WINDOW->setCurrentIndex(r % 3);
        app.processEvents();
        longest = 0;
        beat.start();
        heart.start();
        clock.start();
        const double cpu0 = 1e3 * bench::threadCpuSeconds();
        tools.sbCHART_SPECTRUM->click();
        loop.exec();
        const double toDrawn = ms(clock);
        form.chartTools->ChartSpectrum->viewport()->repaint();
        const double toPainted = ms(clock);
        // Less the heartbeat's own ticks (about 10 us each).
        guiCpu.push_back(1e3 * bench::threadCpuSeconds() - cpu0);
        heart.stop();
        drawn.push_back(toDrawn);
        painted.push_back(toPainted);
        gaps.push_back(std::max(longest, toPainted - toDrawn));
        std::printf("window, %s: spectrum drawn %.1f ms, painted %.1f ms, longest GUI block %.1f ms, GUI thread's "
                    "CPU %.1f ms; %s\n",
                    names[r % 3], toDrawn, toPainted, gaps.back(), guiCpu.back(), qPrintable(tools.lbSPECTRUM->text()));
    }
    std::printf("window: drawn %.1f ms median (worst %.1f), painted %.1f ms median (worst %.1f), "
                "longest GUI block %.1f ms median (worst %.1f), GUI thread's CPU %.1f ms median\n",
                median(drawn), *std::max_element(drawn.begin(), drawn.end()), median(painted),
                *std::max_element(painted.begin(), painted.end()), median(gaps), *std::max_element(gaps.begin(), gaps.end()),
                median(guiCpu));
    return 0;
}
