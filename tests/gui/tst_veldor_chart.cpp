// The tools beside the service window's data chart, on the offscreen platform: the views and
// their figures for the whole block and a zoomed range, cursors, the wheel, the hover tip,
// compare, the exports through the save dialogue, the remembered sample rate, a long block's
// spectrum off the GUI thread; and one flow against the simulated board.
#include <BlockExport.h>
#include <BlockMath.h>
#include <ChartPane.h>
#include <ChartTools.h>
#include <ChartMath.h>
#include <Handler.h>
#include <SERV.h>
#include <ServiceFrames.h>
#include <thrd1.h>
#include "ServiceTestSupport.h"
#include "ServiceWindowFixture.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <numbers>

namespace {

QVector<quint16> asWords(const QVector<qint16> &v)
{
    QVector<quint16> w(v.size());
    for (int i = 0; i < v.size(); ++i)
        w[i] = static_cast<quint16>(v[i]);
    return w;
}

// A sine of `cycles` whole periods in n words with a third harmonic 60 dB down.
QVector<qint16> toneBlock(int n, int cycles, double amplitude = 20000)
{
    QVector<qint16> w(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * cycles * i / n;
        w[i] = static_cast<qint16>(std::lround(amplitude * std::sin(t) + amplitude / 1000 * std::sin(3 * t)));
    }
    return w;
}

QVector<qint16> ramp(int n, int start)
{
    QVector<qint16> w(n);
    for (int i = 0; i < n; ++i)
        w[i] = static_cast<qint16>(start + i);
    return w;
}

QString statsOf(const QVector<qint16> &b, qsizetype from, qsizetype to)
{
    return srv::StatsText(srv::StatsOf(b.constData() + from, to - from));
}

QString toneOf(const QVector<qint16> &b, qsizetype from, qsizetype to, srv::FftWindow w, double hz)
{
    return srv::ToneText(srv::ToneFiguresOf(srv::SpectrumOf(b.constData() + from, to - from, w), w), to - from, hz);
}

// Where chart value v is drawn, in the view's viewport.
QPoint viewportPos(ChartPane *p, const QPointF &v)
{
    QChart *c = p->view()->chart();
    return p->view()->mapFromScene(c->mapToScene(c->mapToPosition(v, p->main())));
}

void click(ChartPane *p, const QPoint &at, Qt::KeyboardModifiers mods)
{
    QTest::mouseClick(p->view()->viewport(), Qt::LeftButton, mods, at);
}

void wheel(ChartPane *p, const QPoint &at, int delta, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(at, p->view()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(p->view()->viewport(), &e);
}

} // namespace

class TestVeldorChart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowBesideTheChart();
    void statsFollowBlocksAndZoom();
    void spectrumViewAndFigures();
    void spectrumZoomAndWholeBlock();
    void histogramView();
    void cursorsAndHover();
    void wheelZoomsAndPans();
    void compareDrawsThePreviousBlock();
    void exportsThroughTheDialog_data();
    void exportsThroughTheDialog();
    void exportCancelledAndFailing();
    void sampleRateRemembered();
    void longBlockSpectrumOffTheGuiThread();
    void againstTheSimulatedBoard();

private:
    void feed(const QVector<qint16> &block);
    // Until the labels show the latest figures.
    void settle();

    QTemporaryDir settingsDir_;
    QTemporaryDir *dir_ = nullptr;
    MemoryIo *io_ = nullptr;
    TForm1 *form_ = nullptr;
    ChartTools *tools_ = nullptr;
    QStringList errors_;
    plat::ErrorBoxFn oldErr_;
};

void TestVeldorChart::initTestCase()
{
    // The sample rate is remembered: never in the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
}

void TestVeldorChart::init()
{
    QSettings(QStringLiteral("veldor")).clear();
    errors_.clear();
    oldErr_ = plat::setErrorBox([this](const QString &m) { errors_ << m; });
    dir_ = new QTemporaryDir;
    io_ = new MemoryIo;
    form_ = new TForm1(nullptr, new TMyCOMServiceThread(io_, QStringLiteral("COM2")), dir_->path());
    form_->Timer1->setInterval(3600000);
    form_->actViewChart->trigger();
    tools_ = form_->chartTools;
    // Shown, so that the charts are laid out and positions map to values.
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
}

