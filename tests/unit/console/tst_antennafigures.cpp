// The antenna test's figures: the read-range times, the thresholds from both sides, the lines.
#include "AntennaFigures.h"

#include <QtTest>

using namespace headless;

class TestAntennaFigures : public QObject {
    Q_OBJECT
private slots:
    // Each row's time is the first-read time of the tag that brings the share up to the percent,
    // counting tags in order of first read, so the input need not be sorted: for "ten 80", 80 % of
    // 10 is 8 tags, and the eighth smallest time is 80.
    void timeToShare_data()
    {
        QTest::addColumn<QList<qint64>>("first");
        QTest::addColumn<int>("percent");
        QTest::addColumn<qint64>("ms");
        const QList<qint64> ten = {90, 10, 20, 30, 40, 50, 60, 70, 80, 100};
        // With no tags at all there is no share to reach, and -1 is expected.
        QTest::newRow("none") << QList<qint64>{} << 80 << qint64(-1);
        QTest::newRow("one") << QList<qint64>{7} << 80 << qint64(7);
        QTest::newRow("ten 80") << ten << 80 << qint64(80);
        QTest::newRow("ten 90") << ten << 90 << qint64(90);
        QTest::newRow("ten 100") << ten << 100 << qint64(100);
        // 80 % of 5 is 4 tags exactly; 90 % of 5 rounds up to all 5.
        QTest::newRow("five 80") << QList<qint64>{5, 4, 3, 2, 1} << 80 << qint64(4);
        QTest::newRow("five 90") << QList<qint64>{5, 4, 3, 2, 1} << 90 << qint64(5);
        // 80 % of 6 is 4.8: the fifth tag.
        QTest::newRow("six 80") << QList<qint64>{1, 2, 3, 4, 5, 6} << 80 << qint64(5);
    }
    void timeToShare()
    {
        QFETCH(QList<qint64>, first);
        QFETCH(int, percent);
        QTEST(headless::timeToShare(first, percent), "ms");
    }

    // Per the expected figures, reads of one tag are merged by name in take() order, and first and
    // last are the smallest and largest times.
    void figuresFromStats()
    {
        tags::TagStats s;
        s.take(QStringLiteral("A"), QStringLiteral("-40"), 10);
        // The signal text "x" is not a number, so B has no signal.
        s.take(QStringLiteral("B"), QStringLiteral("x"), 20);
        s.take(QStringLiteral("A"), QStringLiteral("-50"), 30);
        const AntennaFigures f = antennaFigures(s, 3, 4, 1000);
        QCOMPARE(f.cycles, 3);
        QCOMPARE(f.answers, 4);
        QCOMPARE(f.tags.size(), 2);
        QCOMPARE(f.tags[0].tag, QStringLiteral("A"));
        QCOMPARE(f.tags[0].reads, quint64(2));
        QCOMPARE(f.tags[0].avgSignal, -45.0);
        QCOMPARE(f.tags[0].firstMs, qint64(10));
        QCOMPARE(f.tags[0].lastMs, qint64(30));
        QVERIFY(!f.tags[1].hasSignal);
        // t80 is 20: with two tags, 80 % is 1.6, which rounds up to both tags, and B was first
        // read at 20. So t80, t90 and t100 all come out at 20.
        QCOMPARE(f.t80Ms, qint64(20));
        QCOMPARE(f.t100Ms, qint64(20));
        QCOMPARE(tagLine(f.tags[0]), QStringLiteral("TAG A reads 2 signal -50/-45.0/-40 first 10 ms last 30 ms"));
        // A tag without a signal prints "-" where the min/avg/max triple would stand.
        QCOMPARE(tagLine(f.tags[1]), QStringLiteral("TAG B reads 1 signal - first 20 ms last 20 ms"));
        QCOMPARE(summaryLine(f), QStringLiteral("ANTENNA cycles 3 answers 4 tags 2 t80 20 ms t90 20 ms t100 20 ms time 1000 ms"));
    }

    // A tag fails only when its figure is strictly below the threshold, so a value equal to it
    // holds. Failures come one per tag in tag order, and the average is printed with one decimal.
    void thresholds_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<double>("value");
        QTest::addColumn<QStringList>("failed");
        // Tags: A read 3 times at -40.5 average, B twice at -60.
        QTest::newRow("tags 2 held") << "tags" << 2.0 << QStringList{};
        QTest::newRow("tags 3 short") << "tags" << 3.0 << QStringList{"tags 2 < --min-tags 3"};
        QTest::newRow("reads 2 held") << "reads" << 2.0 << QStringList{};
        QTest::newRow("reads 3 short") << "reads" << 3.0 << QStringList{"tag B: reads 2 < --min-reads 3"};
        QTest::newRow("signal -60 held") << "signal" << -60.0 << QStringList{};
        QTest::newRow("signal -59.9 short") << "signal" << -59.9 << QStringList{"tag B: average signal -60.0 < --min-signal -59.9"};
        QTest::newRow("signal -40 both") << "signal" << -40.0
                                         << QStringList{"tag A: average signal -40.5 < --min-signal -40",
                                                        "tag B: average signal -60.0 < --min-signal -40"};
    }
    void thresholds()
    {
        QFETCH(QString, option);
        QFETCH(double, value);
        AntennaFigures f;
        // The fifth value, -40.5, is the average that the failure messages quote.
        TagFigures a{QStringLiteral("A"), 3, true, -41, -40.5, -40, 0, 0};
        TagFigures b{QStringLiteral("B"), 2, true, -60, -60, -60, 0, 0};
        f.tags = {a, b};
        Thresholds t;
        // Only the option named in the row is set. The other thresholds keep the defaults of
        // Thresholds, which fail nothing, as shown at the end of the next test.
        if (option == QLatin1String("tags"))
            t.minTags = int(value);
        else if (option == QLatin1String("reads"))
            t.minReads = int(value);
        else
            t.minSignal = value;
        QTEST(failedThresholds(f, t), "failed");
    }

    void tagWithoutSignalFailsSignalThreshold()
    {
        AntennaFigures f;
        // This tag has five reads but no signal, so its zero signal figures must not count as a
        // measured value.
        f.tags = {TagFigures{QStringLiteral("C"), 5, false, 0, 0, 0, 0, 0}};
        Thresholds t;
        t.minSignal = -90;
        QCOMPARE(failedThresholds(f, t), QStringList{"tag C: no signal < --min-signal -90"});
        // An empty Thresholds checks nothing, even for a tag without signal.
        QVERIFY(failedThresholds(f, {}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAntennaFigures)
#include "tst_antennafigures.moc"
