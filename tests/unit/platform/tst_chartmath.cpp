// Chart maths of both tools' plots: round ticks, the least span of a range, the min/max
// envelope of a bucket and of a long block of words.
#include <ChartMath.h>

#include <QVector>
#include <QtTest>

class TestChartMath : public QObject {
    Q_OBJECT
private slots:
    void niceTicks_data();
    void niceTicks();
    void atLeastSpan_data();
    void atLeastSpan();
    void envelope_data();
    void envelope();
    void envelopePoints();
};

void TestChartMath::niceTicks_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("intervals");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("interval");
    // The rows follow one rule: the raw step (hi - lo) / intervals rises to the next 1, 2 or 5
    // times a power of ten, and the ends are rounded outward to its multiples. Here 13344 / 5 =
    // 2668.8 gives 5000, so -68 falls to -5000 and 13276 rises to 15000.
    QTest::newRow("block from -68 to 13276") << -68.0 << 13276.0 << 5 << -5000.0 << 15000.0 << 5000.0;
    // 65535 / 5 = 13107 gives a step of 20000, so -32768 and 32767 round out to -40000 and 40000.
    QTest::newRow("whole 16-bit range") << -32768.0 << 32767.0 << 5 << -40000.0 << 40000.0 << 20000.0;
    QTest::newRow("1 000 001-word block index") << 0.0 << 1000000.0 << 8 << 0.0 << 1000000.0 << 200000.0;
    // The raw step 2 / 8 = 0.25 would rise to 0.5, yet the expected interval is 1.
    QTest::newRow("three-word block index") << 0.0 << 2.0 << 8 << 0.0 << 2.0 << 1.0;
    // A flat range is stretched to reach zero: 0 to 100 over 5 intervals is a step of 20.
    QTest::newRow("flat block above zero") << 100.0 << 100.0 << 5 << 0.0 << 100.0 << 20.0;
    // -32768 to 0 is a raw step of 6553.6, which rises to 10000, so -32768 falls to -40000.
    QTest::newRow("flat block below zero") << -32768.0 << -32768.0 << 5 << -40000.0 << 0.0 << 10000.0;
    QTest::newRow("flat block at zero") << 0.0 << 0.0 << 5 << -1.0 << 1.0 << 1.0;
    // 99 / 8 = 12.375 gives 20, so 20000.5 falls to 20000 and 20099.5 rises to 20100.
    QTest::newRow("zoomed range") << 20000.5 << 20099.5 << 8 << 20000.0 << 20100.0 << 20.0;
    // 73.2 / 5 = 14.64 gives 20, so -123.4 falls to -140 and -50.2 rises to -40.
    QTest::newRow("zoomed negative range") << -123.4 << -50.2 << 5 << -140.0 << -40.0 << 20.0;
    // The step limits, at and just past each: a raw step of 1, 2 and 5 times ten.
    QTest::newRow("raw step 10") << 0.0 << 50.0 << 5 << 0.0 << 50.0 << 10.0;
    // 51 / 5 = 10.2 is just past 10, so the step becomes 20 and 51 rises to 60.
    QTest::newRow("raw step 10.2") << 0.0 << 51.0 << 5 << 0.0 << 60.0 << 20.0;
    QTest::newRow("raw step 20") << 0.0 << 100.0 << 5 << 0.0 << 100.0 << 20.0;
    QTest::newRow("raw step 20.2") << 0.0 << 101.0 << 5 << 0.0 << 150.0 << 50.0;
    QTest::newRow("raw step 50") << 0.0 << 250.0 << 5 << 0.0 << 250.0 << 50.0;
    QTest::newRow("raw step 50.2") << 0.0 << 251.0 << 5 << 0.0 << 300.0 << 100.0;
    QTest::newRow("ends on multiples stay") << -5000.0 << 15000.0 << 5 << -5000.0 << 15000.0 << 5000.0;
    // The tag plot's signals: fractions.
    QTest::newRow("signals -15 to -0.5") << -15.0 << -0.5 << 5 << -15.0 << 0.0 << 5.0;
}

void TestChartMath::niceTicks()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, intervals);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, interval);
    // The last argument is 1 in every row and in the repeat call below.
    const chart::AxisTicks t = chart::NiceTicks(lo, hi, intervals, 1);
    QCOMPARE(t.interval, interval);
    QCOMPARE(t.min, min);
    QCOMPARE(t.max, max);
    // Applied to its own result it changes nothing (a zoomed range is placed once).
    const chart::AxisTicks again = chart::NiceTicks(t.min, t.max, intervals, 1);
    QCOMPARE(again.min, t.min);
    QCOMPARE(again.max, t.max);
}

void TestChartMath::atLeastSpan_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("wantLo");
    QTest::addColumn<double>("wantHi");
    QTest::newRow("wide enough") << -50.0 << -30.0 << -50.0 << -30.0;
    QTest::newRow("exactly the span") << -40.0 << -30.0 << -40.0 << -30.0;
    // The range is 9.5 wide, 0.5 short of 10, so each end moves out by 0.25 and the centre stays
    // at -34.75.
    QTest::newRow("just under the span") << -39.5 << -30.0 << -39.75 << -29.75;
    // A single value becomes a span of 10 centred on it.
    QTest::newRow("one value") << -7.0 << -7.0 << -12.0 << -2.0;
}

void TestChartMath::atLeastSpan()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, wantLo);
    QFETCH(double, wantHi);
    // 10 is the least span: rows 10 wide or wider come back unchanged.
    const chart::Span s = chart::AtLeastSpan(lo, hi, 10);
    QCOMPARE(s.lo, wantLo);
    QCOMPARE(s.hi, wantHi);
}

