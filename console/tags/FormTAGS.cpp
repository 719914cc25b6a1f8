/*
 * The tag window and its table model. TFormTAGS lays a table and a signal chart over a TagStats
 * that it reads and does not own. A 500 ms timer runs only while the window is shown. Each tick
 * expires old figures and refreshes the table, and every second tick also redraws the plot.
 * TagTableModel keeps order_ (the record index of each row) and shown_ (the figures last announced
 * for each record), so refresh() emits dataChanged only for visible cells whose text changed. When
 * the stats' generation changes, the model resets; new records are then appended as rows, and
 * resort() reorders them stably while moving persistent indexes, so the selection stays on its
 * tags.
 */
#include "FormTAGS.h"

#include "Errors.h"
#include "Handler.h"
#include "Widgets.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tags {

TagTableModel::TagTableModel(const TagStats *stats, QObject *parent) : QAbstractTableModel(parent), stats_(stats)
{
    // Taking the generation now means the first refresh() resets only if the stats were reset
    // after construction; the rows start empty either way and are filled in by refresh().
    generation_ = stats_->generation();
}

int TagTableModel::rowCount(const QModelIndex &parent) const
{
    // The row count comes from order_, not from stats_->count(), so records added since the last
    // refresh stay hidden until refresh() announces them with beginInsertRows.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int TagTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TagTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // One name per Column, in enum order, so the section indexes the array directly.
    static const char *const names[ColumnCount] = {"Tag", "Reads", "Signal last", "Signal min", "Signal avg",
                                                   "Signal max", "First seen", "Last seen", "Reads/s (5 s)"};
    return QString::fromLatin1(names[section]);
}