void TestVeldorChart::cleanup()
{
    delete form_;
    delete io_;
    delete dir_;
    plat::setErrorBox(oldErr_);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void TestVeldorChart::feed(const QVector<qint16> &block)
{
    io_->feed(blockBytes(asWords(block)));
    QElapsedTimer t;
    t.start();
    // Every block fed differs from the one before it.
    while (t.elapsed() < 20000 && form_->lastBlock() != block) {
        form_->Timer1Timer();
        QTest::qWait(2);
    }
    QCOMPARE(form_->lastBlock(), block);
    settle();
}

void TestVeldorChart::settle()
{
    QCoreApplication::processEvents();
    tools_->update();
    QTRY_VERIFY_WITH_TIMEOUT(!tools_->spectrumBusy(), 20000);
    QCoreApplication::processEvents();
}

void TestVeldorChart::rowBesideTheChart()
{
    TForm1 &f = *form_;
    ChartTools &t = *tools_;
    const QRect chart = f.Chart1->geometry();
    QStringList texts;
    int y = chart.top();
    for (QWidget *w : std::initializer_list<QWidget *>{t.sbCHART_TIME, t.sbCHART_SPECTRUM, t.sbCHART_HISTOGRAM,
                                                       t.cbFFT_WINDOW, t.cbSAMPLE_RATE, t.sbCOMPARE, t.sbCHART_SAVE}) {
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        QVERIFY(w->geometry().left() > chart.right() && w->geometry().top() > y);
        QVERIFY(w->geometry().right() < f.centralWidget()->width() && w->geometry().bottom() < chart.bottom());
        y = w->geometry().top();
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            QVERIFY(b->isFlat());
            texts << b->text();
        }
    }
    QCOMPARE(texts, (QStringList{"Time", "Spectrum", "Histogram", "Compare", "Save as…"}));
    QVERIFY(t.sbCHART_TIME->isChecked() && t.sbCOMPARE->isCheckable() && !t.sbCOMPARE->isChecked());
    QCOMPARE(t.cbFFT_WINDOW->currentText(), QStringLiteral("Hann"));
    QCOMPARE(t.cbFFT_WINDOW->count(), 3);
    QCOMPARE(t.cbFFT_WINDOW->itemText(1), QStringLiteral("Blackman-Harris"));
    QCOMPARE(t.cbFFT_WINDOW->itemText(2), QStringLiteral("Rectangular"));
    QVERIFY(t.cbSAMPLE_RATE->isEditable() && t.cbSAMPLE_RATE->currentText().isEmpty());
    // The labels under the chart, inside the window; the spectrum's only with the spectrum.
    for (QLabel *l : {t.lbSTATS, t.lbCURSORS}) {
        QVERIFY(l->isVisible() && l->geometry().top() > chart.bottom());
        QVERIFY(l->geometry().bottom() < f.centralWidget()->height());
    }
    QVERIFY(t.lbSPECTRUM->isHidden());
    QCOMPARE(t.lbSTATS->text(), QStringLiteral("n 0"));
    // Hidden with the chart.
    f.actViewChart->trigger();
    for (QWidget *w : std::initializer_list<QWidget *>{t.sbCHART_TIME, t.cbSAMPLE_RATE, t.sbCHART_SAVE, t.lbSTATS,
                                                       t.lbCURSORS, t.ChartSpectrum})
        QVERIFY(w->isHidden());
    t.showView(srv::BlockView::Spectrum);
    QVERIFY(t.ChartSpectrum->isHidden() && f.Chart1->isHidden());
    f.actViewChart->trigger();
    QVERIFY(t.ChartSpectrum->isVisible() && f.Chart1->isHidden() && t.lbSPECTRUM->isVisible());
    QCOMPARE(t.ChartSpectrum->geometry(), f.Chart1->geometry());
}

void TestVeldorChart::statsFollowBlocksAndZoom()
{
    ChartTools &t = *tools_;
    const QVector<qint16> a = ramp(1000, -500);
    feed(a);
    QCOMPARE(t.lbSTATS->text(), QStringLiteral("n 1000  min -500  max 499  mean -0.5  RMS 288.7  std 288.7  p-p 999"));
    // A zoom: the figures of the words in view.
    auto *ax = t.timePane->axisX();
    ax->setRange(301.7, 398.2);
    settle();
    QCOMPARE(ax->min(), 300.0); // out to whole ticks
    QCOMPARE(ax->max(), 400.0);
    QCOMPARE(t.shownRange(), (std::pair<qsizetype, qsizetype>(300, 401)));
    QCOMPARE(t.lbSTATS->text(), statsOf(a, 300, 401));
    // A range at the block's end takes the words there are.
    ax->setRange(900, 1200);
    settle();
    QCOMPARE(t.shownRange(), (std::pair<qsizetype, qsizetype>(900, 1000)));
    QCOMPARE(t.lbSTATS->text(), statsOf(a, 900, 1000));
    form_->findChild<QAction *>("actChartWholeBlock")->trigger();
    settle();
    QCOMPARE(t.lbSTATS->text(), statsOf(a, 0, 1000));
    // Each block, extremes and the empty one too.
    feed(QVector<qint16>{-32768, 32767, -32768});
    QCOMPARE(t.lbSTATS->text(), QStringLiteral("n 3  min -32768  max 32767  mean -10923.0  RMS 32767.7  std 30893.5  p-p 65535"));
    feed({});
    QCOMPARE(t.lbSTATS->text(), QStringLiteral("n 0"));
}

