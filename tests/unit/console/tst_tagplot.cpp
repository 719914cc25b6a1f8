// The tag window's plot as pure maths over the statistics: which tags get a line, the points
// a line keeps per bucket of time, and the signal axis.
#include "TagPlot.h"
#include "TagStats.h"

#include <QtTest>

using tags::TagStats;

namespace {

// A time well away from zero, at the start of a bucket.
constexpr qint64 kBase = 1700000000000;

QList<int> all(const TagStats &s)
{
    QList<int> l;
    for (int i = 0; i < s.count(); ++i)
        l << i;
    return l;
}

} // namespace

class TestTagPlot : public QObject {
    Q_OBJECT
private slots:
    // At most 16 lines, strongest first, only candidates with a signal in the last 60 s.
    void choosesTags()
    {
        TagStats s;
        const qint64 now = kBase + 100000;
        s.take("old strong", "0", now - TagStats::kHistoryMs);     // just outside
        s.take("edge", "-0.5", now - TagStats::kHistoryMs + 1);     // just inside
        s.take("no signal", "n/a", now - 10);
        for (int i = 1; i <= 16; ++i)
            s.take(QStringLiteral("T%1").arg(i), QString::number(-i), now - 1000);
        tags::SignalPlot p = tags::PlotSignal(s, all(s), now);
        QList<int> expect{s.indexOf("edge")};
        for (int i = 1; i < tags::kPlotLines; ++i)
            expect << s.indexOf(QStringLiteral("T%1").arg(i));
        QCOMPARE(p.records, expect);
        QCOMPARE(p.points.size(), std::size_t(tags::kPlotLines));
        QCOMPARE(p.points[0], (QList<QPointF>{{-59.999, -0.5}}));
        QVERIFY(p.hasSignal);
        QCOMPARE(p.signal.min, -15.0);
        QCOMPARE(p.signal.max, 0.0);
        QCOMPARE(p.signal.interval, 5.0);

        // Only the candidates (the selected rows), in strength order whatever theirs; indices
        // that are no record are passed over.
        p = tags::PlotSignal(s, {s.indexOf("T16"), 999, s.indexOf("no signal"), s.indexOf("T3"), -1}, now);
        QCOMPARE(p.records, (QList<int>{s.indexOf("T3"), s.indexOf("T16")}));
        QCOMPARE(p.signal.min, -20.0);
        QCOMPARE(p.signal.max, 0.0);

        p = tags::PlotSignal(s, {s.indexOf("no signal"), s.indexOf("old strong")}, now);
        QVERIFY(p.records.isEmpty());
        QVERIFY(!p.hasSignal);
    }

    // A fast tag keeps its first, lowest, highest and last point of each second; the buckets
    // are fixed to the clock, so the next second starts a bucket of its own.
    void bucketsKeepPeaks()
    {
        TagStats s;
        for (int i = 0; i < tags::kPlotBucketMs; ++i)
            s.take("A", i == 100 ? "-1" : i == 150 ? "-99" : "-50", kBase + i);
        s.take("A", "-60", kBase + tags::kPlotBucketMs);
        s.take("A", "-70", kBase + tags::kPlotBucketMs + 1);
        const qint64 now = kBase + 2000;
        const tags::SignalPlot p = tags::PlotSignal(s, all(s), now);
        QCOMPARE(p.records, QList<int>{0});
        const QList<QPointF> expect{{-2.0, -50}, {-1.9, -1}, {-1.85, -99}, {-1.001, -50}, {-1.0, -60}, {-0.999, -70}};
        QCOMPARE(p.points[0], expect);
    }

    // A nearly flat line still gets a few round ticks: at least 10 high about its middle.
    void flatLineAxis()
    {
        TagStats s;
        s.take("A", "-10", kBase);
        s.take("A", "-11", kBase + 1);
        const tags::SignalPlot p = tags::PlotSignal(s, all(s), kBase + 10);
        QCOMPARE(p.signal.min, -16.0);
        QCOMPARE(p.signal.max, -4.0);
        QCOMPARE(p.signal.interval, 2.0);
    }
};

QTEST_GUILESS_MAIN(TestTagPlot)
#include "tst_tagplot.moc"