void TestChartMath::envelope_data()
{
    QTest::addColumn<QList<QPointF>>("in");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QList<QPointF>>("out");
    // The lowest value -99 occurs at x 2 and 4 and the highest -1 at x 1 and 5. Only the first of
    // each is kept, and the output is in x order.
    const QList<QPointF> wave{{0, -50}, {1, -1}, {2, -99}, {3, -50}, {4, -99}, {5, -1}, {6, -40}};
    QTest::newRow("lowest and highest, the first of equals") << wave << false << QList<QPointF>{{1, -1}, {2, -99}};
    // The first and last points are added around the two extremes, which gives four points.
    QTest::newRow("with first and last") << wave << true << QList<QPointF>{{0, -50}, {1, -1}, {2, -99}, {6, -40}};
    QTest::newRow("highest after lowest") << QList<QPointF>{{0, 5}, {1, 1}, {2, 9}} << false
                                         << QList<QPointF>{{1, 1}, {2, 9}};
    // The first point is also the lowest, and it is emitted once, not twice.
    QTest::newRow("first is the lowest: once") << QList<QPointF>{{0, 1}, {1, 9}, {2, 5}} << true
                                              << QList<QPointF>{{0, 1}, {1, 9}, {2, 5}};
    QTest::newRow("one point") << QList<QPointF>{{3, 7}} << true << QList<QPointF>{{3, 7}};
    // In a flat bucket the lowest and highest are the same first point, so it is emitted once.
    QTest::newRow("flat") << QList<QPointF>{{0, 4}, {1, 4}, {2, 4}} << false << QList<QPointF>{{0, 4}};
    QTest::newRow("flat with ends") << QList<QPointF>{{0, 4}, {1, 4}, {2, 4}} << true
                                    << QList<QPointF>{{0, 4}, {2, 4}};
    QTest::newRow("empty") << QList<QPointF>{} << true << QList<QPointF>{};
}

void TestChartMath::envelope()
{
    QFETCH(QList<QPointF>, in);
    QFETCH(bool, ends);
    QFETCH(QList<QPointF>, out);
    chart::Envelope e;
    for (const QPointF &p : in)
        e.add(p.x(), p.y());
    QCOMPARE(e.isEmpty(), in.isEmpty());
    // The sentinel point lets the check below show that flush appends after the points already
    // there rather than replacing them.
    QList<QPointF> got{{-1, 0}}; // appended to, never replaced
    e.flush(got, ends);
    QCOMPARE(got.mid(1), out);
    QVERIFY(e.isEmpty());
    // Emptied: the next bucket starts afresh.
    e.add(10, 3);
    got.clear();
    e.flush(got, ends);
    QCOMPARE(got, (QList<QPointF>{{10, 3}}));
}

void TestChartMath::envelopePoints()
{
    const QVector<qint16> small{1, -1, 4660};
    // With no more words than the budget, every word becomes a point at x equal to its index.
    QCOMPARE(chart::EnvelopePoints(small.constData(), 3, 3), (QList<QPointF>{{0, 1}, {1, -1}, {2, 4660}}));
    // A count of zero gives no points, whatever the budget.
    QVERIFY(chart::EnvelopePoints(small.constData(), 0, 8192).isEmpty());
    // One word over the budget: the envelope of budget / 2 ranges.
    QCOMPARE(chart::EnvelopePoints(small.constData(), 3, 2), (QList<QPointF>{{1, -1}, {2, 4660}}));

    // A long block keeps its peaks, in ascending X, within the point budget.
    QVector<qint16> big(1000001);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<qint16>(i % 1000);
    big[123457] = 32767;
    big[777777] = -32768;
    const QList<QPointF> pts = chart::EnvelopePoints(big.constData(), static_cast<int>(big.size()), 4000);
    QVERIFY(pts.size() <= 4000);
    // More than 1000 points shows that the budget is used, not collapsed into a few ranges.
    QVERIFY(pts.size() > 1000);
    bool hasMax = false, hasMin = false;
    for (int i = 0; i < pts.size(); ++i) {
        if (i > 0)
            QVERIFY(pts[i].x() > pts[i - 1].x());
        hasMax = hasMax || (pts[i] == QPointF(123457, 32767));
        hasMin = hasMin || (pts[i] == QPointF(777777, -32768));
    }
    QVERIFY(hasMax);
    QVERIFY(hasMin);
    // Word 0 holds the first range's lowest value 0, and the first of equals is kept, so the
    // output starts at x 0.
    QCOMPARE(pts.first().x(), 0.0);

    // Values of another type at x0 + i * dx (a spectrum's bins at their frequency): a spur
    // among 100 001 values is kept at its own x.
    std::vector<double> d(100001, -120.0);
    d[54321] = -3.5;
    // The trailing arguments place value i at x = 0 + i * 0.5, so the spur at index 54321 is
    // expected at x 27160.5.
    const QList<QPointF> spectrum = chart::EnvelopePoints(d.data(), static_cast<qsizetype>(d.size()), 1000, 0, 0.5);
    QVERIFY(spectrum.size() <= 1000);
    QVERIFY(spectrum.contains(QPointF(54321 * 0.5, -3.5)));
    QCOMPARE(spectrum.first().x(), 0.0);
    // Three values under the budget, with x0 10 and dx 2, land at x 10, 12 and 14.
    QCOMPARE(chart::EnvelopePoints(d.data(), 3, 1000, 10, 2), (QList<QPointF>{{10, -120}, {12, -120}, {14, -120}}));
}

QTEST_GUILESS_MAIN(TestChartMath)
#include "tst_chartmath.moc"
