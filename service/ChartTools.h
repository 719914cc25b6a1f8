#pragma once
// The tools beside the service window's data chart: the views (time, spectrum, histogram), the
// FFT window and sample rate, "Compare" and "Save as…", and the labels under the chart with the
// figures of what is shown (statistics, the spectrum's ADC figures, the cursors). The spectrum
// is worked out on a worker thread; a newer request supersedes an older one.
#include <BlockExport.h>
#include <BlockMath.h>

#include <QFutureWatcher>
#include <QObject>
#include <QVector>
#include <utility>

class ChartPane;
class ServiceCore;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;
QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
QT_END_NAMESPACE

class ChartTools : public QObject {
    Q_OBJECT
public:
    // client: the window's client area; chart and series: its data chart; menu: the chart's
    // context menu, offered on the other views as well; core: what saves the block.
    ChartTools(QObject *parent, QWidget *client, QChartView *chart, QLineSeries *series, QMenu *menu,
               ServiceCore *core);
    ~ChartTools() override;

    QPushButton *sbCHART_TIME;
    QPushButton *sbCHART_SPECTRUM;
    QPushButton *sbCHART_HISTOGRAM;
    QComboBox *cbFFT_WINDOW;
    QComboBox *cbSAMPLE_RATE;
    QPushButton *sbCOMPARE;
    QPushButton *sbCHART_SAVE;
    QLabel *lbSTATS;
    QLabel *lbSPECTRUM;
    QLabel *lbCURSORS;
    QChartView *ChartSpectrum;
    QChartView *ChartHistogram;
    QTimer *tmCHART_UPDATE;
    ChartPane *timePane;
    ChartPane *spectrumPane;
    ChartPane *histogramPane;

    // The labels' rows under the chart.
    static constexpr int kLabelsHeight = 56;
    // Bars of the histogram at most (wider ranges take several values a bar).
    static constexpr int kHistogramBars = 4096;

    // A block arrived: it becomes the current one, the one it replaces the compared one.
    void setBlock(const QVector<qint16> &block);
    // The chart shown or hidden; the tools go beside and under it.
    void setShown(bool shown);
    void showView(srv::BlockView v);
    srv::BlockView view() const { return view_; }
    ChartPane *shownPane() const;
    // The chart of the view shown (the menu's zoom works on it).
    QChart *shownChart() const;
    // "Whole block" on the spectrum or histogram: their whole range. False on the time view,
    // which the window resets itself.
    bool showWhole();
    // Hz; 0 when none is set.
    double sampleRate() const;
    srv::FftWindow fftWindow() const;
    // Words from .. to - 1: what the time view shows.
    std::pair<qsizetype, qsizetype> shownRange() const;
    // What is shown, through the save dialogue, in the format of the name's extension.
    void saveAs();
    // Labels and views brought up to date now (else at the next turn of the event loop).
    void update();
    // A spectrum is being worked out.
    bool spectrumBusy() const { return spectrumRunning_; }

private:
    struct SpectrumKey {
        quint64 serial = 0;
        qsizetype from = 0, to = 0;
        srv::FftWindow window = srv::FftWindow::Hann;
        bool compare = false;
        bool operator==(const SpectrumKey &) const = default;
    };
    struct SpectrumResult {
        SpectrumKey key;
        srv::Spectrum current, previous;
        srv::ToneFigures figures;
        QString error;
    };

    void buildViews(QMenu *menu);
    void buildRow(QWidget *client);
    void scheduleUpdate();
    void requestSpectrum();
    void startSpectrum(const SpectrumKey &key);
    void spectrumDone();
    void showSpectrum();
    void drawSpectrum();
    void drawHistogram(bool whole);
    void drawCompareTime();
    void showCursors();
    void sampleRateEdited();
    // The time view's range in a block of n words.
    std::pair<qsizetype, qsizetype> rangeIn(qsizetype n) const;
    // Hz or bins per bin of the spectrum of n words.
    double binWidth(qsizetype n) const;

    QWidget *client_;
    QChartView *chart_;
    ServiceCore *core_;
    bool shown_ = false;
    srv::BlockView view_ = srv::BlockView::Time;
    QVector<qint16> block_, previous_;
    quint64 serial_ = 0;
    int blockMin_ = 0, blockMax_ = 0;
    QFutureWatcher<SpectrumResult> watcher_;
    SpectrumKey wanted_;
    SpectrumResult spectrum_;
    bool haveSpectrum_ = false;
    // From the start of a transform until its result is taken on the GUI thread.
    bool spectrumRunning_ = false;
    srv::Histogram histogram_;
    bool drawing_ = false;
};
