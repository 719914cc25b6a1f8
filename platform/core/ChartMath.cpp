#include "ChartMath.h"

#include <algorithm>
#include <cmath>

namespace chart {

AxisTicks NiceTicks(double lo, double hi, int intervals, double minInterval)
{
    if (hi <= lo) {
        // A flat line: drawn against zero, or around it when it is zero.
        hi = std::max(lo, 0.0);
        lo = std::min(lo, 0.0);
        if (hi <= lo) {
            lo = -minInterval;
            hi = minInterval;
        }
    }
    const double span = std::max(hi - lo, minInterval);
    const double raw = span / std::max(1, intervals);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    // A little slack so that 2.0000000001 still counts as 2.
    const double step = (f <= 1 + 1e-9 ? 1 : f <= 2 + 1e-9 ? 2 : f <= 5 + 1e-9 ? 5 : 10) * power;
    AxisTicks t;
    t.interval = std::max(step, minInterval);
    t.min = std::floor(lo / t.interval + 1e-9) * t.interval;
    t.max = std::ceil(hi / t.interval - 1e-9) * t.interval;
    return t;
}

Span AtLeastSpan(double lo, double hi, double minSpan)
{
    if (hi - lo >= minSpan)
        return {lo, hi};
    const double mid = (lo + hi) / 2;
    return {mid - minSpan / 2, mid + minSpan / 2};
}

void Envelope::flush(QList<QPointF> &out, bool ends)
{
    if (count_ == 0)
        return;
    QPointF keep[4];
    int n = 0;
    if (ends)
        keep[n++] = first_;
    keep[n++] = lo_;
    keep[n++] = hi_;
    if (ends)
        keep[n++] = last_;
    // Stable: two points at one x keep the order first, lowest, highest, last.
    std::stable_sort(keep, keep + n, [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    const qsizetype start = out.size();
    for (int i = 0; i < n; ++i)
        if (std::find(out.cbegin() + start, out.cend(), keep[i]) == out.cend())
            out.append(keep[i]);
    count_ = 0;
}

} // namespace chart