QVariant TagTableModel::data(const QModelIndex &index, int role) const
{
    // Rows at or past order_'s size get an empty value.
    if (!index.isValid() || index.row() >= order_.size())
        return {};
    // The row goes through order_ to its record, so sorting moves rows without touching the stats.
    const TagRecord &r = stats_->record(order_.at(index.row()));
    const int c = index.column();
    if (role == Qt::DisplayRole) {
        switch (c) {
        case Tag: return r.tag;
        case Reads: return QString::number(r.reads);
        case SignalLast: return r.lastText;
        case SignalMin: return r.minText;
        // A tag without a signal shows an empty average cell rather than a number.
        case SignalAvg: return r.hasSignal() ? oneDecimal(r.average()) : QString();
        case SignalMax: return r.maxText;
        case FirstSeen: return timeOfDay(r.firstMs);
        case LastSeen: return timeOfDay(r.lastMs);
        // Reads per second over the rate window: for example, 12 recent reads in a 5000 ms window
        // give 12 * 1000 / 5000 = 2.4.
        case Rate: return QString::number(r.recentReads * 1000.0 / double(TagStats::kRateWindowMs), 'f', 1);
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(c == Tag ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    // Grey: the tag has not answered within the rate window.
    if (role == Qt::ForegroundRole && r.recentReads == 0)
        return QColor(Qt::gray);
    return {};
}

// Column and order are kept, so every later refresh() re-sorts by the same key as figures change.
void TagTableModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    resort();
}

void TagTableModel::refresh(int firstRow, int lastRow)
{
    // A new generation means the stats were reset: rows and the shown_ cache are dropped in one
    // model reset, and the records present now are taken in again below as new rows.
    if (generation_ != stats_->generation()) {
        beginResetModel();
        order_.clear();
        shown_.clear();
        generation_ = stats_->generation();
        endResetModel();
    }
    const int have = static_cast<int>(order_.size());
    // Records with indices have..count-1 have no row yet; they are appended at the end, and
    // resort() then moves them into place.
    if (stats_->count() > have) {
        beginInsertRows({}, have, stats_->count() - 1);
        for (int i = have; i < stats_->count(); ++i)
            order_.append(i);
        endInsertRows();
    }
    // With no rows there is nothing to sort or announce.
    if (order_.isEmpty())
        return;
    resort();
    // shown_ is indexed by record, not by row, so it survives re-sorts; resizing keeps the old
    // entries and adds unknown ones for new records.
    shown_.resize(static_cast<size_t>(stats_->count()));
    // One cell at a time: the view then repaints that cell's rectangle, not the whole viewport.
    auto changed = [this](int row, int col) {
        const QModelIndex i = index(row, col);
        emit dataChanged(i, i);
    };
    // lastRow may be INT_MAX (the default, or nothing visible at the bottom), so it is clamped to
    // the last row.
    const int last = std::min(lastRow, static_cast<int>(order_.size()) - 1);
    for (int row = std::max(firstRow, 0); row <= last; ++row) {
        const int rec = order_.at(row);
        const TagRecord &r = stats_->record(rec);
        Shown &was = shown_[static_cast<size_t>(rec)];
        const bool grey = r.recentReads == 0;
        // The average is compared in tenths, as displayed, so a change below one decimal repaints
        // nothing: -61.24 gives -612, while -61.26 gives -613. The minimum value marks a record
        // with no signal.
        const qint64 avgTenths = r.hasSignal() ? std::llround(r.average() * 10) : std::numeric_limits<qint64>::min();
        // A new record, or a change of grey, changes the foreground of every cell, so all columns
        // are announced.
        if (!was.known || was.grey != grey) {
            // A row turning grey or back is drawn whole, its tag and first sighting too.
            for (int c = 0; c < ColumnCount; ++c)
                changed(row, c);
        } else {
            // A row's tag and first sighting never change.
            if (was.reads != r.reads)
                changed(row, Reads);
            if (was.last != r.lastText)
                changed(row, SignalLast);
            if (was.min != r.minText)
                changed(row, SignalMin);
            if (was.avgTenths != avgTenths)
                changed(row, SignalAvg);
            if (was.max != r.maxText)
                changed(row, SignalMax);
            if (was.lastMs != r.lastMs)
                changed(row, LastSeen);
            if (was.recent != r.recentReads)
                changed(row, Rate);
        }
        // The cache now holds exactly what was just announced.
        was = Shown{true, grey, r.reads, r.lastMs, avgTenths, r.recentReads, r.lastText, r.minText, r.maxText};
    }
}

void TagTableModel::resort()
{
    // Column -1 (the start, with no sort indicator) keeps the record order; fewer than two rows
    // cannot change order.
    if (sortColumn_ < 0 || sortColumn_ >= ColumnCount || order_.size() < 2)
        return;
    const TagStats &s = *stats_;
    // One key per record, so the sort compares plain numbers (10 000 rows in about a millisecond).
    std::vector<double> key;
    // Keys are built for every record, not only for rows, so the comparator looks them up by
    // record index; the Tag column compares strings directly instead.
    if (sortColumn_ != Tag) {
        key.resize(static_cast<size_t>(s.count()));
        // Tags without a signal get minus infinity: first when ascending, last when descending.
        constexpr double none = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < s.count(); ++i) {
            const TagRecord &r = s.record(i);
            double k = 0;
            switch (sortColumn_) {
            case Reads: k = double(r.reads); break;
            case SignalLast: k = r.hasSignal() ? r.lastValue : none; break;
            case SignalMin: k = r.hasSignal() ? r.minValue : none; break;
            case SignalAvg: k = r.hasSignal() ? r.average() : none; break;
            case SignalMax: k = r.hasSignal() ? r.maxValue : none; break;
            case FirstSeen: k = double(r.firstMs); break;
            case LastSeen: k = double(r.lastMs); break;
            case Rate: k = r.recentReads; break;
            default: break;
            }
            key[static_cast<size_t>(i)] = k;
        }
    }
    const bool asc = sortOrder_ == Qt::AscendingOrder;
    // Descending uses greater-than, not a negated less-than, so equal keys compare as not-less
    // both ways and stable_sort keeps their order.
    auto less = [&](int a, int b) {
        if (sortColumn_ == Tag) {
            const int c = s.record(a).tag.compare(s.record(b).tag);
            return asc ? c < 0 : c > 0;
        }
        const double ka = key[static_cast<size_t>(a)], kb = key[static_cast<size_t>(b)];
        return asc ? ka < kb : ka > kb;
    };
    // Stable, from the present order: equal rows do not trade places at every refresh.
    QList<int> sorted = order_;
    std::stable_sort(sorted.begin(), sorted.end(), less);
    // An unchanged order emits no layout signals, so a steady table costs the view nothing.
    if (sorted == order_)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current cell) are turned into record indices before order_
    // changes, then mapped through rowOf to their new rows.
    const QModelIndexList from = persistentIndexList();
    QList<int> records;
    records.reserve(from.size());
    for (const QModelIndex &i : from)
        records.append(order_.at(i.row()));
    order_ = std::move(sorted);
    // -1 marks records without a row; every persistent index came from a row, so its record has
    // one.
    std::vector<int> rowOf(static_cast<size_t>(s.count()), -1);
    for (int row = 0; row < order_.size(); ++row)
        rowOf[static_cast<size_t>(order_.at(row))] = row;
    QModelIndexList to;
    to.reserve(from.size());
    for (int k = 0; k < from.size(); ++k)
        to.append(index(rowOf[static_cast<size_t>(records.at(k))], from.at(k).column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace tags

using tags::TagStats;

TFormTAGS::TFormTAGS(tags::TagStats *stats, QWidget *parent) : QWidget(parent, Qt::Window), stats_(stats)
{
    setObjectName(QStringLiteral("FormTAGS"));
    setWindowTitle(QStringLiteral("Tags"));
    resize(1020, 720);

    auto *v = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    BitBtnTAGS_RESET = plat::makeButton(this, QStringLiteral("BitBtnTAGS_RESET"), QStringLiteral("Reset"));
    BitBtnTAGS_RESET->setToolTip(QStringLiteral("forget every tag and count again from now"));
    BitBtnTAGS_EXPORT = plat::makeButton(this, QStringLiteral("BitBtnTAGS_EXPORT"), QStringLiteral("Export CSV…"));
    LabelTAGS_INFO = plat::makeLabel(this, QStringLiteral("LabelTAGS_INFO"), QString());
    row->addWidget(BitBtnTAGS_RESET);
    row->addWidget(BitBtnTAGS_EXPORT);
    row->addSpacing(12);
    row->addWidget(LabelTAGS_INFO, 1);
    v->addLayout(row);

    model_ = new tags::TagTableModel(stats_, this);
    TableTAGS = new QTableView(this);
    TableTAGS->setObjectName(QStringLiteral("TableTAGS"));
    TableTAGS->setModel(model_);
    TableTAGS->setSortingEnabled(true);
    // Clearing the indicator starts the table unsorted, matching sortColumn_ = -1.
    TableTAGS->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    TableTAGS->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableTAGS->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableTAGS->verticalHeader()->hide();
    // Fixed row heights and column widths: 10 000 rows never get measured one by one.
    TableTAGS->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets one fixed height: font height plus 6 pixels.
    TableTAGS->verticalHeader()->setDefaultSectionSize(TableTAGS->fontMetrics().height() + 6);
    TableTAGS->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    TableTAGS->horizontalHeader()->setStretchLastSection(true);
    // The default column width fits a text of the form 00:00:00.000.
    TableTAGS->horizontalHeader()->setDefaultSectionSize(TableTAGS->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    TableTAGS->setWordWrap(false);
    TableTAGS->setColumnWidth(tags::TagTableModel::Tag,
                             TableTAGS->fontMetrics().horizontalAdvance(QStringLiteral("3000E2003412DC03011900000000")) + 16);
    // Counts and signals need less room than the times of day.
    const int narrow = TableTAGS->fontMetrics().horizontalAdvance(QStringLiteral("Signal last")) + 16;
    // This relies on Reads through SignalMax being consecutive in the enum.
    for (int c = tags::TagTableModel::Reads; c <= tags::TagTableModel::SignalMax; ++c)
        TableTAGS->setColumnWidth(c, narrow);

    auto *chart = new QChart;
    chart_ = chart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignRight);
    QFont legendFont = font();
    // The font may be sized in pixels or in points: pixels shrink by one, down to 8; points shrink
    // to 85%.
    if (legendFont.pixelSize() > 0)
        legendFont.setPixelSize(std::max(8, legendFont.pixelSize() - 1));
    else
        legendFont.setPointSizeF(legendFont.pointSizeF() * 0.85);
    chart->legend()->setFont(legendFont);
    chart->setMargins(QMargins(4, 4, 4, 4));
    axisX_ = new QValueAxis(chart);
    axisX_->setObjectName(QStringLiteral("AxisTAGS_TIME"));
    // The x axis spans kHistoryMs back to now, in seconds, with a tick every 10 s anchored at 0.
    axisX_->setRange(-double(TagStats::kHistoryMs) / 1000, 0);
    axisX_->setTickType(QValueAxis::TicksDynamic);
    axisX_->setTickAnchor(0);
    axisX_->setTickInterval(10);
    axisX_->setLabelFormat(QStringLiteral("%d"));
    axisX_->setTitleText(QStringLiteral("seconds (0 = now)"));
    axisY_ = new QValueAxis(chart);
    axisY_->setObjectName(QStringLiteral("AxisTAGS_SIGNAL"));
    axisY_->setTickType(QValueAxis::TicksDynamic);
    axisY_->setTitleText(QStringLiteral("signal"));
    // This range holds until the first plot with a signal replaces it.
    axisY_->setRange(-100, 0);
    axisY_->setTickAnchor(0);
    axisY_->setTickInterval(20);
    axisY_->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(axisX_, Qt::AlignBottom);
    chart->addAxis(axisY_, Qt::AlignLeft);
    // All kMaxSeries series are made once, hidden; refreshPlot reuses them by position.
    for (int i = 0; i < kMaxSeries; ++i) {
        auto *s = new QLineSeries(chart);
        s->setObjectName(QStringLiteral("SeriesTAGS_%1").arg(i));
        // Sixteen colours that tell the lines apart; the theme has only five.
        s->setColor(QColor::fromHsv((i * 360 / kMaxSeries * 7) % 360, i % 2 ? 160 : 255, i % 4 < 2 ? 200 : 140));
        chart->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        s->setVisible(false);
        series_.push_back(s);
    }
    // Markers stay hidden along with their series until refreshPlot uses the series.
    for (QLegendMarker *m : chart->legend()->markers())
        m->setVisible(false);
    ChartTAGS_SIGNAL = new QChartView(chart, this);
    ChartTAGS_SIGNAL->setObjectName(QStringLiteral("ChartTAGS_SIGNAL"));
    ChartTAGS_SIGNAL->setRenderHint(QPainter::Antialiasing, false);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("SplitterTAGS"));
    split->addWidget(TableTAGS);
    split->addWidget(ChartTAGS_SIGNAL);
    split->setChildrenCollapsible(false);
    ChartTAGS_SIGNAL->setMinimumHeight(220);
    split->setSizes({330, 330});
    v->addWidget(split, 1);

    TimerTAGS = plat::makeTimer(this, QStringLiteral("TimerTAGS"), kRefreshMs, false);
    plat::connectHandler(TimerTAGS, &QTimer::timeout, this, [this] { TimerTAGSTimer(); });
    plat::connectHandler(BitBtnTAGS_RESET, &QPushButton::clicked, this, [this] { BitBtnTAGS_RESETClick(); });
    plat::connectHandler(BitBtnTAGS_EXPORT, &QPushButton::clicked, this, [this] { BitBtnTAGS_EXPORTClick(); });
    // A new selection is drawn at once, not at the next tick.
    connect(TableTAGS->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { plat::guarded([this] { refreshPlot(QDateTime::currentMSecsSinceEpoch()); }); });
}

void TFormTAGS::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Closed, the window costs nothing but the statistics themselves.
    plat::setTimerEnabled(TimerTAGS, true);
    // A full refresh on show, so the window does not show old figures until the first tick.
    plat::guarded([this] { refreshAt(QDateTime::currentMSecsSinceEpoch()); });
}

void TFormTAGS::hideEvent(QHideEvent *e)
{
    // Once hidden, nothing expires or refreshes here; the console goes on feeding the stats.
    plat::setTimerEnabled(TimerTAGS, false);
    QWidget::hideEvent(e);
}

void TFormTAGS::TimerTAGSTimer()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Expiring first makes the counts, rates and grey rows in the table hold for now.
    stats_->expire(now);
    refreshTable();
    // The plot moves at half the table's rate: it is what costs most to draw.
    if (++tick_ % 2 == 0)
        refreshPlot(now);
    // The info line shows tag and read counts, plus a clause on overflow reads when there are any.
    LabelTAGS_INFO->setText(
        QStringLiteral("%1 tags, %2 reads").arg(stats_->count()).arg(stats_->totalReads())
        + (stats_->overflowReads() ? QStringLiteral(", %1 reads of tags beyond the first %2 not listed")
                                         .arg(stats_->overflowReads())
                                         .arg(TagStats::kMaxTags)
                                   : QString()));
}

