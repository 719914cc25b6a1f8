/*
 * ChartTools adds spectrum and histogram views in the time chart's place, a column of view,
 * window, rate, compare and save controls beside it, and three text lines under it. setBlock keeps
 * the new block and the one before it. Each change that needs redrawing starts a zero-interval
 * single-shot timer, so update runs once per pass of the event loop. update works out figures over
 * the time view's visible indices and then draws the chosen view: the histogram at once, the
 * spectrum on a worker thread through watcher_. Spectra are keyed by SpectrumKey so that results
 * for superseded requests are dropped. The cursor line reads whichever pane is shown.
 */
#include "ChartTools.h"

#include "ChartPane.h"
#include "SERV.h"
#include "ServiceCore.h"

#include <ChartMath.h>
#include <Errors.h>
#include <Handler.h>
#include <Widgets.h>

#include <QBuffer>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFileInfo>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSettings>
#include <QValueAxis>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace {

// In the order of srv::FftWindow.
const QStringList kWindowNames = {QStringLiteral("Hann"), QStringLiteral("Blackman-Harris"),
                                  QStringLiteral("Rectangular")};
// The empty first item means no rate: sampleRate() gives 0 and the spectrum is scaled in bins.
const QStringList kRateItems = {QString(),
                                QStringLiteral("8000"),
                                QStringLiteral("44100"),
                                QStringLiteral("48000"),
                                QStringLiteral("96000"),
                                QStringLiteral("192000"),
                                QStringLiteral("1000000")};
// The tool's settings: ~/.config/veldor.conf.
const QString kSettingsName = QStringLiteral("veldor");
// The rate is kept as typed text, read at start and written at every edit.
const QString kRateKey = QStringLiteral("chart/sampleRate");

QChartView *makeView(QWidget *parent, const QString &name, const QString &title, QLineSeries *series)
{
    // Both axes are added here, but the series is not: ChartPane attaches it to the first
    // horizontal and vertical axes and adds it itself.
    QChart *chart = makeChart(title);
    for (Qt::Alignment side : {Qt::AlignBottom, Qt::AlignLeft}) {
        auto *a = new QValueAxis;
        a->setLabelFormat(QStringLiteral("%.10g"));
        chart->addAxis(a, side);
    }
    // "ChartSpectrum" gives "SeriesSpectrum" and "ChartHistogram" gives "SeriesHistogram".
    series->setObjectName(QStringLiteral("Series") + name.mid(5));
    series->setColor(Qt::red);
    auto *view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRubberBand(QChartView::RectangleRubberBand);
    // Views start hidden; setShown shows the one that view_ names.
    view->setVisible(false);
    return view;
}

// A step outline of the bars: each bar's top from its lowest value to the next bar's.
QList<QPointF> outline(const srv::Histogram &h)
{
    // For example, first 10, width 2 and counts {3, 5} give (10,0) (10,3) (12,3) (12,5) (14,5)
    // (14,0): two points a bar plus the two ends on zero, as reserved.
    QList<QPointF> pts;
    pts.reserve(static_cast<qsizetype>(h.counts.size()) * 2 + 2);
    double x = h.first;
    pts.append(QPointF(x, 0));
    for (qint64 c : h.counts) {
        pts.append(QPointF(x, static_cast<double>(c)));
        x += h.width;
        pts.append(QPointF(x, static_cast<double>(c)));
    }
    pts.append(QPointF(x, 0));
    return pts;
}

qint64 highest(const srv::Histogram &h)
{
    // An empty histogram gives 0, so the count scale still gets a value.
    return h.counts.empty() ? 0 : *std::max_element(h.counts.begin(), h.counts.end());
}

} // namespace

