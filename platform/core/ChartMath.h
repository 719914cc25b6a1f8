#pragma once
// Chart maths of both tools, without widgets: round axis ticks, a least span for a range, and
// the min/max envelope that draws a great many points with a few and loses no peak.
#include <QList>
#include <QPointF>
#include <algorithm>

namespace chart {

// Round ticks for an axis over lo..hi: the interval is 1, 2 or 5 times a power of ten, at least
// minInterval, for about `intervals` intervals, and the range grows out to multiples of it.
// A flat range (lo == hi) is first stretched to take in zero, or to +-minInterval at zero.
struct AxisTicks {
    double min = 0;
    double max = 0;
    double interval = 1;
};
AxisTicks NiceTicks(double lo, double hi, int intervals, double minInterval);

// lo..hi widened about its middle to minSpan when it is narrower.
struct Span {
    double lo = 0;
    double hi = 0;
};
Span AtLeastSpan(double lo, double hi, double minSpan);

// The points one bucket of a line keeps: its lowest and highest point (the first of equals),
// and with ends also its first and last; each once, in x order.
class Envelope {
public:
    void add(double x, double y)
    {
        const QPointF p(x, y);
        if (count_ == 0) {
            first_ = lo_ = hi_ = p;
        } else {
            if (y < lo_.y())
                lo_ = p;
            if (y > hi_.y())
                hi_ = p;
        }
        last_ = p;
        ++count_;
    }
    bool isEmpty() const { return count_ == 0; }
    // Appends the kept points to out and empties the bucket.
    void flush(QList<QPointF> &out, bool ends);

private:
    QPointF first_, lo_, hi_, last_;
    qint64 count_ = 0;
};

// The points of count values, value i at x = x0 + i * dx: every value when count <= maxPoints;
// otherwise the envelope (lowest and highest value) of each of maxPoints / 2 index ranges, in
// index order.
template <typename Y>
QList<QPointF> EnvelopePoints(const Y *ys, qsizetype count, int maxPoints, double x0 = 0, double dx = 1)
{
    QList<QPointF> pts;
    auto x = [&](qsizetype i) { return x0 + static_cast<double>(i) * dx; };
    if (count <= maxPoints) {
        pts.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            pts.append(QPointF(x(i), static_cast<double>(ys[i])));
        return pts;
    }
    const qsizetype buckets = std::max(1, maxPoints / 2);
    pts.reserve(buckets * 2);
    Envelope e;
    for (qsizetype b = 0; b < buckets; ++b) {
        const qsizetype from = count * b / buckets;
        const qsizetype to = count * (b + 1) / buckets;
        for (qsizetype i = from; i < to; ++i)
            e.add(x(i), static_cast<double>(ys[i]));
        e.flush(pts, false);
    }
    return pts;
}

} // namespace chart