void TestVeldorChart::spectrumViewAndFigures()
{
    TForm1 &f = *form_;
    ChartTools &t = *tools_;
    const QVector<qint16> b = toneBlock(4096, 211);
    feed(b);
    QVERIFY(t.lbSPECTRUM->isHidden());
    t.sbCHART_SPECTRUM->click();
    settle();
    QVERIFY(t.sbCHART_SPECTRUM->isChecked() && !t.sbCHART_TIME->isChecked());
    QVERIFY(f.Chart1->isHidden() && t.ChartSpectrum->isVisible() && t.lbSPECTRUM->isVisible());
    QCOMPARE(t.lbSPECTRUM->text(), toneOf(b, 0, 4096, srv::FftWindow::Hann, 0));
    QVERIFY2(t.lbSPECTRUM->text().startsWith("peak bin 211  -4.3 dBFS  SNR "), qPrintable(t.lbSPECTRUM->text()));
    QVERIFY(t.lbSPECTRUM->text().contains("THD -60.0 dB"));
    // Every bin drawn, at its bin; the scale from the lowest bin beyond DC to the peak.
    const QList<QPointF> pts = t.spectrumPane->main()->points();
    QCOMPARE(pts.size(), 2049);
    QCOMPARE(pts[211], QPointF(211, srv::SpectrumOf(b.constData(), 4096, srv::FftWindow::Hann).dbfs[211]));
    QVERIFY(t.spectrumPane->axisX()->max() >= 2048 && t.spectrumPane->axisY()->max() >= pts[211].y());

    // In Hz with a sample rate; the window's choice changes the figures.
    t.cbSAMPLE_RATE->setEditText("48000");
    QVERIFY2(t.lbSPECTRUM->text().startsWith("peak bin 211 (2472.7 Hz)  -4.3 dBFS"), qPrintable(t.lbSPECTRUM->text()));
    QCOMPARE(t.spectrumPane->main()->points()[211].x(), 211 * 48000.0 / 4096);
    QVERIFY(t.spectrumPane->axisX()->max() >= 24000);
    t.cbFFT_WINDOW->setCurrentIndex(1);
    settle();
    QCOMPARE(t.lbSPECTRUM->text(), toneOf(b, 0, 4096, srv::FftWindow::BlackmanHarris, 48000));
    t.cbFFT_WINDOW->setCurrentIndex(2);
    settle();
    QCOMPARE(t.lbSPECTRUM->text(), toneOf(b, 0, 4096, srv::FftWindow::Rectangular, 48000));
    // Nothing beyond DC; then "Time" goes back.
    feed(QVector<qint16>(100, 7));
    QCOMPARE(t.lbSPECTRUM->text(), QStringLiteral("no component besides DC"));
    t.sbCHART_TIME->click();
    QVERIFY(f.Chart1->isVisible() && t.ChartSpectrum->isHidden() && t.lbSPECTRUM->isHidden());
}

