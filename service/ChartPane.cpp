/*
 * Each ChartPane hooks one QChartView: it adds a grey series and two dashed cursor series to the
 * view's chart, listens to both value axes and filters the viewport's events. Wheel events become
 * zoomX, panX or zoomY calls that set axis ranges. Every range change, whether from those calls or
 * from Qt's rubber band, goes through rangeMoved. rangeMoved places the ticks once placeOwnTicks
 * has been called, redraws the cursor lines and reports x changes. The owner sets the pointAt and
 * pointText callbacks, which turn pointer positions into cursors and tips; without them a
 * Ctrl+click is still eaten but sets nothing.
 */
#include "ChartPane.h"

#include "SERV.h"

#include <ChartMath.h>
#include <Handler.h>

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QScopedValueRollback>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// New range of [lo, hi] zoomed by notches about `about`; zooming out stops at the extent.
std::pair<double, double> zoomed(double lo, double hi, double about, double notches, double e0, double e1)
{
    // A pointer outside the range zooms about the nearer edge. f is the new width as a share of
    // the old: one notch halves it and -1 doubles it. For example, 0..100 about 50 gives 25..75
    // for 1 and -50..150 for -1.
    about = std::clamp(about, lo, hi);
    const double f = std::pow(0.5, notches);
    double a = about - (about - lo) * f, b = about + (hi - about) * f;
    // Zooming out stops at the extent, or at the current edge where the range already reaches past
    // it, so it never narrows a side: -50..150 with extent 0..100 becomes 0..100.
    if (notches < 0) {
        a = std::max(a, std::min(lo, e0));
        b = std::min(b, std::max(hi, e1));
    }
    return {a, b};
}

} // namespace

QChart *makeChart(const QString &title)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundBrush(Qt::white);
    chart->setPlotAreaBackgroundVisible(true);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 2, 4, 2));
    return chart;
}

void placeAxisTicks(QValueAxis *axis, int intervals, double minInterval)
{
    // The range is set only when it moves, so an already whole range raises no rangeChanged. A
    // NiceTicks result of 0..100 by 20 gives 6 ticks; lround absorbs rounding in the division.
    const chart::AxisTicks t = chart::NiceTicks(axis->min(), axis->max(), intervals, minInterval);
    if (t.min != axis->min() || t.max != axis->max())
        axis->setRange(t.min, t.max);
    axis->setTickCount(static_cast<int>(std::lround((t.max - t.min) / t.interval)) + 1);
}

ChartPane::ChartPane(QChartView *view, QLineSeries *main, const QString &name, QObject *parent)
    : QObject(parent), view_(view), main_(main)
{
    setObjectName(name);
    QChart *chart = view->chart();
    // value(0) gives nullptr when the chart has no axis of that direction.
    ax_ = qobject_cast<QValueAxis *>(chart->axes(Qt::Horizontal).value(0));
    ay_ = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
    // Series are drawn in the order they were added: the grey one first, behind.
    if (main->chart())
        chart->removeSeries(main);
    grey_ = new QLineSeries;
    grey_->setObjectName(name + QStringLiteral("Compare"));
    grey_->setColor(QColor(160, 160, 160));
    QList<QLineSeries *> all{grey_, main};
    const std::array<QColor, 2> markColors{Qt::blue, QColor(0, 128, 0)};
    // Cursor A (index 0) is blue and cursor B green, both dashed.
    for (int i = 0; i < 2; ++i) {
        marks_[i] = new QLineSeries;
        marks_[i]->setObjectName(name + (i ? QStringLiteral("CursorB") : QStringLiteral("CursorA")));
        QPen pen(markColors[i]);
        pen.setStyle(Qt::DashLine);
        marks_[i]->setPen(pen);
        all << marks_[i];
    }
    // Every series shares the pane's two axes, so valueAt, mapped through main_, holds for all of
    // them.
    for (QLineSeries *s : all) {
        chart->addSeries(s);
        s->attachAxis(ax_);
        s->attachAxis(ay_);
    }
    plat::connectHandler(ax_, &QValueAxis::rangeChanged, this, [this] { rangeMoved(true); });
    plat::connectHandler(ay_, &QValueAxis::rangeChanged, this, [this] { rangeMoved(false); });
    // Tracking delivers moves with no button down, which the tips need.
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
}

// This only marks the pane; ticks are placed at the next range change, not now.
void ChartPane::placeOwnTicks(double minIntervalX, double minIntervalY)
{
    ownTicks_ = true;
    minTickX_ = minIntervalX;
    minTickY_ = minIntervalY;
}

void ChartPane::rangeMoved(bool x)
{
    // Ranges set while the ticks are placed are part of the change that set them off.
    if (placing_)
        return;
    // A change on either axis places both axes again and stretches the cursor lines to the y range
    // now set.
    if (ownTicks_)
        placeTicks();
    drawCursors();
    if (x)
        emit xRangeChanged();
}

void ChartPane::placeTicks()
{
    // The rollback clears placing_ even if placing throws, so later range changes are not ignored
    // for good.
    const QScopedValueRollback<bool> busy(placing_, true);
    placeAxisTicks(ax_, srv::kChartXIntervals, minTickX_);
    placeAxisTicks(ay_, srv::kChartYIntervals, minTickY_);
}

