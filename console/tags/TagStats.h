#pragma once
// Per-tag statistics of the reader's "INV" answers: no widgets, no clock of its own.
// Taking an answer is O(1) (one hash lookup), so the console gathers them from the start
// whether or not the tag window is open.
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <vector>

namespace tags {

// Item 6 as a signal: an optional sign, digits, an optional fraction; nothing else.
bool parseSignal(const QString &text, double *value);

struct TagRecord {
    QString tag;              // item 5, exactly as it came
    quint64 reads = 0;        // "INV" answers of this tag
    qint64 firstMs = 0;       // ms since the epoch
    qint64 lastMs = 0;
    // Over the answers whose item 6 is a number; empty texts while there was none.
    quint64 signalReads = 0;
    double signalSum = 0;
    double lastValue = 0, minValue = 0, maxValue = 0;
    QString lastText, minText, maxText; // as they stood in the answers
    int recentReads = 0;      // answers within the rate window
    bool hasSignal() const { return signalReads > 0; }
    double average() const { return signalReads ? signalSum / double(signalReads) : 0.0; }
};

// One answer of a tag in the time order of arrival, for the rate window and the plot.
struct TagPoint {
    qint64 ms;
    int index;     // record index
    bool hasValue;
    double value;
};

class TagStats {
public:
    static constexpr qint64 kRateWindowMs = 5000;
    static constexpr qint64 kHistoryMs = 60000;
    // Points kept at most, whatever the rate (60 s at ~4 000 answers a second).
    static constexpr int kMaxPoints = 250000;
    // Distinct tags listed at most; answers of further tags only counted in overflowReads().
    static constexpr int kMaxTags = 100000;

    // One answer as the console's pump hands it: counted when item 2 is "INV".
    // Returns true when it was counted.
    bool takeAnswer(const QString &answer, qint64 nowMs);
    bool takeAnswer(QByteArrayView answer, qint64 nowMs);
    // One read of tag with signal text (item 6).
    void take(const QString &tag, const QString &signal, qint64 nowMs);
    // Drops answers older than the rate and plot windows as of nowMs.
    void expire(qint64 nowMs);
    void reset();

    int count() const { return static_cast<int>(records_.size()); }
    const TagRecord &record(int i) const { return records_[static_cast<size_t>(i)]; }
    int indexOf(const QString &tag) const { return index_.value(tag, -1); }
    // Reads a second over the rate window, as of the last expire().
    double ratePerSecond(int i) const { return record(i).recentReads * 1000.0 / double(kRateWindowMs); }
    // Answers of the last 60 s (as of the last expire()), oldest first.
    const std::deque<TagPoint> &history() const { return history_; }
    quint64 totalReads() const { return totalReads_; }
    quint64 overflowReads() const { return overflowReads_; }
    // Bumped by reset(), so views know their rows went away.
    quint64 generation() const { return generation_; }

private:
    void popFront();

    std::vector<TagRecord> records_;
    QHash<QString, int> index_;
    std::deque<TagPoint> history_;
    // history_[0 .. rateStart_) are outside the rate window but still inside the plot's.
    size_t rateStart_ = 0;
    quint64 totalReads_ = 0;
    quint64 overflowReads_ = 0;
    quint64 generation_ = 0;
};

// Time of day with milliseconds in local time: "hh:mm:ss.zzz".
QString timeOfDay(qint64 ms);
// One decimal, never "-0.0".
QString oneDecimal(double v);

// The CSV of the given records in the given order: header and one line per tag, CR LF after
// each line (RFC 4180). A tag holding a comma, a double quote, CR or LF is put in double
// quotes with its double quotes doubled. Characters below 256 become single bytes, so a tag
// keeps the bytes the reader sent.
QByteArray csvBytes(const TagStats &stats, const QList<int> &order);

} // namespace tags
