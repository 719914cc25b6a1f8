/*
 * Works out the data for the tag plot. The candidates are narrowed to records with a valued point
 * in the history window, ordered by last signal descending, and capped at kPlotLines. One pass
 * over the history then groups each line's points into buckets fixed to the clock through
 * chart::Envelope. Signal-axis ticks come from the lowest and highest values taken.
 */
#include "TagPlot.h"

#include <algorithm>
#include <limits>

namespace tags {

SignalPlot PlotSignal(const TagStats &stats, const QList<int> &candidates, qint64 nowMs)
{
    // Only points strictly after since count; a point exactly kHistoryMs old is left out.
    const qint64 since = nowMs - TagStats::kHistoryMs;
    const auto count = static_cast<size_t>(stats.count());
    // The plot has nothing to show for a tag without a point in its time.
    std::vector<char> inWindow(count, 0);
    for (const TagPoint &p : stats.history())
        if (p.hasValue && p.ms > since)
            inWindow[static_cast<size_t>(p.index)] = 1;
    SignalPlot plot;
    // Candidate indices outside the record range are skipped.
    for (int rec : candidates)
        if (rec >= 0 && static_cast<size_t>(rec) < count && inWindow[static_cast<size_t>(rec)])
            plot.records.append(rec);
    // Stable, so tags with equal last signal keep the candidates' (table) order.
    std::stable_sort(plot.records.begin(), plot.records.end(),
                     [&stats](int a, int b) { return stats.record(a).lastValue > stats.record(b).lastValue; });
    if (plot.records.size() > kPlotLines)
        plot.records.resize(kPlotLines);

    std::vector<int> lineOf(count, -1);
    for (int k = 0; k < plot.records.size(); ++k)
        lineOf[static_cast<size_t>(plot.records.at(k))] = k;
    const auto lines = static_cast<size_t>(plot.records.size());
    plot.points.resize(lines);
    std::vector<chart::Envelope> buckets(lines);
    // Fixed to the clock, so a bucket keeps its points from one refresh to the next.
    std::vector<qint64> bucketOf(lines, 0);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const TagPoint &p : stats.history()) {
        if (!p.hasValue || p.ms <= since)
            continue;
        const int line = lineOf[static_cast<size_t>(p.index)];
        if (line < 0)
            continue;
        const auto k = static_cast<size_t>(line);
        // Buckets come from absolute milliseconds: 12 345 678 ms falls in bucket 12 345. A point
        // in a new bucket first flushes the previous bucket's envelope into its line.
        const qint64 bucket = p.ms / kPlotBucketMs;
        if (bucket != bucketOf[k])
            buckets[k].flush(plot.points[k], true);
        bucketOf[k] = bucket;
        // x is seconds relative to now: a point 2500 ms old gives -2.5.
        buckets[k].add(double(p.ms - nowMs) / 1000.0, p.value);
        lo = std::min(lo, p.value);
        hi = std::max(hi, p.value);
    }
    for (size_t k = 0; k < lines; ++k)
        buckets[k].flush(plot.points[k], true);
    // lo <= hi only when at least one point was taken.
    if (lo <= hi) {
        const chart::Span s = chart::AtLeastSpan(lo, hi, kPlotMinSignalSpan);
        plot.hasSignal = true;
        plot.signal = chart::NiceTicks(s.lo, s.hi, kPlotSignalIntervals, 1);
    }
    return plot;
}

} // namespace tags