void ChartPane::setCursor(int which, const std::optional<QPointF> &p)
{
    // which is 0 or 1. cursorsChanged goes out even when p equals the old cursor.
    cursors_[which] = p;
    drawCursors();
    emit cursorsChanged();
}

void ChartPane::clearCursors()
{
    // Nothing to clear sends no signal.
    if (!cursors_[0] && !cursors_[1])
        return;
    cursors_ = {};
    drawCursors();
    emit cursorsChanged();
}

void ChartPane::drawCursors()
{
    // A vertical line from the bottom of the plot to its top.
    for (int i = 0; i < 2; ++i) {
        // The lines are drawn from the axis's current y range, so each range change must redraw
        // them.
        if (cursors_[i])
            marks_[i]->replace({QPointF(cursors_[i]->x(), ay_->min()), QPointF(cursors_[i]->x(), ay_->max())});
        else
            marks_[i]->clear();
    }
}

void ChartPane::zoomX(double about, double notches)
{
    // Zooming in stops short of minSpanX: with minSpanX 2, zooming 0..3 one notch about 1.5 would
    // give 0.75..2.25 and is dropped. Zooming out is always applied.
    const auto [a, b] = zoomed(ax_->min(), ax_->max(), about, notches, extent.x0, extent.x1);
    if (b - a >= minSpanX || notches < 0)
        ax_->setRange(a, b);
}

void ChartPane::panX(double notches)
{
    const double lo = ax_->min(), hi = ax_->max();
    // One tick interval; max(1, …) keeps a single tick from dividing by zero.
    const double step = (hi - lo) / std::max(1, ax_->tickCount() - 1);
    // Forward moves toward the start. Whole ticks, so the range stays on them; only while
    // there is data beyond that edge, and at most up to it (rounded out to a tick).
    const double want = -notches * step;
    const double room = want < 0 ? lo - extent.x0 : extent.x1 - hi;
    if (room <= 0 || step <= 0 || want == 0)
        return;
    // For example, 10..110 with 6 ticks has step 20. One notch forward, with the extent starting
    // at 0, has room 10, rounded out to 20, so the range becomes -10..90.
    const double shift = std::copysign(std::min(std::abs(want), std::ceil(room / step) * step), want);
    ax_->setRange(lo + shift, hi + shift);
}

void ChartPane::zoomY(double about, double notches)
{
    const auto [a, b] = zoomed(ay_->min(), ay_->max(), about, notches, extent.y0, extent.y1);
    // Unlike zoomX there is no narrowest span; only an empty or inverted range is refused.
    if (b > a)
        ay_->setRange(a, b);
}

QPointF ChartPane::valueAt(const QPointF &viewportPos) const
{
    QChart *chart = view_->chart();
    // Viewport pixels go to scene coordinates, then to chart item coordinates, then to values on
    // main_'s axes.
    return chart->mapToValue(chart->mapFromScene(view_->mapToScene(viewportPos.toPoint())), main_);
}

bool ChartPane::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != view_->viewport())
        return QObject::eventFilter(watched, e);
    bool eaten = false;
    plat::guarded([&] {
        switch (e->type()) {
        case QEvent::Wheel: {
            auto *w = static_cast<QWheelEvent *>(e);
            const QPoint d = w->angleDelta();
            // One notch is 120 eighths of a degree. The vertical delta is used, or the horizontal
            // one when there is none, so 240 gives two notches.
            const double notches = (d.y() != 0 ? d.y() : d.x()) / 120.0;
            const QPointF v = valueAt(w->position());
            if (w->modifiers() & Qt::ControlModifier)
                zoomY(v.y(), notches);
            else if (w->modifiers() & Qt::ShiftModifier)
                panX(notches);
            else
                zoomX(v.x(), notches);
            // The wheel event is eaten, so QChartView never scrolls or zooms by itself.
            eaten = true;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(e);
            // The right button's release belongs to the context menu, not to Qt's zoom-out;
            // Ctrl+click sets a cursor instead of starting a rubber band.
            if (m->button() == Qt::RightButton && e->type() == QEvent::MouseButtonRelease) {
                eaten = true;
            } else if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier)) {
                // Only the press sets the cursor. The release is eaten too, so neither reaches the
                // rubber band, and the click is eaten even without pointAt.
                if (e->type() == QEvent::MouseButtonPress && pointAt)
                    setCursor(m->modifiers() & Qt::ShiftModifier ? 1 : 0, pointAt(valueAt(m->position()).x()));
                eaten = true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *m = static_cast<QMouseEvent *>(e);
            // No tips while a button is down, e.g. while a rubber band is dragged; both callbacks
            // are needed.
            if (m->buttons() != Qt::NoButton || !pointAt || !pointText)
                break;
            const std::optional<QPointF> p = pointAt(valueAt(m->position()).x());
            if (p)
                QToolTip::showText(m->globalPosition().toPoint(), pointText(*p), view_);
            else
                QToolTip::hideText();
            break;
        }
        case QEvent::Leave:
            QToolTip::hideText();
            break;
        default:
            break;
        }
    });
    // Events not eaten go on to the view.
    return eaten || QObject::eventFilter(watched, e);
}