ChartTools::ChartTools(QObject *parent, QWidget *client, QChartView *chart, QLineSeries *series, QMenu *menu,
                       ServiceCore *core)
    : QObject(parent), client_(client), chart_(chart), core_(core)
{
    setObjectName(QStringLiteral("ChartTools"));
    watcher_.setObjectName(QStringLiteral("watcherSPECTRUM"));
    // Interval 0 and single shot: any number of scheduleUpdate calls in one pass give one update.
    tmCHART_UPDATE = plat::makeTimer(this, QStringLiteral("tmCHART_UPDATE"), 0, false);
    tmCHART_UPDATE->setSingleShot(true);
    plat::connectHandler(tmCHART_UPDATE, &QTimer::timeout, this, [this] { update(); });
    plat::connectHandler(&watcher_, &QFutureWatcherBase::finished, this, [this] { spectrumDone(); });

    timePane = new ChartPane(chart, series, QStringLiteral("paneTime"), this);
    timePane->pointAt = [this](double x) -> std::optional<QPointF> {
        if (block_.isEmpty())
            return std::nullopt;
        // The nearest word index, clamped: x -3 gives index 0.
        const auto i = std::clamp<qsizetype>(std::llround(x), 0, block_.size() - 1);
        return QPointF(static_cast<double>(i), block_[i]);
    };
    timePane->pointText = [](const QPointF &p) {
        return QStringLiteral("index %1: %2").arg(std::llround(p.x())).arg(std::llround(p.y()));
    };
    // The time view's range is the zoom that the figures follow.
    plat::connectHandler(timePane, &ChartPane::xRangeChanged, this, [this] { scheduleUpdate(); });
    buildViews(menu);
    buildRow(client);
    for (ChartPane *p : {timePane, spectrumPane, histogramPane})
        plat::connectHandler(p, &ChartPane::cursorsChanged, this, [this] { showCursors(); });
}

ChartTools::~ChartTools()
{
    // The worker holds its own copies; waiting leaves no work behind the window.
    watcher_.waitForFinished();
}

void ChartTools::buildViews(QMenu *menu)
{
    auto *spectrum = new QLineSeries;
    ChartSpectrum = makeView(client_, QStringLiteral("ChartSpectrum"), QStringLiteral("Spectrum"), spectrum);
    spectrumPane = new ChartPane(ChartSpectrum, spectrum, QStringLiteral("paneSpectrum"), this);
    // Both panes place their own ticks; showSpectrum sets the spectrum's smallest x interval again
    // for each result.
    spectrumPane->placeOwnTicks(1, 1);
    spectrumPane->pointAt = [this](double x) -> std::optional<QPointF> {
        const auto bins = static_cast<qsizetype>(spectrum_.current.dbfs.size());
        if (!haveSpectrum_ || bins == 0)
            return std::nullopt;
        const double w = binWidth(spectrum_.current.n);
        // x is rounded to the nearest bin: with w 10 Hz, x 24 picks bin 2 at 20 Hz.
        const auto k = std::clamp<qsizetype>(std::llround(x / w), 0, bins - 1);
        return QPointF(static_cast<double>(k) * w, spectrum_.current.dbfs[static_cast<std::size_t>(k)]);
    };
    spectrumPane->pointText = [this](const QPointF &p) {
        // Without a rate, x is a bin index, since binWidth of the current spectrum is then 1.
        return QStringLiteral("%1: %2").arg(sampleRate() > 0 ? srv::OneDecimal(p.x()) + QStringLiteral(" Hz")
                                                           : QStringLiteral("bin %1").arg(std::llround(p.x())),
                                            srv::OneDecimal(p.y()) + QStringLiteral(" dBFS"));
    };
    plat::connectHandler(spectrumPane, &ChartPane::xRangeChanged, this, [this] {
        // drawing_ is set while showSpectrum and drawHistogram set ranges; they draw once
        // afterwards instead of once per range.
        if (!drawing_)
            drawSpectrum();
    });

    auto *bars = new QLineSeries;
    ChartHistogram = makeView(client_, QStringLiteral("ChartHistogram"), QStringLiteral("Histogram"), bars);
    histogramPane = new ChartPane(ChartHistogram, bars, QStringLiteral("paneHistogram"), this);
    histogramPane->placeOwnTicks(1, 1);
    histogramPane->pointAt = [this](double x) -> std::optional<QPointF> {
        const auto bins = static_cast<qsizetype>(histogram_.counts.size());
        if (bins == 0)
            return std::nullopt;
        // Bar b covers first + b·width up to first + (b+1)·width, and floor picks the bar holding
        // x: first -8, width 4 and x -5.5 give bar 0, values -8 to -5.
        const auto b = std::clamp<qsizetype>(static_cast<qsizetype>(std::floor((x - histogram_.first) / histogram_.width)),
                                             0, bins - 1);
        return QPointF(histogram_.first + static_cast<double>(b) * histogram_.width,
                       static_cast<double>(histogram_.counts[static_cast<std::size_t>(b)]));
    };
    histogramPane->pointText = [this](const QPointF &p) {
        const auto v = std::llround(p.x()), c = std::llround(p.y());
        return histogram_.width == 1 ? QStringLiteral("value %1: %2").arg(v).arg(c)
                                     : QStringLiteral("values %1 to %2: %3").arg(v).arg(v + histogram_.width - 1).arg(c);
    };
    // Zoomed in, the bars are counted again over the values in view: one a value where they fit.
    plat::connectHandler(histogramPane, &ChartPane::xRangeChanged, this, [this] {
        if (!drawing_)
            drawHistogram(false);
    });

    for (QChartView *v : {ChartSpectrum, ChartHistogram}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        // Both views pop up the given menu at the pointer; ChartPane leaves the right button's
        // release to this.
        plat::connectHandler(v, &QChartView::customContextMenuRequested, this, [menu] { menu->popup(QCursor::pos()); });
    }
}

