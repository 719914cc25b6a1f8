#pragma once
// The tag window: a live table of the tags the reader hears and a plot of their signal.
// It only reads the statistics the console gathers; it changes nothing of the console.
#include "TagPlot.h"
#include "TagStats.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <limits>
#include <vector>

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QTableView;
class QTimer;
class QValueAxis;

namespace tags {

// Rows over TagStats: refreshed by refresh() a few times a second, never per answer.
// Sorting is the model's own, so a live re-sort keeps the selection on its tags.
class TagTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Tag, Reads, SignalLast, SignalMin, SignalAvg, SignalMax, FirstSeen, LastSeen, Rate, ColumnCount };

    explicit TagTableModel(const TagStats *stats, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // Takes in new tags and changed figures as of the stats' last expire(). Only the cells of
    // rows firstRow..lastRow (those on screen) that show something new are announced: the
    // others are drawn from the records when they scroll into view.
    void refresh(int firstRow = 0, int lastRow = std::numeric_limits<int>::max());
    int recordAt(int row) const { return order_.at(row); }
    const QList<int> &order() const { return order_; }

private:
    void resort();

    const TagStats *stats_;
    QList<int> order_;       // record index of each row
    // Per record, the figures as announced last: a cell is drawn again only when its own changed.
    struct Shown {
        bool known = false;
        bool grey = false;
        quint64 reads = 0;
        qint64 lastMs = 0;
        qint64 avgTenths = 0;
        int recent = 0;
        QString last, min, max;
    };
    std::vector<Shown> shown_;
    quint64 generation_ = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace tags

class TFormTAGS : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;
    static constexpr int kMaxSeries = tags::kPlotLines;
    static constexpr qint64 kBucketMs = tags::kPlotBucketMs;

    // stats belongs to the console; it outlives this window.
    explicit TFormTAGS(tags::TagStats *stats, QWidget *parent = nullptr);

    void TimerTAGSTimer();
    void BitBtnTAGS_RESETClick();
    void BitBtnTAGS_EXPORTClick();

    // Brings the figures up to nowMs (the timer's tick uses the clock).
    void refreshAt(qint64 nowMs);
    tags::TagTableModel *model() const { return model_; }
    // Record indices of the tags the plot draws now, strongest first.
    const QList<int> &plotted() const { return plotted_; }
    QValueAxis *signalAxis() const { return axisY_; }

    QTableView *TableTAGS = nullptr;
    QChartView *ChartTAGS_SIGNAL = nullptr;
    QPushButton *BitBtnTAGS_RESET = nullptr;
    QPushButton *BitBtnTAGS_EXPORT = nullptr;
    QLabel *LabelTAGS_INFO = nullptr;
    QTimer *TimerTAGS = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void refreshTable();
    void refreshPlot(qint64 nowMs);

    tags::TagStats *stats_;
    tags::TagTableModel *model_ = nullptr;
    QChart *chart_ = nullptr;
    QValueAxis *axisX_ = nullptr;
    QValueAxis *axisY_ = nullptr;
    std::vector<QLineSeries *> series_;
    QList<int> plotted_;
    int tick_ = 0;
};