void TestVeldorChart::spectrumZoomAndWholeBlock()
{
    ChartTools &t = *tools_;
    const QVector<qint16> b = toneBlock(4096, 211);
    feed(b);
    // The time view zoomed: the spectrum of the words in view.
    t.timePane->axisX()->setRange(1000, 3000);
    t.sbCHART_SPECTRUM->click();
    settle();
    QCOMPARE(t.shownRange(), (std::pair<qsizetype, qsizetype>(1000, 3001)));
    QCOMPARE(t.lbSPECTRUM->text(), toneOf(b, 1000, 3001, srv::FftWindow::Hann, 0));
    QCOMPARE(t.lbSTATS->text(), statsOf(b, 1000, 3001));
    QCOMPARE(t.spectrumPane->main()->count(), 1000 + 1);

    // Zoomed into the spectrum: the bins in view, every one; "Zoom out" and "Whole block" act
    // on the spectrum, the time view keeps its range.
    QValueAxis *ax = t.spectrumPane->axisX();
    ax->setRange(100, 300);
    QCOMPARE(ax->min(), 100.0);
    QCOMPARE(ax->max(), 300.0);
    const QList<QPointF> pts = t.spectrumPane->main()->points();
    QCOMPARE(pts.first().x(), 100.0);
    QCOMPARE(pts.last().x(), 300.0);
    QCOMPARE(pts.size(), 201);
    form_->findChild<QAction *>("actChartZoomOut")->trigger();
    QVERIFY(ax->max() - ax->min() > 200);
    form_->findChild<QAction *>("actChartWholeBlock")->trigger();
    QCOMPARE(ax->min(), 0.0);
    QVERIFY(ax->max() >= 1000);
    QCOMPARE(t.timePane->axisX()->min(), 1000.0);
    QCOMPARE(t.timePane->axisX()->max(), 3000.0);
    // A block of a million words: within the point budget, the spur kept.
    QVector<qint16> big(1000001, 0);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<qint16>(std::lround(3000 * std::sin(2 * std::numbers::pi * 123457.0 * i / big.size())));
    feed(big);
    QVERIFY(t.spectrumPane->main()->count() <= srv::kChartFullPoints);
    QCOMPARE(t.lbSPECTRUM->text(), toneOf(big, 0, big.size(), srv::FftWindow::Hann, 0));
    QVERIFY(t.lbSPECTRUM->text().startsWith("peak bin 123457 "));
    bool spur = false;
    for (const QPointF &p : t.spectrumPane->main()->points())
        spur = spur || (p.x() == 123457 && p.y() > -21);
    QVERIFY(spur);
}

void TestVeldorChart::histogramView()
{
    TForm1 &f = *form_;
    ChartTools &t = *tools_;
    // Codes 0..9 three times each, but 4 never: one bar a value, the missing one at zero.
    QVector<qint16> b;
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < 10; ++v)
            if (v != 4)
                b << static_cast<qint16>(v);
    feed(b);
    t.sbCHART_HISTOGRAM->click();
    settle();
    QVERIFY(t.ChartHistogram->isVisible() && f.Chart1->isHidden() && t.lbSPECTRUM->isHidden());
    QCOMPARE(t.lbSTATS->text(), statsOf(b, 0, b.size()));
    const QList<QPointF> pts = t.histogramPane->main()->points();
    QCOMPARE(pts.size(), 2 * 10 + 2);
    for (int v = 0; v < 10; ++v) {
        QCOMPARE(pts[1 + 2 * v], QPointF(v, v == 4 ? 0 : 3));
        QCOMPARE(pts[2 + 2 * v], QPointF(v + 1, v == 4 ? 0 : 3));
    }
    QCOMPARE(t.histogramPane->axisX()->min(), 0.0);
    QVERIFY(t.histogramPane->axisX()->max() >= 10 && t.histogramPane->axisY()->max() >= 3);

    // A wide range: bins of several values; zoomed in, one bar a value again.
    QVector<qint16> wide;
    for (int v = -20000; v <= 20000; v += 2)
        wide << static_cast<qint16>(v);
    feed(wide);
    // 40 001 values: 10 a bar, 4001 bars.
    QCOMPARE(t.histogramPane->main()->count(), 2 * 4001 + 2);
    t.histogramPane->axisX()->setRange(100, 120);
    const QList<QPointF> zoomed = t.histogramPane->main()->points();
    QCOMPARE(zoomed.size(), 2 * 20 + 2); // values 100..119: the range ends at the last bar's right edge
    QCOMPARE(zoomed[1], QPointF(100, 1));
    QCOMPARE(zoomed[3], QPointF(101, 0)); // odd values never occur
    form_->findChild<QAction *>("actChartWholeBlock")->trigger();
    QCOMPARE(t.histogramPane->main()->count(), 2 * 4001 + 2);
    t.sbCHART_TIME->click();
    QVERIFY(f.Chart1->isVisible() && t.ChartHistogram->isHidden());
}