void ChartTools::buildRow(QWidget *client)
{
    sbCHART_TIME = plat::makeButton(client, QStringLiteral("sbCHART_TIME"), QStringLiteral("Time"));
    sbCHART_SPECTRUM = plat::makeButton(client, QStringLiteral("sbCHART_SPECTRUM"), QStringLiteral("Spectrum"));
    sbCHART_HISTOGRAM = plat::makeButton(client, QStringLiteral("sbCHART_HISTOGRAM"), QStringLiteral("Histogram"));
    // A QButtonGroup is exclusive by default, so one view button at a time stays checked.
    auto *views = new QButtonGroup(this);
    views->setObjectName(QStringLiteral("groupCHART_VIEW"));
    const std::array<std::pair<QPushButton *, srv::BlockView>, 3> viewButtons{
        {{sbCHART_TIME, srv::BlockView::Time},
         {sbCHART_SPECTRUM, srv::BlockView::Spectrum},
         {sbCHART_HISTOGRAM, srv::BlockView::Histogram}}};
    for (auto [b, v] : viewButtons) {
        b->setCheckable(true);
        views->addButton(b);
        plat::connectHandler(b, &QPushButton::clicked, this, [this, v = v] { showView(v); });
    }
    sbCHART_TIME->setChecked(true);

    cbFFT_WINDOW = plat::makeCombo(client, QStringLiteral("cbFFT_WINDOW"), kWindowNames.first(), kWindowNames);
    // Not editable: the index picks srv::FftWindow by position in kWindowNames.
    cbFFT_WINDOW->setEditable(false);
    cbFFT_WINDOW->setCurrentIndex(0);
    cbFFT_WINDOW->setAccessibleName(QStringLiteral("FFT window"));
    plat::connectHandler(cbFFT_WINDOW, &QComboBox::currentIndexChanged, this, [this] { scheduleUpdate(); });

    // The rate typed last is restored as the combo's text.
    const QString rate = QSettings(kSettingsName).value(kRateKey).toString();
    cbSAMPLE_RATE = plat::makeCombo(client, QStringLiteral("cbSAMPLE_RATE"), rate, kRateItems);
    cbSAMPLE_RATE->lineEdit()->setPlaceholderText(QStringLiteral("sample rate, Hz"));
    cbSAMPLE_RATE->setAccessibleName(QStringLiteral("Sample rate (Hz)"));
    plat::connectHandler(cbSAMPLE_RATE, &QComboBox::editTextChanged, this, [this] { sampleRateEdited(); });

    sbCOMPARE = plat::makeButton(client, QStringLiteral("sbCOMPARE"), QStringLiteral("Compare"));
    sbCOMPARE->setCheckable(true);
    plat::connectHandler(sbCOMPARE, &QPushButton::toggled, this, [this] { scheduleUpdate(); });
    sbCHART_SAVE = plat::makeButton(client, QStringLiteral("sbCHART_SAVE"), QStringLiteral("Save as…"));
    plat::connectHandler(sbCHART_SAVE, &QPushButton::clicked, this, [this] { saveAs(); });

    lbSTATS = plat::makeLabel(client, QStringLiteral("lbSTATS"), QString());
    lbSPECTRUM = plat::makeLabel(client, QStringLiteral("lbSPECTRUM"), QString());
    lbCURSORS = plat::makeLabel(client, QStringLiteral("lbCURSORS"), QString());
    for (QLabel *l : {lbSTATS, lbSPECTRUM, lbCURSORS})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The whole row starts hidden, and nothing is drawn until setShown(true).
    setShown(false);
}

