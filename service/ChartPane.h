#pragma once
// What each view of the service window's data chart adds to Qt Charts: the wheel zooms the x
// axis about the pointer (Shift+wheel pans it, Ctrl+wheel zooms the y axis), Ctrl+click sets
// cursor A and Ctrl+Shift+click cursor B on the nearest point, a tip names the point under the
// pointer, the right button is left to the context menu, and a grey series runs behind the
// main one.
#include <QObject>
#include <QPointF>
#include <QString>
#include <array>
#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

// A chart as the window draws them: white, no legend, no animation, narrow margins.
QChart *makeChart(const QString &title);
// The axis's range out to whole tick intervals (chart::NiceTicks), with a tick at each. Fixed
// ticks on such a range fall on round values; dynamic ticks would lay out one label per old
// interval first, thousands after a zoom back out.
void placeAxisTicks(QValueAxis *axis, int intervals, double minInterval);

class ChartPane : public QObject {
    Q_OBJECT
public:
    // The view's chart holds one horizontal and one vertical value axis; main is attached to
    // them there already or is added here.
    ChartPane(QChartView *view, QLineSeries *main, const QString &name, QObject *parent);

    QChartView *view() const { return view_; }
    QLineSeries *main() const { return main_; }
    QLineSeries *grey() const { return grey_; }
    QValueAxis *axisX() const { return ax_; }
    QValueAxis *axisY() const { return ay_; }

    // The point drawn nearest to x, none while nothing is drawn; and the tip for a point.
    std::function<std::optional<QPointF>(double x)> pointAt;
    std::function<QString(const QPointF &)> pointText;

    // How far the wheel may zoom out or pan: the data's own ranges.
    struct Extent {
        double x0 = 0, x1 = 1, y0 = -1, y1 = 1;
    };
    Extent extent;
    // The narrowest x range the wheel zooms in to.
    double minSpanX = 2;

    // 0 is cursor A, 1 cursor B.
    const std::optional<QPointF> &cursor(int which) const { return cursors_[which]; }
    void setCursor(int which, const std::optional<QPointF> &p);
    void clearCursors();

    // Wheel notches (positive: away from the user): each zooms in two times about `about`,
    // or out as far as the extent; panning moves by whole tick intervals.
    void zoomX(double about, double notches);
    void panX(double notches);
    void zoomY(double about, double notches);
    // The view's pixel position as chart values.
    QPointF valueAt(const QPointF &viewportPos) const;
    // Every range set from now on goes out to whole tick intervals, with a tick at each (the
    // data chart of the window places its own).
    void placeOwnTicks(double minIntervalX, double minIntervalY);

signals:
    void cursorsChanged();
    // Once for each change of the x range, after its ticks are placed.
    void xRangeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void drawCursors();
    void rangeMoved(bool x);
    void placeTicks();

    QChartView *view_;
    QLineSeries *main_;
    QLineSeries *grey_;
    std::array<QLineSeries *, 2> marks_{};
    QValueAxis *ax_ = nullptr;
    QValueAxis *ay_ = nullptr;
    std::array<std::optional<QPointF>, 2> cursors_;
    bool ownTicks_ = false;
    double minTickX_ = 1, minTickY_ = 1;
    bool placing_ = false;
};
