#pragma once
// Points for drawing a long run of values: every point while they fit, otherwise the lowest and
// highest of each index range, so no peak is lost however many values fall on one pixel.
#include <QList>
#include <QPointF>
#include <algorithm>

namespace srv {

// Value i is drawn at x0 + i * dx. Up to maxPoints values are drawn one for one; beyond, the
// min and max of each of maxPoints/2 index ranges, in index order (X stays ascending).
template <typename Y>
QList<QPointF> EnvelopePoints(const Y *ys, qsizetype count, int maxPoints, double x0 = 0, double dx = 1)
{
    QList<QPointF> pts;
    auto at = [&](qsizetype i) { return QPointF(x0 + static_cast<double>(i) * dx, static_cast<double>(ys[i])); };
    if (count <= maxPoints) {
        pts.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            pts.append(at(i));
        return pts;
    }
    const qsizetype buckets = std::max(1, maxPoints / 2);
    pts.reserve(buckets * 2);
    for (qsizetype b = 0; b < buckets; ++b) {
        const qsizetype from = count * b / buckets;
        const qsizetype to = count * (b + 1) / buckets;
        if (from >= to)
            continue;
        qsizetype lo = from, hi = from;
        for (qsizetype i = from + 1; i < to; ++i) {
            if (ys[i] < ys[lo])
                lo = i;
            if (ys[i] > ys[hi])
                hi = i;
        }
        const qsizetype first = std::min(lo, hi), second = std::max(lo, hi);
        pts.append(at(first));
        if (second != first)
            pts.append(at(second));
    }
    return pts;
}

} // namespace srv
