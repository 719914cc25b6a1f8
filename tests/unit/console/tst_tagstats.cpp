// Per-tag statistics of the inventory answers, fed from tables of answers.
#include "TagStats.h"

#include <QDateTime>
#include <QtTest>

using tags::TagStats;

namespace {

// "tag|reads|last|min|avg|max" of every row, in order of first appearance.
QStringList rows(const TagStats &s)
{
    // Returns one string per record in the store's order. The average column stays empty when the
    // tag never had a numeric signal, while last, min and max are the texts as received.
    QStringList out;
    for (int i = 0; i < s.count(); ++i) {
        const tags::TagRecord &r = s.record(i);
        out << QStringList{r.tag, QString::number(r.reads), r.lastText, r.minText,
                           r.hasSignal() ? tags::oneDecimal(r.average()) : QString(), r.maxText}
                   .join('|');
    }
    return out;
}

// Builds an inventory answer whose blank-separated items are the address, INV, two numbers, the
// tag as item 5 and the signal as item 6, ended by ';'.
QString inv(const QString &tag, const QString &signal) { return ":00000002 INV 1 0 " + tag + ' ' + signal + ';'; }

} // namespace

class TestTagStats : public QObject {
    Q_OBJECT
private slots:
    void parseSignal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // parseSignal accepts an optional sign, ASCII digits and an optional fraction with digits
        // on both sides of the dot; anything else on the rows below is refused.
        QTest::newRow("negative") << "-41" << true << -41.0;
        QTest::newRow("plus") << "+5" << true << 5.0;
        QTest::newRow("zero") << "0" << true << 0.0;
        QTest::newRow("fraction") << "-41.5" << true << -41.5;
        QTest::newRow("leading zeros") << "-041" << true << -41.0;
        // Twenty characters, sign included, is the longest text accepted; one more digit is
        // refused.
        QTest::newRow("20 characters") << "-1234567890123456789" << true << -1234567890123456789.0;
        QTest::newRow("21 characters") << "-12345678901234567890" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("dot without digits") << "41." << false << 0.0;
        QTest::newRow("no integer part") << ".5" << false << 0.0;
        QTest::newRow("exponent") << "1e3" << false << 0.0;
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("trailing letter") << "41dB" << false << 0.0;
        QTest::newRow("comma") << "-41,5" << false << 0.0;
        QTest::newRow("error") << "error" << false << 0.0;
        // Look-alike characters from other scripts are refused; only the ASCII minus and ASCII
        // digits count.
        QTest::newRow("unicode minus") << QString::fromUtf8("\xE2\x88\x92" "41") << false << 0.0;
        QTest::newRow("arabic digit") << QString::fromUtf8("\xD9\xA1") << false << 0.0;
    }
    void parseSignal()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // v is compared only when the parse succeeds, so its value after a refusal is not checked.
        double v = 0;
        QCOMPARE(tags::parseSignal(text, &v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    void answers_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("expected");
        // The average is (-41 - 48 - 44) / 3 = -44.33, shown as -44.3; last is -44, min -48 and
        // max -41.
        QTest::newRow("one tag repeated") << QStringList{inv("A", "-41"), inv("A", "-48"), inv("A", "-44")}
                                          << QStringList{"A|3|-44|-48|-44.3|-41"};
        // Non-numbers still count as reads, four here, but only -50 and -40 enter the signal,
        // giving an average of -45.0.
        QTest::newRow("numbers and non-numbers in item 6")
            << QStringList{inv("A", "x"), inv("A", "-50"), inv("A", "--"), inv("A", "-40")}
            << QStringList{"A|4|-40|-50|-45.0|-40"};
        // The second answer has no item 6 at all; both answers are reads, and with no number every
        // signal column stays empty.
        QTest::newRow("never a number") << QStringList{inv("A", "n/a"), ":00000002 INV 1 0 A;"}
                                        << QStringList{"A|2||||"};
        // Texts keep their form: min is "-41.50" because -41.5 < -41, max is "+3", and the average
        // is (-41 + 3 - 41.5) / 3 = -26.5.
        QTest::newRow("texts kept as they stood")
            << QStringList{inv("A", "-041"), inv("A", "+3"), inv("A", "-41.50")}
            << QStringList{"A|3|-41.50|-41.50|-26.5|+3"};
        // -41 and -041 are equal values, so min and max keep the first text seen, while last takes
        // the newer one.
        QTest::newRow("equal values keep the first text")
            << QStringList{inv("A", "-41"), inv("A", "-041")} << QStringList{"A|2|-041|-41|-41.0|-41"};
        // Case matters, so abc, ABC and ab are three tags, listed in order of first appearance;
        // abc averages (-1 - 3) / 2 = -2.0.
        QTest::newRow("tags compared exactly")
            << QStringList{inv("abc", "-1"), inv("ABC", "-2"), inv("abc", "-3"), inv("ab", "-4")}
            << QStringList{"abc|2|-3|-3|-2.0|-1", "ABC|1|-2|-2|-2.0|-2", "ab|1|-4|-4|-4.0|-4"};
        // Only an answer that starts with ':', ends with ';' and has exactly INV as item 2 counts.
        // The start and stop answers, lower case, INVX and the two answers each missing one
        // delimiter are all passed over.
        QTest::newRow("only INV in item 2")
            << QStringList{":00000002 START_INVENTORY 5;", ":00000002 inv 1 0 A -1;", ":00000002 INVX 1 0 A -1;",
                           ":00000002 STOP_INVENTORY;", ":00000002 INV 1 0 B -2", "00000002 INV 1 0 B -2;",
                           inv("C", "-3")}
            << QStringList{"C|1|-3|-3|-3.0|-3"};
        // A run of blanks separates items like one blank does, and only item 6 is the signal, so
        // -9 is ignored.
        QTest::newRow("several blanks, item 6 from its own run")
            << QStringList{":00000002  INV 1 0   D    -7 -9;"} << QStringList{"D|1|-7|-7|-7.0|-7"};
        // Answers that end before item 5 are read as the empty tag, giving one row with two reads.
        QTest::newRow("missing tag is a tag of its own") << QStringList{":00000002 INV 1 0;", ":00000002 INV;"}
                                                         << QStringList{"|2||||"};
        QTest::newRow("average rounds to one decimal")
            << QStringList{inv("A", "-1"), inv("A", "-1"), inv("A", "-2")} << QStringList{"A|3|-2|-2|-1.3|-1"};
        // The average (-0.01 + 0) / 2 = -0.005 rounds to zero and must be printed as 0.0, with no
        // minus sign.
        QTest::newRow("average near zero is not -0.0")
            << QStringList{inv("A", "-0.01"), inv("A", "0")} << QStringList{"A|2|0|-0.01|0.0|0"};
    }
    void answers()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expected);
        TagStats s;
        // Each answer gets its own time (1010, 1020 and so on), and counted tallies the answers
        // that takeAnswer accepted.
        qint64 t = 1000;
        int counted = 0;
        for (const QString &a : answers)
            counted += s.takeAnswer(a, t += 10) ? 1 : 0;
        QCOMPARE(rows(s), expected);
        quint64 reads = 0;
        for (int i = 0; i < s.count(); ++i)
            reads += s.record(i).reads;
        // totalReads must equal the per-record sum, and that sum must equal the number of accepted
        // answers.
        QCOMPARE(s.totalReads(), reads);
        QCOMPARE(int(reads), counted);
    }

    void firstAndLastSeen()
    {
        TagStats s;
        s.take("A", "-1", 1000);
        s.take("B", "-1", 1500);
        s.take("A", "-1", 2500);
        // firstMs is set on a tag's first read only, while lastMs is updated on every read.
        QCOMPARE(s.record(0).firstMs, 1000);
        QCOMPARE(s.record(0).lastMs, 2500);
        QCOMPARE(s.record(1).firstMs, 1500);
        QCOMPARE(s.record(1).lastMs, 1500);
    }

    void resetStartsAgain()
    {
        TagStats s;
        s.take("A", "-10", 1000);
        s.take("B", "-20", 1000);
        const quint64 gen = s.generation();
        s.reset();
        QCOMPARE(s.count(), 0);
        QCOMPARE(s.totalReads(), 0u);
        QVERIFY(s.history().empty());
        QCOMPARE(s.indexOf("A"), -1);
        // reset must change the generation, so a value read before it no longer matches.
        QVERIFY(s.generation() != gen);
        s.take("B", "-30", 9000);
        QCOMPARE(rows(s), QStringList{"B|1|-30|-30|-30.0|-30"});
        QCOMPARE(s.record(0).firstMs, 9000);
        s.expire(9000);
        // One read inside the 5-second window gives 1 / 5 = 0.2 reads per second.
        QCOMPARE(s.ratePerSecond(0), 0.2);
    }

    // A read at t counts while now - 5 s < t <= now.
    void rateWindow_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<double>("rate");
        // Reads of A at 1000, 2000 and 2000.
        QTest::newRow("all in") << qint64(2000) << 0.6;
        QTest::newRow("just before the first leaves") << qint64(5999) << 0.6;
        // At 6000 the read at 1000 sits exactly on now - 5 s and has left, giving 2 / 5 = 0.4; at
        // 7000 both reads at 2000 have left too.
        QTest::newRow("first left") << qint64(6000) << 0.4;
        QTest::newRow("just before the rest leave") << qint64(6999) << 0.4;
        QTest::newRow("all left") << qint64(7000) << 0.0;
    }
    void rateWindow()
    {
        QFETCH(qint64, now);
        QFETCH(double, rate);
        TagStats s;
        s.take("A", "-1", 1000);
        s.take("B", "x", 1500);
        s.take("A", "-1", 2000);
        s.take("A", "y", 2000);
        s.expire(now);
        QCOMPARE(s.ratePerSecond(s.indexOf("A")), rate);
        QCOMPARE(s.record(s.indexOf("A")).reads, 3u);
    }
    void rateWindowStepByStep()
    {
        // The same answers expired in small steps give the same figures as one jump.
        TagStats s;
        // One hundred reads spread over the tags "0" to "6", 37 ms apart, from 1000 to 4663.
        for (int i = 0; i < 100; ++i)
            s.take(QString::number(i % 7), "-1", 1000 + i * 37);
        // t is a copy taken before any expiry, so both stores start from the same reads.
        TagStats t = s;
        for (qint64 now = 1000; now <= 9000; now += 13)
            s.expire(now);
        // 8000 % 13 is 5, so this expires at 8995, the last time the stepping loop reached.
        t.expire(9000 - (9000 - 1000) % 13);
        for (int i = 0; i < s.count(); ++i)
            QCOMPARE(s.record(i).recentReads, t.record(i).recentReads);
    }

    void historyWindow()
    {
        TagStats s;
        s.take("A", "-1", 1000);
        s.take("A", "-2", 2000);
        // The history keeps a point for 60 s: at 60999 the read at 1000 is still inside, and at
        // 61000 it leaves.
        s.expire(60999);
        QCOMPARE(int(s.history().size()), 2);
        s.expire(61000);
        QCOMPARE(int(s.history().size()), 1);
        QCOMPARE(s.history().front().value, -2.0);
        // recentReads follows the 5-second window, long past here, while reads keeps the total.
        QCOMPARE(s.record(0).recentReads, 0);
        QCOMPARE(s.record(0).reads, 2u); // the table keeps what the plot forgets
    }

    void pointsBounded()
    {
        TagStats s;
        // Reads alternate starting with B, so B is record 0 and A is record 1, and the history
        // ends exactly full.
        for (int i = 0; i < TagStats::kMaxPoints; ++i)
            s.take(i % 2 ? "A" : "B", "-1", 1000);
        QCOMPARE(int(s.history().size()), TagStats::kMaxPoints);
        QCOMPARE(s.record(0).recentReads + s.record(1).recentReads, TagStats::kMaxPoints);
        // One read past the limit drops the oldest point, and that point's tag loses a recent read
        // with it, so the sum stays at the limit.
        s.take("A", "-1", 1000);
        QCOMPARE(int(s.history().size()), TagStats::kMaxPoints);
        QCOMPARE(s.record(0).recentReads + s.record(1).recentReads, TagStats::kMaxPoints);
        QCOMPARE(s.totalReads(), quint64(TagStats::kMaxPoints) + 1);
        // All reads were at 1000, which is not after 6000 - 5000, so every recent count returns to
        // zero.
        s.expire(6000);
        QCOMPARE(s.record(0).recentReads + s.record(1).recentReads, 0);
    }

    void tagsBounded()
    {
        TagStats s;
        for (int i = 0; i < TagStats::kMaxTags; ++i)
            s.take(QString::number(i), "-1", 1000);
        QCOMPARE(s.count(), TagStats::kMaxTags);
        QCOMPARE(s.overflowReads(), 0u);
        // Once the table is full, a new tag is not listed but is counted in overflowReads, while a
        // listed tag still gains its read.
        s.take("new", "-1", 1000);
        s.take("0", "-1", 1000); // a listed tag still counts
        QCOMPARE(s.count(), TagStats::kMaxTags);
        QCOMPARE(s.overflowReads(), 1u);
        QCOMPARE(s.record(0).reads, 2u);
    }

    void csv()
    {
        TagStats s;
        // The time is built in local time, since the CSV prints the local time of day with
        // milliseconds.
        const qint64 t0 = QDateTime(QDate(2026, 3, 9), QTime(9, 5, 7, 12)).toMSecsSinceEpoch();
        s.take("E200", "-41", t0);
        s.take("a,b", "x", t0 + 1);
        s.take("E200", "-48", t0 + 1000);
        s.take("say \"hi\"", "-7.5", t0 + 60000);
        s.take(QString::fromLatin1("\xe9t\xe9"), "-1", t0 + 3600000);
        // The list gives the row order: record 2, then 0, then 1, then 3. Fields holding a comma
        // or a quote are quoted, with inner quotes doubled, and lines end in CRLF; E200 averages
        // (-41 - 48) / 2 = -44.5.
        const QByteArray got = tags::csvBytes(s, {2, 0, 1, 3});
        QCOMPARE(got,
                 QByteArray("tag,reads,signal_last,signal_min,signal_avg,signal_max,first_seen,last_seen\r\n"
                            "\"say \"\"hi\"\"\",1,-7.5,-7.5,-7.5,-7.5,09:06:07.012,09:06:07.012\r\n"
                            "E200,2,-48,-48,-44.5,-41,09:05:07.012,09:05:08.012\r\n"
                            "\"a,b\",1,,,,,09:05:07.013,09:05:07.013\r\n"
                            "\xe9t\xe9,1,-1,-1,-1.0,-1,10:05:07.012,10:05:07.012\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestTagStats)
#include "tst_tagstats.moc"