void TestVeldorChart::cursorsAndHover()
{
    ChartTools &t = *tools_;
    const QVector<qint16> b = ramp(4096, -2000);
    feed(b);
    ChartPane *p = t.timePane;
    // Ctrl+click: A on the nearest word; Ctrl+Shift+click: B; the label shows both and their
    // differences. A plain click sets nothing.
    click(p, viewportPos(p, QPointF(1000, 0)), Qt::NoModifier);
    QVERIFY(!p->cursor(0) && t.lbCURSORS->text().isEmpty());
    click(p, viewportPos(p, QPointF(1000, 0)), Qt::ControlModifier);
    QVERIFY(p->cursor(0));
    const int a = static_cast<int>(p->cursor(0)->x());
    QVERIFY2(std::abs(a - 1000) <= 8, qPrintable(QString::number(a)));
    QCOMPARE(p->cursor(0)->y(), double(b[a]));
    QCOMPARE(t.lbCURSORS->text(), QStringLiteral("A x %1 y %2").arg(a).arg(b[a]));
    click(p, viewportPos(p, QPointF(3000, 0)), Qt::ControlModifier | Qt::ShiftModifier);
    const int c = static_cast<int>(p->cursor(1)->x());
    QVERIFY(std::abs(c - 3000) <= 8);
    QCOMPARE(t.lbCURSORS->text(),
             QStringLiteral("A x %1 y %2  B x %3 y %4  Δx %5  Δy %5").arg(a).arg(b[a]).arg(c).arg(b[c]).arg(c - a));
    // With a sample rate, 1/Δx in Hz.
    t.cbSAMPLE_RATE->setEditText("1000");
    QVERIFY2(t.lbCURSORS->text().endsWith(QStringLiteral("  1/Δx %1 Hz").arg(srv::OneDecimal(1000.0 / (c - a)))),
             qPrintable(t.lbCURSORS->text()));
    // The cursors are drawn as lines across the plot.
    QLineSeries *mark = nullptr;
    for (QAbstractSeries *s : form_->Chart1->chart()->series())
        if (s->objectName() == "paneTimeCursorA")
            mark = qobject_cast<QLineSeries *>(s);
    QVERIFY(mark);
    QCOMPARE(mark->count(), 2);
    QCOMPARE(mark->at(0).x(), double(a));
    // A new block: the cursors keep their index and read its values.
    QVector<qint16> next = b;
    for (qint16 &v : next)
        v = static_cast<qint16>(-v);
    feed(next);
    QCOMPARE(p->cursor(0)->y(), double(next[a]));

    // Hover: the word under the pointer.
    QTest::mouseMove(p->view()->viewport(), viewportPos(p, QPointF(2000, 0)));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith("index "), qPrintable(QToolTip::text()));
    const int h = QToolTip::text().mid(6).section(':', 0, 0).toInt();
    QCOMPARE(QToolTip::text(), QStringLiteral("index %1: %2").arg(h).arg(next[h]));
    QVERIFY(std::abs(h - 2000) <= 8);

    // On the spectrum: bins or Hz, dBFS, differences in dB.
    t.cbSAMPLE_RATE->setEditText("");
    feed(toneBlock(4096, 211));
    t.sbCHART_SPECTRUM->click();
    settle();
    QVERIFY(t.lbCURSORS->text().isEmpty());
    ChartPane *s = t.spectrumPane;
    const double peak = s->main()->points()[211].y();
    click(s, viewportPos(s, QPointF(211, peak)), Qt::ControlModifier);
    QVERIFY(s->cursor(0) && std::abs(s->cursor(0)->x() - 211) <= 4);
    const QPointF sa = *s->cursor(0);
    QCOMPARE(t.lbCURSORS->text(), QStringLiteral("A x %1 y %2 dBFS").arg(sa.x()).arg(srv::OneDecimal(sa.y())));
    click(s, viewportPos(s, QPointF(633, peak)), Qt::ControlModifier | Qt::ShiftModifier);
    const QPointF sb = *s->cursor(1);
    QCOMPARE(t.lbCURSORS->text(), QStringLiteral("A x %1 y %2 dBFS  B x %3 y %4 dBFS  Δx %5  Δy %6 dB")
                                      .arg(sa.x())
                                      .arg(srv::OneDecimal(sa.y()))
                                      .arg(sb.x())
                                      .arg(srv::OneDecimal(sb.y()))
                                      .arg(sb.x() - sa.x())
                                      .arg(srv::OneDecimal(sb.y() - sa.y())));
    QTest::mouseMove(s->view()->viewport(), viewportPos(s, QPointF(211, peak)));
    QTRY_VERIFY(QToolTip::text().startsWith("bin "));
    QVERIFY2(QToolTip::text().endsWith(" dBFS"), qPrintable(QToolTip::text()));
    // Back on the time view, its own cursors.
    t.sbCHART_TIME->click();
    QVERIFY(t.lbCURSORS->text().startsWith(QStringLiteral("A x %1 ").arg(a)));
}

