/*
 * Turns the per-tag statistics of an antenna test into figures. It adds the times until 80, 90 and
 * 100 % of the tags had been read, and formats them as TAG and ANTENNA lines. It also lists every
 * optional threshold that the result misses. Nothing here reads the port or holds state.
 */
#include "AntennaFigures.h"

#include <algorithm>
#include <cmath>

namespace headless {

// The list is taken by value, so sorting it leaves the caller's copy untouched.
qint64 timeToShare(QList<qint64> firstReads, int percent)
{
    if (firstReads.isEmpty())
        return -1;
    std::sort(firstReads.begin(), firstReads.end());
    const qint64 n = firstReads.size();
    // The share is rounded up. With n = 7 and 80 %, k = (560 + 99) / 100 = 6, giving the 6th
    // earliest read; at 100 %, k is 7. The clamp keeps k at 1 or more for 0 %.
    const qint64 k = std::clamp<qint64>((n * percent + 99) / 100, 1, n);
    return firstReads[k - 1];
}

AntennaFigures antennaFigures(const tags::TagStats &stats, int cycles, int answers, qint64 durationMs)
{
    AntennaFigures f;
    f.cycles = cycles;
    f.answers = answers;
    f.durationMs = durationMs;
    QList<qint64> first;
    // Tags keep the order of the records in stats.
    for (int i = 0; i < stats.count(); ++i) {
        const tags::TagRecord &r = stats.record(i);
        TagFigures t;
        t.tag = r.tag;
        t.reads = r.reads;
        t.hasSignal = r.hasSignal();
        t.minSignal = r.minValue;
        t.avgSignal = r.average();
        t.maxSignal = r.maxValue;
        t.firstMs = r.firstMs;
        t.lastMs = r.lastMs;
        f.tags.append(t);
        first.append(r.firstMs);
    }
    f.t80Ms = timeToShare(first, 80);
    f.t90Ms = timeToShare(first, 90);
    f.t100Ms = timeToShare(first, 100);
    return f;
}

QString signalText(double v)
{
    // Whole numbers are printed without decimals, so -48.0 becomes "-48". The 1e15 bound keeps the
    // cast to qint64 in range.
    if (v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    const QString s = QString::number(v, 'f', 1);
    // A value such as -0.04 rounds to "-0.0" and is shown as "0.0".
    return s == QLatin1String("-0.0") ? QStringLiteral("0.0") : s;
}

QStringList failedThresholds(const AntennaFigures &f, const Thresholds &t)
{
    QStringList failed;
    if (t.minTags && f.tags.size() < *t.minTags)
        failed << QStringLiteral("tags %1 < --min-tags %2").arg(f.tags.size()).arg(*t.minTags);
    for (const TagFigures &tag : f.tags) {
        // A negative --min-reads is treated as 0, so no tag fails on reads.
        if (t.minReads && tag.reads < static_cast<quint64>(std::max(0, *t.minReads)))
            failed << QStringLiteral("tag %1: reads %2 < --min-reads %3").arg(tag.tag).arg(tag.reads).arg(*t.minReads);
        if (t.minSignal) {
            // When --min-signal is given, a tag with no numeric signal always fails it.
            if (!tag.hasSignal)
                failed << QStringLiteral("tag %1: no signal < --min-signal %2").arg(tag.tag, signalText(*t.minSignal));
            else if (tag.avgSignal < *t.minSignal)
                failed << QStringLiteral("tag %1: average signal %2 < --min-signal %3")
                              .arg(tag.tag, QString::number(tag.avgSignal, 'f', 1), signalText(*t.minSignal));
        }
    }
    return failed;
}

QString tagLine(const TagFigures &t)
{
    // Signal is shown as min/avg/max, or "-" when the tag never had one.
    const QString signal = t.hasSignal ? signalText(t.minSignal) + QLatin1Char('/') + QString::number(t.avgSignal, 'f', 1)
            + QLatin1Char('/') + signalText(t.maxSignal)
                                       : QStringLiteral("-");
    return QStringLiteral("TAG %1 reads %2 signal %3 first %4 ms last %5 ms")
        .arg(t.tag)
        .arg(t.reads)
        .arg(signal)
        .arg(t.firstMs)
        .arg(t.lastMs);
}

QString summaryLine(const AntennaFigures &f)
{
    // Negative times, such as -1 when no tag was seen, are printed as "-".
    auto ms = [](qint64 v) { return v < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(v); };
    return QStringLiteral("ANTENNA cycles %1 answers %2 tags %3 t80 %4 t90 %5 t100 %6 time %7 ms")
        .arg(f.cycles)
        .arg(f.answers)
        .arg(f.tags.size())
        .arg(ms(f.t80Ms), ms(f.t90Ms), ms(f.t100Ms))
        .arg(f.durationMs);
}

} // namespace headless