void ChartTools::setBlock(const QVector<qint16> &block)
{
    // The block being replaced becomes the one Compare draws in grey.
    previous_ = block_;
    block_ = block;
    // A new serial_ makes every SpectrumKey made before differ, so a spectrum of the old block is
    // never taken for the new one.
    ++serial_;
    blockMin_ = blockMax_ = 0;
    if (!block_.isEmpty()) {
        const auto [lo, hi] = std::minmax_element(block_.cbegin(), block_.cend());
        blockMin_ = *lo;
        blockMax_ = *hi;
    }
    // For an empty block, the x extent is 0..1 and y is 0..0; a one-word block also gets an x
    // extent of 0..1.
    timePane->extent = {0, static_cast<double>(std::max<qsizetype>(1, block_.size() - 1)), static_cast<double>(blockMin_),
                        static_cast<double>(blockMax_)};
    // Cursors keep their index and take the new block's value there.
    for (int i = 0; i < 2; ++i)
        if (timePane->cursor(i))
            timePane->setCursor(i, timePane->pointAt(timePane->cursor(i)->x()));
    scheduleUpdate();
}

void ChartTools::setShown(bool shown)
{
    shown_ = shown;
    const QRect r = chart_->geometry();
    // The other two views take the time chart's exact place.
    ChartSpectrum->setGeometry(r);
    ChartHistogram->setGeometry(r);
    // Beside the chart, under the window's "SAVE DATA"; the labels under the chart.
    int y = r.top() + 24;
    for (QWidget *w : std::initializer_list<QWidget *>{sbCHART_TIME, sbCHART_SPECTRUM, sbCHART_HISTOGRAM, cbFFT_WINDOW,
                                                       cbSAMPLE_RATE, sbCOMPARE, sbCHART_SAVE}) {
        // Seven controls, 121 by 22 and 24 px apart, starting 24 px below the chart's top.
        w->setGeometry(r.right() + 16, y, 121, 22);
        w->setVisible(shown);
        y += 24;
    }
    y = r.bottom() + 5;
    for (QLabel *l : {lbSTATS, lbSPECTRUM, lbCURSORS}) {
        l->setGeometry(r.left(), y, r.width(), 16);
        l->setVisible(shown);
        y += 18;
    }
    // lbSPECTRUM shows only with the spectrum; the stats and cursor lines show in every view.
    lbSPECTRUM->setVisible(shown && view_ == srv::BlockView::Spectrum);
    chart_->setVisible(shown && view_ == srv::BlockView::Time);
    ChartSpectrum->setVisible(shown && view_ == srv::BlockView::Spectrum);
    ChartHistogram->setVisible(shown && view_ == srv::BlockView::Histogram);
    if (shown)
        update();
}

