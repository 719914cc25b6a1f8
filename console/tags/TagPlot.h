#pragma once
// What the tag window's signal plot draws, without widgets: which tags get a line, the points
// of each line, and the signal axis.
#include "TagStats.h"

#include <ChartMath.h>

#include <QList>
#include <QPointF>

#include <vector>

namespace tags {

// Lines at most.
constexpr int kPlotLines = 16;
// A line keeps at most four points per bucket of this many ms (its first, lowest, highest and
// last). The chart works out every line's outline again at each refresh, point by point: that
// is most of what the plot costs, so a bucket spans a second (a few pixels), its peaks kept.
constexpr qint64 kPlotBucketMs = 1000;
// The signal axis is at least this high: a flat line gets a few round ticks.
constexpr double kPlotMinSignalSpan = 10;
// About this many intervals on the signal axis.
constexpr int kPlotSignalIntervals = 5;

struct SignalPlot {
    // Record indices of the tags drawn, strongest (highest last signal) first.
    QList<int> records;
    // Per line: x in seconds relative to now (<= 0), y the signal.
    std::vector<QList<QPointF>> points;
    // The signal axis; only when some line has a point.
    bool hasSignal = false;
    chart::AxisTicks signal;
};

// The plot as of nowMs over the last TagStats::kHistoryMs: of the candidates (record indices,
// in the table's order), those with a signal in that time, strongest first, at most kPlotLines.
SignalPlot PlotSignal(const TagStats &stats, const QList<int> &candidates, qint64 nowMs);

} // namespace tags