void TestVeldorChart::wheelZoomsAndPans()
{
    ChartTools &t = *tools_;
    feed(ramp(4096, -2000));
    ChartPane *p = t.timePane;
    QValueAxis *ax = p->axisX(), *ay = p->axisY();
    const double whole0 = ax->min(), whole1 = ax->max();
    QCOMPARE(whole0, 0.0);
    QCOMPARE(whole1, 5000.0);
    // About the pointer: the value under it stays in view, the range halves (then goes out to
    // whole ticks), and the figures follow.
    const QPoint at = viewportPos(p, QPointF(2000, 0));
    const double under = p->valueAt(at).x();
    wheel(p, at, 120, Qt::NoModifier);
    QVERIFY2(ax->max() - ax->min() <= 0.6 * (whole1 - whole0), qPrintable(QStringLiteral("%1 %2").arg(ax->min()).arg(ax->max())));
    QVERIFY(ax->min() <= under && under <= ax->max());
    settle();
    const auto [from, to] = t.shownRange();
    QCOMPARE(t.lbSTATS->text(), statsOf(form_->lastBlock(), from, to));
    // Shift: a pan by one tick interval, toward the end for a turn toward the user.
    const double step = (ax->max() - ax->min()) / (ax->tickCount() - 1), lo = ax->min();
    wheel(p, at, -120, Qt::ShiftModifier);
    QCOMPARE(ax->min(), lo + step);
    wheel(p, at, 120, Qt::ShiftModifier);
    QCOMPARE(ax->min(), lo);
    // Ctrl: the value axis.
    const double ySpan = ay->max() - ay->min(), xSpan = ax->max() - ax->min();
    wheel(p, at, 120, Qt::ControlModifier);
    QVERIFY(ay->max() - ay->min() <= 0.6 * ySpan);
    QCOMPARE(ax->max() - ax->min(), xSpan);
    // Out again: no further than the whole block.
    for (int i = 0; i < 6; ++i) {
        wheel(p, at, -120, Qt::NoModifier);
        wheel(p, at, -120, Qt::ControlModifier);
    }
    QCOMPARE(ax->min(), whole0);
    QCOMPARE(ax->max(), whole1);
    QVERIFY(ay->min() >= -2000 - 1000 && ay->max() <= 2095 + 1000);
    // Panning stops at the ends.
    wheel(p, at, 120, Qt::ShiftModifier);
    QCOMPARE(ax->min(), whole0);
    wheel(p, at, 120, Qt::NoModifier);
    for (int i = 0; i < 10; ++i)
        wheel(p, at, -120, Qt::ShiftModifier);
    QVERIFY(ax->max() >= 4095 && ax->min() < 4095);
    QVERIFY(ax->max() - (ax->max() - ax->min()) / (ax->tickCount() - 1) < 4095);
    for (int i = 0; i < 6; ++i)
        wheel(p, at, -120, Qt::NoModifier);
    // Zooming in stops at two words.
    for (int i = 0; i < 20; ++i)
        wheel(p, at, 120, Qt::NoModifier);
    QVERIFY(ax->max() - ax->min() >= 2);
}

void TestVeldorChart::compareDrawsThePreviousBlock()
{
    ChartTools &t = *tools_;
    const QVector<qint16> first = ramp(3000, 100), second = toneBlock(4096, 211);
    feed(first);
    feed(second);
    QCOMPARE(t.timePane->grey()->count(), 0);
    t.sbCOMPARE->click();
    settle();
    // Behind the block, on the same axes: the previous block's words in the range shown.
    QCOMPARE(t.timePane->grey()->points(), chart::EnvelopePoints(first.constData(), first.size(), srv::kChartFullPoints));
    QCOMPARE(t.timePane->grey()->color(), QColor(160, 160, 160));
    QList<QAbstractSeries *> order = form_->Chart1->chart()->series();
    QVERIFY(order.indexOf(t.timePane->grey()) < order.indexOf(form_->Series1));
    t.timePane->axisX()->setRange(2000, 2500);
    settle();
    QCOMPARE(t.timePane->grey()->points().first(), QPointF(2000, first[2000]));
    QCOMPARE(t.timePane->grey()->points().last(), QPointF(2500, first[2500]));
    form_->findChild<QAction *>("actChartWholeBlock")->trigger();
    settle();
    // The spectrum and histogram of the previous block, too.
    t.sbCHART_SPECTRUM->click();
    settle();
    QVERIFY(t.spectrumPane->grey()->count() > 100);
    t.sbCHART_HISTOGRAM->click();
    settle();
    QVERIFY(t.histogramPane->grey()->count() > 100);
    t.sbCOMPARE->click();
    settle();
    QCOMPARE(t.histogramPane->grey()->count(), 0);
    t.sbCHART_TIME->click();
    settle();
    QCOMPARE(t.timePane->grey()->count(), 0);
}