void ChartTools::showView(srv::BlockView v)
{
    view_ = v;
    // The buttons' checked states are set to match v whatever called this; setShown then swaps the
    // visible view and updates.
    sbCHART_TIME->setChecked(v == srv::BlockView::Time);
    sbCHART_SPECTRUM->setChecked(v == srv::BlockView::Spectrum);
    sbCHART_HISTOGRAM->setChecked(v == srv::BlockView::Histogram);
    setShown(shown_);
}

ChartPane *ChartTools::shownPane() const
{
    switch (view_) {
    case srv::BlockView::Spectrum:
        return spectrumPane;
    case srv::BlockView::Histogram:
        return histogramPane;
    case srv::BlockView::Time:
        break;
    }
    return timePane;
}

QChart *ChartTools::shownChart() const
{
    return shownPane()->view()->chart();
}

bool ChartTools::showWhole()
{
    switch (view_) {
    case srv::BlockView::Spectrum:
        if (haveSpectrum_)
            showSpectrum();
        // true means the view was reset to its whole range here, while the time view returns false
        // and is left to the caller. With no spectrum yet, nothing is drawn but true is still
        // returned.
        return true;
    case srv::BlockView::Histogram:
        drawHistogram(true);
        return true;
    case srv::BlockView::Time:
        break;
    }
    return false;
}

double ChartTools::sampleRate() const
{
    bool ok = false;
    // Spaces are dropped and the C locale is used, so "48 000" reads as 48000. Text that is not a
    // finite positive number gives 0.
    const double hz = QLocale::c().toDouble(cbSAMPLE_RATE->currentText().remove(QLatin1Char(' ')), &ok);
    return ok && std::isfinite(hz) && hz > 0 ? hz : 0;
}

srv::FftWindow ChartTools::fftWindow() const
{
    // currentIndex is -1 when no item is selected; max maps that to the first window.
    return static_cast<srv::FftWindow>(std::max(0, cbFFT_WINDOW->currentIndex()));
}

std::pair<qsizetype, qsizetype> ChartTools::rangeIn(qsizetype n) const
{
    const QValueAxis *ax = timePane->axisX();
    // Indices whose x lies within the axis range, clamped to [0, n]. Axis 10.2..20.8 gives 11..21
    // (words 11 to 20); a range entirely past n gives from == to, an empty span.
    const auto from = std::clamp<qsizetype>(static_cast<qsizetype>(std::ceil(ax->min())), 0, n);
    const auto to = std::clamp<qsizetype>(static_cast<qsizetype>(std::floor(ax->max())) + 1, from, n);
    return {from, to};
}

std::pair<qsizetype, qsizetype> ChartTools::shownRange() const
{
    return rangeIn(block_.size());
}

double ChartTools::binWidth(qsizetype n) const
{
    // Hz, or bins of the current spectrum (so a compared block of another length lines up).
    if (n <= 0)
        return 1;
    const double hz = sampleRate();
    // Without a rate, bin k of an n-word spectrum sits at k·current.n/n. With current.n 1024, a
    // 512-word compared spectrum has width 2, so its bin 100 lands on current bin 200, the same
    // frequency.
    return hz > 0 ? hz / static_cast<double>(n) : static_cast<double>(std::max<qsizetype>(1, spectrum_.current.n)) / static_cast<double>(n);
}

void ChartTools::scheduleUpdate()
{
    // An already running timer is left alone, so repeated calls do not put the update off.
    plat::setTimerEnabled(tmCHART_UPDATE, true);
}

void ChartTools::update()
{
    // A direct call also cancels a pending timed one.
    tmCHART_UPDATE->stop();
    if (!shown_)
        return;
    const auto [from, to] = shownRange();
    // The figures cover only the words in the time view's x range.
    lbSTATS->setText(srv::StatsText(srv::StatsOf(block_.constData() + from, to - from)));
    drawCompareTime();
    if (view_ == srv::BlockView::Spectrum)
        requestSpectrum();
    else if (view_ == srv::BlockView::Histogram)
        drawHistogram(true);
    showCursors();
}