void TFormTAGS::refreshTable()
{
    // The rows on screen; after new rows or a re-sort the view draws everything anyway.
    const int first = TableTAGS->rowAt(0);
    // rowAt gives -1 past the last row or on an empty table; -1 at the bottom becomes INT_MAX,
    // which refresh() clamps.
    const int last = TableTAGS->rowAt(TableTAGS->viewport()->height() - 1);
    model_->refresh(std::max(first, 0), last < 0 ? std::numeric_limits<int>::max() : last);
}

void TFormTAGS::refreshAt(qint64 nowMs)
{
    stats_->expire(nowMs);
    refreshTable();
    refreshPlot(nowMs);
    // Resetting tick_ puts the next timer plot two ticks after this full refresh.
    tick_ = 0;
}

void TFormTAGS::refreshPlot(qint64 nowMs)
{
    // Candidates: the selected rows, or every tag in the table's order.
    QList<int> candidates;
    // Only rows selected whole are listed, each mapped to its record through recordAt.
    const QModelIndexList sel = TableTAGS->selectionModel()->selectedRows();
    if (!sel.isEmpty()) {
        for (const QModelIndex &i : sel)
            candidates.append(model_->recordAt(i.row()));
    } else {
        candidates = model_->order();
    }
    const tags::SignalPlot plot = tags::PlotSignal(*stats_, candidates, nowMs);
    plotted_ = plot.records;
    for (int k = 0; k < kMaxSeries; ++k) {
        QLineSeries *s = series_[static_cast<size_t>(k)];
        // Series k draws line k; spare series are cleared only when they still hold points, so
        // idle series cost no redraw.
        const bool on = k < plot.records.size();
        if (on) {
            // A new name lays the legend out again: only when the line changes hands.
            const QString &name = stats_->record(plot.records.at(k)).tag;
            if (s->name() != name)
                s->setName(name);
            s->replace(plot.points[static_cast<size_t>(k)]);
        } else if (s->count()) {
            s->clear();
        }
        if (s->isVisible() != on)
            s->setVisible(on);
        // Each series' legend marker is kept in step with the series' visibility.
        const auto markers = chart_->legend()->markers(s);
        if (!markers.isEmpty() && markers.first()->isVisible() != on)
            markers.first()->setVisible(on);
    }
    // The axis is reset only when its range differs; with no signal, the last range stays.
    if (plot.hasSignal && (axisY_->min() != plot.signal.min || axisY_->max() != plot.signal.max)) {
        axisY_->setRange(plot.signal.min, plot.signal.max);
        axisY_->setTickAnchor(0);
        axisY_->setTickInterval(plot.signal.interval);
    }
}

void TFormTAGS::BitBtnTAGS_RESETClick()
{
    // reset() changes the generation, so the refresh rebuilds the model from scratch.
    stats_->reset();
    refreshAt(QDateTime::currentMSecsSinceEpoch());
}

void TFormTAGS::BitBtnTAGS_EXPORTClick()
{
    // The file holds the figures as of the click, in the table's order.
    refreshAt(QDateTime::currentMSecsSinceEpoch());
    // The suggested name carries the local time of day.
    const QString preset = QStringLiteral("tags-") + QDateTime::currentDateTime().toString(QStringLiteral("hh_mm_ss")) + QStringLiteral(".csv");
    const QString name = plat::saveFileDialog(this, QStringLiteral("Export tags"), preset, QStringLiteral("CSV files (*.csv)"));
    // An empty name means the dialog was cancelled: nothing is written.
    if (name.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves an existing file as it was.
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        throw plat::Error(QStringLiteral("Cannot create file \"%1\". %2").arg(name, f.errorString()));
    const QByteArray bytes = tags::csvBytes(*stats_, model_->order());
    // A short write or a failed commit is reported with the file name and Qt's error text.
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw plat::Error(QStringLiteral("Cannot write file \"%1\". %2").arg(name, f.errorString()));
}