void TestVeldorChart::exportsThroughTheDialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("saved"); // the file written, when not the name given
    QTest::newRow("csv, time") << "b.csv" << int(srv::BlockView::Time) << "";
    QTest::newRow("csv, spectrum") << "s.csv" << int(srv::BlockView::Spectrum) << "";
    QTest::newRow("csv, histogram") << "h.csv" << int(srv::BlockView::Histogram) << "";
    QTest::newRow("npy") << "b.npy" << int(srv::BlockView::Spectrum) << "";
    QTest::newRow("wav") << "b.wav" << int(srv::BlockView::Time) << "";
    QTest::newRow("png, spectrum") << "s.png" << int(srv::BlockView::Spectrum) << "";
    QTest::newRow("png, time") << "t.PNG" << int(srv::BlockView::Time) << "";
    QTest::newRow("text") << "b.dat" << int(srv::BlockView::Time) << "";
    QTest::newRow("no extension") << "b" << int(srv::BlockView::Histogram) << "b.txt";
}

void TestVeldorChart::exportsThroughTheDialog()
{
    QFETCH(QString, name);
    QFETCH(int, view);
    QFETCH(QString, saved);
    ChartTools &t = *tools_;
    const QVector<qint16> b = toneBlock(4096, 211);
    feed(b);
    t.cbSAMPLE_RATE->setEditText("8000");
    t.showView(static_cast<srv::BlockView>(view));
    // What is shown: the words in the time view's range.
    t.timePane->axisX()->setRange(200, 1200);
    settle();
    QString filterSeen;
    const QString path = dir_->filePath(name);
    auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &filter) {
        filterSeen = filter;
        return path;
    });
    t.sbCHART_SAVE->click();
    plat::setSaveDialog(old);
    for (const char *ext : {"*.csv", "*.npy", "*.wav", "*.png"})
        QVERIFY(filterSeen.contains(ext));
    QFile file(saved.isEmpty() ? path : dir_->filePath(saved));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray got = file.readAll();
    const qint16 *words = b.constData() + 200;
    const int n = 1001;
    const QString suffix = QFileInfo(file.fileName()).suffix().toLower();
    if (suffix == "png") {
        QImage img;
        QVERIFY(img.loadFromData(got, "PNG"));
        // The view shown, as it is drawn.
        QWidget *shown = t.shownPane()->view();
        QCOMPARE(img.size() / img.devicePixelRatio(), shown->size());
        QCOMPARE(img.convertToFormat(QImage::Format_RGB32), shown->grab().toImage().convertToFormat(QImage::Format_RGB32));
    } else if (suffix == "csv" && view == int(srv::BlockView::Spectrum)) {
        QCOMPARE(got, srv::SpectrumCsv(srv::SpectrumOf(words, n, srv::FftWindow::Hann), 8000));
    } else if (suffix == "csv" && view == int(srv::BlockView::Histogram)) {
        QCOMPARE(got, srv::HistogramCsv(words, n));
    } else if (suffix == "csv") {
        QCOMPARE(got, srv::BlockCsv(words, n, 200));
    } else if (suffix == "npy") {
        QCOMPARE(got, srv::BlockNpy(words, n));
    } else if (suffix == "wav") {
        QCOMPARE(got, srv::BlockWav(words, n, 8000));
        QCOMPARE(qFromLittleEndian<quint32>(got.constData() + 24), 8000u);
    } else {
        QCOMPARE(got, srv::SaveFileText(words, n));
    }
}