void ChartTools::drawCompareTime()
{
    QLineSeries *grey = timePane->grey();
    // The grey line is the previous block over the same indices, cut to its own length.
    if (!sbCOMPARE->isChecked() || previous_.isEmpty()) {
        grey->clear();
        return;
    }
    const auto [from, to] = rangeIn(previous_.size());
    grey->replace(chart::EnvelopePoints(previous_.constData() + from, to - from, srv::kChartFullPoints,
                                      static_cast<double>(from)));
}

void ChartTools::requestSpectrum()
{
    const auto [from, to] = shownRange();
    wanted_ = {serial_, from, to, fftWindow(), sbCOMPARE->isChecked()};
    // The result shown already fits the request.
    if (haveSpectrum_ && spectrum_.key == wanted_)
        return;
    // While a worker runs, wanted_ only records the newest request; spectrumDone starts it.
    if (!spectrumRunning_)
        startSpectrum(wanted_);
}

void ChartTools::startSpectrum(const SpectrumKey &key)
{
    // The lambda captures these vectors and the key by value, so the worker does not touch block_
    // or previous_. Without Compare, previous is empty and yields an empty span.
    const QVector<qint16> current = block_, previous = key.compare ? previous_ : QVector<qint16>();
    spectrumRunning_ = true;
    watcher_.setFuture(QtConcurrent::run([current, previous, key] {
        SpectrumResult r;
        r.key = key;
        try {
            r.current = srv::SpectrumOf(current.constData() + key.from, key.to - key.from, key.window);
            r.figures = srv::ToneFiguresOf(r.current, key.window);
            const qsizetype from = std::min(key.from, previous.size());
            // The previous block may be shorter, so its span is clamped to its own length.
            const qsizetype to = std::clamp(key.to, from, previous.size());
            r.previous = srv::SpectrumOf(previous.constData() + from, to - from, key.window);
        } catch (const std::exception &e) {
            r.error = QString::fromLocal8Bit(e.what());
        }
        return r;
    }));
}

void ChartTools::spectrumDone()
{
    spectrumRunning_ = false;
    SpectrumResult r = watcher_.result();
    // Only the result for the latest request is shown.
    if (r.key == wanted_ && r.error.isEmpty()) {
        spectrum_ = std::move(r);
        haveSpectrum_ = true;
        showSpectrum();
        return;
    }
    // Superseded (or failed): the latest request, unless it is what is shown already.
    if (!(haveSpectrum_ && spectrum_.key == wanted_) && !(r.key == wanted_))
        startSpectrum(wanted_);
    // A failed latest request is not started again, so a block that cannot be worked out does not
    // loop. The error is thrown after any restart has been started.
    if (!r.error.isEmpty())
        throw plat::Error(QStringLiteral("The spectrum could not be worked out: %1").arg(r.error));
}

void ChartTools::showSpectrum()
{
    const srv::Spectrum &s = spectrum_.current;
    const auto bins = static_cast<qsizetype>(s.dbfs.size());
    const double w = binWidth(s.n);
    // With no bins, the scale runs from kDbfsFloor to 0.
    double lo = srv::kDbfsFloor, hi = 0;
    if (bins > 0) {
        hi = *std::max_element(s.dbfs.begin(), s.dbfs.end());
        // DC is all but gone with the mean: it would stretch the scale down to the floor.
        lo = bins > 1 ? *std::min_element(s.dbfs.begin() + 1, s.dbfs.end()) : s.dbfs[0];
    }
    // The range is at least one bin width wide, so a one-bin spectrum keeps a non-empty x range.
    const double right = static_cast<double>(std::max<qsizetype>(1, bins - 1)) * w;
    spectrumPane->extent = {0, right, lo, hi};
    // Zooming in stops at two bins; ticks may go down to one bin width when bins are narrower than
    // 1.
    spectrumPane->minSpanX = 2 * w;
    spectrumPane->placeOwnTicks(std::min(1.0, w), 1);
    // Cursors are dropped, since the bins they sat on may have moved.
    spectrumPane->clearCursors();
    {
        // Emptied first: each new range would otherwise outline the old line again.
        spectrumPane->main()->clear();
        spectrumPane->grey()->clear();
        // drawing_ keeps the two range changes from each drawing the spectrum; drawSpectrum runs
        // once afterwards.
        const QScopedValueRollback<bool> busy(drawing_, true);
        spectrumPane->axisX()->setRange(0, right);
        spectrumPane->axisY()->setRange(lo, hi);
    }
    drawSpectrum();
    lbSPECTRUM->setText(srv::ToneText(spectrum_.figures, s.n, sampleRate()));
}

