#pragma once
// The antenna test's figures as a station reads them: per tag (item 5 of the "INV" answers)
// its reads, signal and first and last read, and for the whole test the cycles, distinct
// answers and tags and the time until 80, 90 and 100 % of the tags had been read. Pure code.
#include "TagStats.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace headless {

struct TagFigures {
    QString tag;
    quint64 reads = 0;
    bool hasSignal = false; // item 6 was a number at least once
    double minSignal = 0, avgSignal = 0, maxSignal = 0;
    qint64 firstMs = 0, lastMs = 0; // from the start of the test
};

struct AntennaFigures {
    int cycles = 0;  // INV_COUNT
    int answers = 0; // TAG_COUNT: distinct "INV" answers
    QList<TagFigures> tags; // in the order of their first read
    // Time from the start until 80, 90 and 100 % of the tags seen had their first read; -1
    // while no tag was seen.
    qint64 t80Ms = -1, t90Ms = -1, t100Ms = -1;
    qint64 durationMs = 0;
    // Empty when the test ran to its limit and the reader confirmed the stop.
    QString failure;
};

// The figures of stats (times taken from the start of the test) with the core's counters.
AntennaFigures antennaFigures(const tags::TagStats &stats, int cycles, int answers, qint64 durationMs);
// Time until percent % of the tags had their first read: the k-th smallest of firstReads,
// k = percent % of the count rounded up. -1 for none.
qint64 timeToShare(QList<qint64> firstReads, int percent);

struct Thresholds {
    std::optional<int> minTags;      // distinct tags
    std::optional<int> minReads;     // per tag
    std::optional<double> minSignal; // per tag, its average
    bool any() const { return minTags || minReads || minSignal; }
};

// One text per threshold that does not hold (empty: all hold), naming the tag and option.
QStringList failedThresholds(const AntennaFigures &f, const Thresholds &t);

// "TAG <tag> reads 12 signal -48/-47.5/-46 first 203 ms last 2201 ms" ("signal -" without).
QString tagLine(const TagFigures &t);
// "ANTENNA cycles 5 answers 25 tags 5 t80 410 ms t90 410 ms t100 412 ms time 1210 ms".
QString summaryLine(const AntennaFigures &f);
// A signal figure: integers as such, others with one decimal.
QString signalText(double v);

} // namespace headless