void TestVeldorChart::exportCancelledAndFailing()
{
    ChartTools &t = *tools_;
    feed(ramp(10, 0));
    auto old = plat::setSaveDialog([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    t.sbCHART_SAVE->click();
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"SRV.dat"});
    plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) {
        return dir_->filePath("no/such/dir/b.npy");
    });
    t.sbCHART_SAVE->click();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("b.npy"), qPrintable(errors_[0]));
    errors_.clear();
    // It opens where the window's saves last went, and moves that folder for them.
    QStringList opened;
    plat::setSaveDialog([&](QWidget *, const QString &, const QString &initial, const QString &) {
        opened << initial;
        return opened.size() == 1 ? dir_->filePath("b.csv") : QString();
    });
    t.sbCHART_SAVE->click();
    t.sbCHART_SAVE->click();
    form_->SpBtnSaveDATAClick();
    plat::setSaveDialog(old);
    QCOMPARE(opened, (QStringList{QDir::homePath(), dir_->path(), dir_->path()}));
    QVERIFY(QFileInfo::exists(dir_->filePath("b.csv")));
}

void TestVeldorChart::sampleRateRemembered()
{
    tools_->cbSAMPLE_RATE->setEditText("2000000");
    delete form_;
    form_ = new TForm1(nullptr, new TMyCOMServiceThread(io_, QStringLiteral("COM2")), dir_->path());
    tools_ = form_->chartTools;
    QCOMPARE(tools_->cbSAMPLE_RATE->currentText(), QStringLiteral("2000000"));
    QCOMPARE(tools_->sampleRate(), 2e6);
    // Empty is none; so is text that is no number.
    tools_->cbSAMPLE_RATE->setEditText("");
    QCOMPARE(tools_->sampleRate(), 0.0);
    tools_->cbSAMPLE_RATE->setEditText("fast");
    QCOMPARE(tools_->sampleRate(), 0.0);
    tools_->cbSAMPLE_RATE->setEditText("2.5e6");
    QCOMPARE(tools_->sampleRate(), 2.5e6);
    QCOMPARE(QSettings(QStringLiteral("veldor")).value("chart/sampleRate").toString(), QStringLiteral("2.5e6"));
    QVERIFY(QFileInfo::exists(settingsDir_.filePath("veldor.conf")));
}

void TestVeldorChart::longBlockSpectrumOffTheGuiThread()
{
    ChartTools &t = *tools_;
    QVector<qint16> big(1000001);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<qint16>(std::lround(20000 * std::sin(2 * std::numbers::pi * 4321.5 * i / big.size())));
    feed(big);
    // Between two bins: the rectangular window leaks where Hann does not, so their figures differ.
    const QString rectangular = toneOf(big, 0, big.size(), srv::FftWindow::Rectangular, 0);
    QVERIFY(toneOf(big, 0, big.size(), srv::FftWindow::Hann, 0) != rectangular);
    t.sbCHART_SPECTRUM->click();
    // The transform runs on a worker: the window has its hands free at once.
    QVERIFY(t.spectrumBusy());
    const QString before = t.lbSPECTRUM->text();
    // A newer request (another window) supersedes it: only its figures are shown.
    t.cbFFT_WINDOW->setCurrentIndex(2);
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(!t.spectrumBusy() && t.lbSPECTRUM->text() != before, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(t.lbSPECTRUM->text(), rectangular, 20000);
    QVERIFY(!t.spectrumBusy());
}

void TestVeldorChart::againstTheSimulatedBoard()
{
    // The window's own thread on a pty to the simulated board; its pump on its own timer.
    BoardAndWindow board;
    QVERIFY(board.start(1));
    TForm1 &f = *board.form;
    ChartTools &t = *f.chartTools;
    f.actViewChart->trigger();
    f.ComboBoxSendStrA->setEditText("GET_DATA 4096");
    f.SpeedButtonSendAClick();
    QTRY_COMPARE_WITH_TIMEOUT(f.lastBlock().size(), 4096, 15000);
    const QVector<qint16> b = f.lastBlock();
    QTRY_COMPARE_WITH_TIMEOUT(t.lbSTATS->text(), statsOf(b, 0, 4096), 5000);
    t.sbCHART_SPECTRUM->click();
    QTRY_COMPARE_WITH_TIMEOUT(t.lbSPECTRUM->text(), toneOf(b, 0, 4096, srv::FftWindow::Hann, 0), 10000);
    t.sbCHART_HISTOGRAM->click();
    QTRY_VERIFY(t.histogramPane->main()->count() > 100);
    const QString name = board.dir.filePath("block.npy");
    auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return name; });
    t.sbCHART_SAVE->click();
    plat::setSaveDialog(old);
    QFile saved(name);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), srv::BlockNpy(b.constData(), b.size()));
    qunsetenv("COMPORT_DIR");
}

QTEST_MAIN(TestVeldorChart)
#include "tst_veldor_chart.moc"