void ChartTools::drawSpectrum()
{
    // The bins in view only, through the envelope, as the time view draws words.
    auto visible = [this](const srv::Spectrum &s) -> QList<QPointF> {
        const auto bins = static_cast<qsizetype>(s.dbfs.size());
        if (bins == 0)
            return {};
        const double w = binWidth(s.n);
        const QValueAxis *ax = spectrumPane->axisX();
        // Whole bins covering the axis range, widened out at each edge that falls inside a bin: w
        // 10 and axis 25..73 give bins 2 to 8, drawn from 20 Hz.
        const auto k0 = std::clamp<qsizetype>(static_cast<qsizetype>(std::floor(ax->min() / w)), 0, bins - 1);
        const auto k1 = std::clamp<qsizetype>(static_cast<qsizetype>(std::ceil(ax->max() / w)), k0, bins - 1);
        return chart::EnvelopePoints(s.dbfs.data() + k0, k1 - k0 + 1, srv::kChartFullPoints, static_cast<double>(k0) * w, w);
    };
    spectrumPane->main()->replace(visible(spectrum_.current));
    // The previous spectrum gets its own bin width from binWidth(previous.n), so both lines line
    // up in x.
    spectrumPane->grey()->replace(spectrum_.key.compare ? visible(spectrum_.previous) : QList<QPointF>());
}

void ChartTools::drawHistogram(bool whole)
{
    const auto [from, to] = shownRange();
    QLineSeries *bars = histogramPane->main(), *grey = histogramPane->grey();
    // No words in view: histogram_ is emptied too, so pointAt gives none.
    if (to <= from) {
        histogram_ = {};
        bars->clear();
        grey->clear();
        return;
    }
    const qint16 *words = block_.constData() + from;
    const auto [lo, hi] = std::minmax_element(words, words + (to - from));
    int first = *lo, last = *hi;
    // Counting again over the view keeps only values that are both in the data and on the axis.
    if (!whole) {
        // Bar v covers v .. v + 1.
        const QValueAxis *ax = histogramPane->axisX();
        // Clamping to ±65536 keeps the int casts in range while still covering every qint16 value.
        // Axis 99.5..200.2 with data -500..500 gives first 99 and last 200.
        first = std::max(first, static_cast<int>(std::clamp(std::floor(ax->min()), -65536.0, 65536.0)));
        last = std::min(last, static_cast<int>(std::clamp(std::ceil(ax->max()), -65536.0, 65536.0)) - 1);
        // None of the data lies in view, so the old bars stay.
        if (last < first)
            return;
    }
    const int oldWidth = histogram_.width;
    histogram_ = srv::CodeDensity(words, to - from, first, last, kHistogramBars);
    qint64 top = highest(histogram_);
    QList<QPointF> behind;
    if (sbCOMPARE->isChecked() && !previous_.isEmpty()) {
        const auto [pf, pt] = rangeIn(previous_.size());
        // The previous block is counted over the same values and bar count, so both outlines line
        // up.
        const srv::Histogram before = srv::CodeDensity(previous_.constData() + pf, pt - pf, first, last, kHistogramBars);
        behind = outline(before);
        top = std::max(top, highest(before));
    }
    {
        // Narrower bars hold fewer words: the count scale follows. The lines go in after the
        // ranges, so that each is outlined once.
        bars->clear();
        grey->clear();
        const QScopedValueRollback<bool> busy(drawing_, true);
        if (whole) {
            histogramPane->extent = {static_cast<double>(first), static_cast<double>(last) + 1, 0, static_cast<double>(top)};
            // x runs to last + 1, the right edge of the bar holding last.
            histogramPane->axisX()->setRange(first, last + 1);
        }
        // The count scale is reset when the whole range is shown or the bar width changed. It is
        // at least 1, so an all-zero count keeps a non-empty range.
        if (whole || histogram_.width != oldWidth)
            histogramPane->axisY()->setRange(0, static_cast<double>(std::max<qint64>(1, top)));
    }
    bars->replace(outline(histogram_));
    grey->replace(behind);
}

