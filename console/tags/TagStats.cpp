/*
 * Turns reader answers whose item 2 is "INV" into per-tag records and a time-ordered history of
 * points. takeAnswer picks the tag (item 5) and signal (item 6); take finds or adds the tag's
 * record through the hash of record positions, then appends a point. The one deque serves both
 * windows: expire moves rateStart_ past points older than the rate window, taking them off their
 * tags' recentReads, then pops points older than the plot window. Rates and history are as current
 * as the last expire() call. The file also formats times, decimals and the CSV export.
 */
#include "TagStats.h"

#include "AnswerItems.h"

#include <QDateTime>

#include <charconv>
#include <cmath>

namespace tags {

bool parseSignal(const QString &text, double *value)
{
    // Long digit runs are no signal strength; they would only lose precision in the average.
    const qsizetype n = text.size();
    // Empty text has no number, and at most 20 characters keeps the copy below inside the 24-byte
    // buffer.
    if (n == 0 || n > 20)
        return false;
    // i skips one leading sign; a sign alone leaves no digits, e.g. "-" gives intStart 1 and i 1,
    // and fails at the next check.
    qsizetype i = (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) ? 1 : 0;
    const qsizetype intStart = i;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
        ++i;
    if (i == intStart)
        return false;
    // A dot must be followed by at least one digit: "3." fails and "3.5" passes, while ".5" has
    // already failed for want of integer digits.
    if (i < n && text[i] == QLatin1Char('.')) {
        const qsizetype fracStart = ++i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            ++i;
        if (i == fracStart)
            return false;
    }
    // Anything left over, such as a space or an exponent, rejects the text.
    if (i != n)
        return false;
    // Checked above to be plain ASCII digits: no locale-aware parse needed (it is slow, and
    // this runs for every answer).
    char digits[24];
    qsizetype k = 0;
    // A leading '+' is dropped because std::from_chars does not accept one; a '-' is kept and
    // parsed as the sign.
    for (qsizetype j = text[0] == QLatin1Char('+') ? 1 : 0; j < n; ++j)
        digits[k++] = static_cast<char>(text[j].unicode());
    const auto r = std::from_chars(digits, digits + k, *value);
    // Both the error code and the end pointer are checked, so an out-of-range value or a partial
    // parse gives false.
    return r.ec == std::errc() && r.ptr == digits + k;
}

bool TagStats::takeAnswer(const QString &answer, qint64 nowMs)
{
    if (GetAnswerItem(2, answer) != QLatin1String("INV"))
        return false;
    take(GetAnswerItem(5, answer), GetAnswerItem(6, answer), nowMs);
    return true;
}

bool TagStats::takeAnswer(QByteArrayView answer, qint64 nowMs)
{
    if (GetAnswerItem(2, answer) != "INV")
        return false;
    // Bytes are widened as Latin-1, one character per byte, which the Latin-1 narrowing in
    // csvField turns back into the same bytes.
    take(QString::fromLatin1(GetAnswerItem(5, answer)), QString::fromLatin1(GetAnswerItem(6, answer)), nowMs);
    return true;
}

void TagStats::take(const QString &tag, const QString &signal, qint64 nowMs)
{
    // Records are only appended until reset(), so a position in index_ never changes and the
    // indexes held by history points stay valid.
    auto it = index_.constFind(tag);
    int idx;
    if (it != index_.constEnd()) {
        idx = it.value();
    } else {
        // Once kMaxTags tags are listed, a read of a new tag gets no record, no history point and
        // no count in totalReads_.
        if (count() >= kMaxTags) {
            ++overflowReads_;
            return;
        }
        idx = count();
        index_.insert(tag, idx);
        TagRecord r;
        r.tag = tag;
        r.firstMs = nowMs;
        records_.push_back(std::move(r));
    }
    TagRecord &r = records_[static_cast<size_t>(idx)];
    ++r.reads;
    ++totalReads_;
    r.lastMs = nowMs;
    double v = 0;
    const bool hasValue = parseSignal(signal, &v);
    if (hasValue) {
        // The first numeric read sets both extremes whatever its value, because minValue and
        // maxValue start at 0: a first signal of -60 gives min -60 and max -60, where a plain
        // comparison would keep max 0.
        if (r.signalReads == 0 || v < r.minValue) {
            r.minValue = v;
            r.minText = signal;
        }
        if (r.signalReads == 0 || v > r.maxValue) {
            r.maxValue = v;
            r.maxText = signal;
        }
        r.lastValue = v;
        r.lastText = signal;
        r.signalSum += v;
        ++r.signalReads;
    }
    // The oldest point goes before the new one is appended, so the deque never holds more than
    // kMaxPoints whatever the rate.
    if (history_.size() >= static_cast<size_t>(kMaxPoints))
        popFront();
    // Every counted read adds a point, with or without a signal; hasValue tells the plot whether
    // value means anything.
    history_.push_back(TagPoint{nowMs, idx, hasValue, v});
    // The new point is inside the rate window, so it counts here until expire moves rateStart_
    // past it.
    ++r.recentReads;
}

void TagStats::popFront()
{
    // Points before rateStart_ were already taken off recentReads by expire, so dropping one only
    // shifts rateStart_ down to keep it on the same point; only when rateStart_ is 0 is the front
    // point still counted and taken off here.
    if (rateStart_ == 0)
        --records_[static_cast<size_t>(history_.front().index)].recentReads;
    else
        --rateStart_;
    history_.pop_front();
}

void TagStats::expire(qint64 nowMs)
{
    // A read at t counts for the window as of now while now - window < t <= now.
    while (rateStart_ < history_.size() && history_[rateStart_].ms <= nowMs - kRateWindowMs) {
        --records_[static_cast<size_t>(history_[rateStart_].index)].recentReads;
        ++rateStart_;
    }
    // popFront keeps rateStart_ pointing at the same point while older ones go.
    while (!history_.empty() && history_.front().ms <= nowMs - kHistoryMs)
        popFront();
}

void TagStats::reset()
{
    records_.clear();
    index_.clear();
    history_.clear();
    rateStart_ = 0;
    totalReads_ = 0;
    overflowReads_ = 0;
    ++generation_;
}

QString timeOfDay(qint64 ms)
{
    // Only the local time of day is kept, so reads on different days can show the same text.
    return QDateTime::fromMSecsSinceEpoch(ms).time().toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString oneDecimal(double v)
{
    QString s = QString::number(v, 'f', 1);
    // Rounding a small negative such as -0.04 gives "-0.0", shown as "0.0".
    if (s == QLatin1String("-0.0"))
        s = QStringLiteral("0.0");
    return s;
}

namespace {

QByteArray csvField(const QString &text)
{
    QByteArray b = text.toLatin1();
    // For example, a"b comes out as "a""b", while ab stays bare.
    if (b.contains(',') || b.contains('"') || b.contains('\r') || b.contains('\n')) {
        b.replace("\"", "\"\"");
        b = '"' + b + '"';
    }
    return b;
}

} // namespace

QByteArray csvBytes(const TagStats &stats, const QList<int> &order)
{
    QByteArray out = "tag,reads,signal_last,signal_min,signal_avg,signal_max,first_seen,last_seen\r\n";
    for (int i : order) {
        const TagRecord &r = stats.record(i);
        out += csvField(r.tag);
        out += ',' + QByteArray::number(r.reads);
        out += ',' + csvField(r.lastText);
        out += ',' + csvField(r.minText);
        // For a tag without a numeric signal the average is left blank, as are the last, min and
        // max texts.
        out += ',' + (r.hasSignal() ? oneDecimal(r.average()).toLatin1() : QByteArray());
        out += ',' + csvField(r.maxText);
        out += ',' + timeOfDay(r.firstMs).toLatin1();
        out += ',' + timeOfDay(r.lastMs).toLatin1();
        out += "\r\n";
    }
    return out;
}

} // namespace tags