void ChartTools::showCursors()
{
    const ChartPane *p = shownPane();
    const double hz = sampleRate();
    const srv::BlockView v = view_;
    auto xText = [&](double x) {
        // Hz only for the spectrum with a rate; otherwise x is rounded as an index, bin or value.
        return v == srv::BlockView::Spectrum && hz > 0 ? srv::OneDecimal(x) + QStringLiteral(" Hz")
                                                       : QString::number(std::llround(x));
    };
    auto yText = [&](double y, const QString &dbUnit) {
        // Only spectrum values keep one decimal, in dB.
        return v == srv::BlockView::Spectrum ? srv::OneDecimal(y) + dbUnit : QString::number(std::llround(y));
    };
    QStringList parts;
    for (int i = 0; i < 2; ++i)
        if (const auto &c = p->cursor(i))
            parts << QStringLiteral("%1 x %2 y %3")
                         .arg(i ? QStringLiteral("B") : QStringLiteral("A"), xText(c->x()), yText(c->y(), QStringLiteral(" dBFS")));
    // Δ is B minus A.
    if (p->cursor(0) && p->cursor(1)) {
        const QPointF d = *p->cursor(1) - *p->cursor(0);
        parts << QStringLiteral("Δx %1  Δy %2").arg(xText(d.x()), yText(d.y(), QStringLiteral(" dB")));
        // In the time view x is a word index, so hz/|Δx| is the frequency of that period: 48 words
        // at 48000 Hz gives 1000.0 Hz.
        if (v == srv::BlockView::Time && hz > 0 && d.x() != 0)
            parts << QStringLiteral("1/Δx %1 Hz").arg(srv::OneDecimal(hz / std::abs(d.x())));
    }
    lbCURSORS->setText(parts.join(QStringLiteral("  ")));
}

void ChartTools::sampleRateEdited()
{
    // Every edit is stored, even text that gives no rate.
    QSettings(kSettingsName).setValue(kRateKey, cbSAMPLE_RATE->currentText());
    // Only the frequency scale changes: the same spectrum, drawn in Hz or bins.
    if (haveSpectrum_)
        showSpectrum();
    showCursors();
}

void ChartTools::saveAs()
{
    const QString name = plat::saveFileDialog(
        client_, QStringLiteral("Save as"), core_->SaveFolder(),
        QStringLiteral("CSV (*.csv);;NumPy (*.npy);;WAV (*.wav);;PNG images (*.png);;Text (*.txt);;All files (*)"));
    // An empty name saves nothing.
    if (name.isEmpty())
        return;
    srv::BlockSaveOptions o;
    o.view = view_;
    // The saved span is the time view's indices, whichever view is shown.
    std::tie(o.from, o.to) = shownRange();
    o.window = fftWindow();
    o.sampleRate = sampleRate();
    // Only a .png name gets the grabbed image of the shown view; other types leave chartPng empty.
    if (QFileInfo(name).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
        QBuffer buffer(&o.chartPng);
        buffer.open(QIODevice::WriteOnly);
        if (!shownPane()->view()->grab().save(&buffer, "PNG"))
            throw plat::Error(QStringLiteral("Cannot write image \"%1\": the chart could not be encoded").arg(name));
    }
    core_->SaveBlockAs(name, o);
}
