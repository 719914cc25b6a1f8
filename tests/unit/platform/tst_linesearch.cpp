// Finding lines in a line store: plain text with and without case, regular expressions, hex
// lines by their shown "XX XX" form, control characters as shown, in memory and through the
// temporary file, at chunk ends, never across two lines; the set of hits; the count that goes
// on a slice at a time and the next and previous match around the end.
#include "LineList.h"
#include "LineMatcher.h"
#include "LineSearch.h"
#include "LineSet.h"
#include "LineStore.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using plat::LineMatcher;
using plat::LineQuery;
using plat::LineSearch;
using plat::LineSet;
using plat::LineStore;

// Lets QList<qint64> serve as a QTest data column, the Hits type.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

using Hits = QList<qint64>;

// Lines of every kind, some of them awkward, repeated so that they fill many chunks.
void fillMixed(LineStore &s, int rounds)
{
    // Each round adds eight lines, so line k of round r sits at index r * 8 + k.
    for (int r = 0; r < rounds; ++r) {
        s.appendLatin1(":1234 INV 1 0 E2003412 -61;");              // 0
        s.appendLatin1(":1235 INV 1 0 e2003412 -62;");              // 1
        s.appendLatin1("");                                          // 2
        s.appendLatin1("tab\there");                                 // 3: shown "tab·here"
        s.appendHex("<< 00", QByteArray(":\r"));                     // 4: shown "<< 00 3A 0D"
        s.appendText(QStringLiteral("Привет INV"));                  // 5
        s.appendText(QStringLiteral("\u00c9COLE \u00b5 INVENT"));    // 6: Latin-1
        s.appendLatin1(":1236 STOP;");                               // 7
    }
}

// Calls findLines again and again, each call resuming at the line the last one returned. maxBytes
// caps the work per call, so small values force many calls over the same lines.
Hits run(const LineStore &s, const LineQuery &q, qint64 maxBytes = std::numeric_limits<qint64>::max())
{
    const LineMatcher m(q);
    std::vector<qint64> hits;
    for (qint64 at = 0; at < s.count();) {
        const qint64 next = s.findLines(m, at, s.count(), hits, maxBytes);
        // A call that makes no progress ends the loop instead of spinning.
        if (next == at)
            break;
        at = next;
    }
    return Hits(hits.begin(), hits.end());
}

// What a reader of the list sees: each line's shown text, looked at on its own.
Hits reference(const LineStore &s, const LineQuery &q)
{
    Hits out;
    // An empty query matches nothing, as the "empty" row expects.
    if (q.text.isEmpty())
        return out;
    QRegularExpression re(q.text, q.matchCase ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
    for (qint64 i = 0; i < s.count(); ++i) {
        QString t = s.text(i);
        // Characters below 0x20 are replaced by the middle dot U+00B7, the shown form that the
        // matcher must agree with.
        for (QChar &c : t)
            if (c.unicode() < 0x20)
                c = QChar(0xB7);
        // A pattern that fails to compile matches no line.
        const bool hit = q.regex ? re.isValid() && re.match(t).hasMatch()
                                 : t.contains(q.text, q.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        if (hit)
            out << i;
    }
    return out;
}

// 256-byte chunks and a 1024-byte memory budget push most chunks out to files in dir, so searches
// run through the temporary file.
LineStore::Options spilling(const QString &dir)
{
    LineStore::Options o;
    o.chunkBytes = 256;
    o.memoryBudget = 1024;
    o.tempDir = dir;
    return o;
}

} // namespace

class TestLineSearch : public QObject {
    Q_OBJECT
private slots:
    void findLines_data();
    void findLines();
    void matchesAtChunkEndsNeverAcrossLines_data();
    void matchesAtChunkEndsNeverAcrossLines();
    void slicesFindTheSame();
    void lineSet_data();
    void lineSet();
    void countGoesOnAndFollowsNewLines();
    void neighbours_data();
    void neighbours();
};

void TestLineSearch::findLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<Hits>("hits"); // in the first round of fillMixed

    // Each row lists hits within one round of fillMixed; the findLines slot repeats them for every
    // round.
    QTest::newRow("plain, case") << "INV" << true << false << Hits{0, 1, 5, 6};
    QTest::newRow("plain, case, other case") << "inv" << true << false << Hits{};
    QTest::newRow("plain, no case") << "inv" << false << false << Hits{0, 1, 5, 6};
    QTest::newRow("hex digits, case") << "e2003412" << true << false << Hits{1};
    QTest::newRow("hex digits, no case") << "e2003412" << false << false << Hits{0, 1};
    QTest::newRow("hex line by its bytes") << "3A 0D" << true << false << Hits{4};
    QTest::newRow("hex line, no case") << "3a 0d" << false << false << Hits{4};
    // A hex line's shown bytes run on from its "<< 00" prefix, so a query spanning both is found.
    QTest::newRow("hex line, prefix into bytes") << "00 3A" << true << false << Hits{4};
    QTest::newRow("hex line, not its raw bytes") << ":" << true << false << Hits{0, 1, 7};
    QTest::newRow("control shown as a dot") << "b\u00b7h" << true << false << Hits{3};
    QTest::newRow("Latin-1 letter, no case") << "\u00e9cole" << false << false << Hits{6};
    QTest::newRow("Latin-1 letter, case") << "\u00e9cole" << true << false << Hits{};
    QTest::newRow("micro sign, no case") << "\u00b5" << false << false << Hits{6};
    QTest::newRow("wide text, no case") << "привет" << false << false << Hits{5};
    QTest::newRow("end of one line into the next") << "-61;:1235" << true << false << Hits{};
    QTest::newRow("whole line") << ":1236 STOP;" << true << false << Hits{7};
    QTest::newRow("empty") << "" << false << false << Hits{};
    QTest::newRow("regex") << "^:\\d+ INV" << true << true << Hits{0, 1};
    // $ anchors at the end of each line, not at the end of the chunk.
    QTest::newRow("regex, line end") << "-6[12];$" << true << true << Hits{0, 1};
    QTest::newRow("regex, no case") << "^\u00e9cole" << false << true << Hits{6};
    QTest::newRow("regex, case") << "^\u00e9cole" << true << true << Hits{};
    QTest::newRow("regex over a hex line") << "^<< 00 3A" << true << true << Hits{4};
    QTest::newRow("regex, empty line") << "^$" << true << true << Hits{2};
    QTest::newRow("regex that does not compile") << "(INV" << true << true << Hits{};
}

void TestLineSearch::findLines()
{
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(bool, regex);
    QFETCH(Hits, hits);
    const LineQuery q{text, matchCase, regex};
    const int rounds = 200;
    Hits all;
    // Each row hit is repeated in every round: hit 5 becomes 5, 13, 21 and so on.
    for (int r = 0; r < rounds; ++r)
        for (qint64 h : hits)
            all << r * 8 + h;

    LineStore memory;
    fillMixed(memory, rounds);
    QCOMPARE(run(memory, q), all);

    QTemporaryDir dir;
    LineStore disk(spilling(dir.path()));
    fillMixed(disk, rounds);
    // More than ten spilled chunks proves that the disk path is exercised.
    QVERIFY(disk.spilledChunks() > 10);
    QCOMPARE(run(disk, q), all);
    // The brute-force reference agrees, which ties the expected rows to the shown text.
    QCOMPARE(reference(disk, q), all);
}

void TestLineSearch::matchesAtChunkEndsNeverAcrossLines_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("every"); // every line matches, else none
    QTest::newRow("line ends") << false << "Z;" << true << true;
    QTest::newRow("line starts") << false << ":A" << true << true;
    QTest::newRow("line ends, no case") << false << "z;" << false << true;
    QTest::newRow("end of one into the start of the next") << false << "Z;:A" << true << false;
    QTest::newRow("across, no case") << false << "z;:a" << false << false;
    QTest::newRow("hex, line ends") << true << "5A 3B" << true << true;
    QTest::newRow("hex, line starts") << true << ":A 78" << true << true;
    QTest::newRow("hex, across") << true << "5A 3B:A" << true << false;
    QTest::newRow("hex, across, no case") << true << "5a 3b:a" << false << false;
}

void TestLineSearch::matchesAtChunkEndsNeverAcrossLines()
{
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(bool, every);
    QTemporaryDir dir;
    LineStore s(spilling(dir.path()));
    // Lengths that fall differently against each chunk's end: the last line of a chunk and the
    // first of the next are among them, and only their bytes lie side by side.
    for (int i = 0; i < 3000; ++i) {
        // Every line begins ":A" and ends "Z;", so a query that joins "Z;" to the next ":A" could
        // only match across two lines, and must find nothing.
        if (hex)
            s.appendHex(":A", QByteArray(i % 37 + 1, 'x') + "Z;"); // shown ":A 78 .. 5A 3B"
        else
            s.appendLatin1(":A" + QByteArray(i % 37, 'x') + "Z;");
    }
    // More than 100 chunks gives many chunk boundaries for the lines to fall against.
    QVERIFY(s.chunkCount() > 100);
    const Hits hits = run(s, {text, matchCase, false});
    QCOMPARE(hits.size(), every ? 3000 : 0);
    QCOMPARE(hits, reference(s, {text, matchCase, false}));
}

void TestLineSearch::slicesFindTheSame()
{
    QTemporaryDir dir;
    LineStore s(spilling(dir.path()));
    fillMixed(s, 300);
    // One query per mode: plain text with case, a hex line without case, and a regex.
    for (const LineQuery &q : {LineQuery{"INV", true, false}, LineQuery{"3A 0D", false, false}, LineQuery{"e20+3", false, true}}) {
        const Hits whole = run(s, q);
        QVERIFY(!whole.isEmpty());
        QCOMPARE(run(s, q, 1), whole); // a chunk at a time
        // A 1000-byte cap splits the work at other points, and every split must equal the whole
        // run.
        QCOMPARE(run(s, q, 1000), whole);
    }
    // A range that starts and ends inside chunks.
    std::vector<qint64> hits;
    QCOMPARE(s.findLines(LineMatcher({"INV", true, false}), 13, 29, hits), 29);
    QCOMPARE(Hits(hits.begin(), hits.end()), (Hits{13, 14, 16, 17, 21, 22, 24, 25}));
}

void TestLineSearch::lineSet_data()
{
    QTest::addColumn<Hits>("members");
    QTest::newRow("none") << Hits{};
    // Members sit around multiples of 64.
    QTest::newRow("word edges") << Hits{0, 62, 63, 64, 65, 127, 128};
    // 4096 lines to a block of counts.
    QTest::newRow("block edges") << Hits{1, 4094, 4095, 4096, 4097, 8191, 8192};
    QTest::newRow("empty blocks between") << Hits{5, 20000, 20001, 70000};
    Hits dense;
    for (qint64 i = 3; i < 9000; i += 3)
        dense << i;
    QTest::newRow("dense") << dense;
}

void TestLineSearch::lineSet()
{
    QFETCH(Hits, members);
    // Adding and then clearing first checks that clear leaves nothing behind.
    LineSet set;
    set.add(7);
    set.clear();
    for (qint64 m : members)
        set.add(m);
    QCOMPARE(set.count(), members.size());
    // The checks run 100 lines past the last member, so ranks beyond it are covered too.
    const qint64 top = members.isEmpty() ? 100 : members.last() + 100;
    const std::set<qint64> in(members.begin(), members.end());
    qint64 below = 0;
    for (qint64 line = 0; line <= top; ++line) {
        // rank(line) counts the members below line; the loop builds the expected count as it
        // passes each member.
        QCOMPARE(set.rank(line), below);
        QCOMPARE(set.contains(line), in.count(line) == 1);
        below += in.count(line);
    }
    for (qsizetype k = 0; k < members.size(); ++k)
        QCOMPARE(set.at(k), members.at(k));
    // at() past the last member gives -1.
    QCOMPARE(set.at(members.size()), -1);
}

void TestLineSearch::countGoesOnAndFollowsNewLines()
{
    QTemporaryDir dir;
    plat::LineList list(spilling(dir.path()));
    // 30000 rounds make 240000 lines, spilled to dir.
    fillMixed(list.store(), 30000);
    LineSearch search;
    search.setList(&list);
    search.setQuery({"e2003412", false, false});
    int progressed = 0;
    connect(&search, &LineSearch::progressed, [&] { ++progressed; });
    // Slices of no time at all still get on, a piece at a time.
    while (search.step(0))
        QVERIFY(search.scanned() < list.count());
    // Each zero-time step still scanned some lines and emitted progressed, more than twice in all.
    QVERIFY(progressed > 2);
    QVERIFY(search.done());
    QCOMPARE(search.count(), 60000);
    // Appended lines reopen the search. The new line matches without case and "other" does not, so
    // the count grows by one and the new hit is the second-to-last line.
    list.appendLatin1("new E2003412");
    list.appendLatin1("other");
    QVERIFY(!search.done());
    search.step(1000);
    QCOMPARE(search.count(), 60001);
    QCOMPARE(search.hits().at(60000), list.count() - 2);
    // The timer counts by itself from the event loop.
    search.setQuery({"STOP", true, false});
    // A new query restarts the count at zero. With no step calls here, the count can reach 30000
    // only through the search's own timer, which runs during QTRY_VERIFY's event-loop wait.
    QCOMPARE(search.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(search.done(), 20000);
    QCOMPARE(search.count(), 30000);
    list.clear();
    // Clearing the list empties the count and leaves the search done.
    QCOMPARE(search.count(), 0);
    QVERIFY(search.done());
}

void TestLineSearch::neighbours_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qint64>("expected");
    // Hits of "STOP" in 3 rounds: lines 7, 15, 23.
    QTest::newRow("before the first") << qint64(-1) << true << qint64(7);
    QTest::newRow("on one, forward") << qint64(7) << true << qint64(15);
    QTest::newRow("just before one") << qint64(14) << true << qint64(15);
    // Going forward from the last hit wraps round to the first.
    QTest::newRow("on the last: round to the first") << qint64(23) << true << qint64(7);
    QTest::newRow("on one, back") << qint64(15) << false << qint64(7);
    QTest::newRow("just after one, back") << qint64(16) << false << qint64(15);
    QTest::newRow("on the first: round to the last") << qint64(7) << false << qint64(23);
}

void TestLineSearch::neighbours()
{
    QFETCH(qint64, from);
    QFETCH(bool, forward);
    QFETCH(qint64, expected);
    plat::LineList list;
    fillMixed(list.store(), 3);
    LineSearch search;
    search.setList(&list);
    search.setQuery({"STOP", true, false});
    // Nothing is known before the count.
    QCOMPARE(search.neighbour(from, forward), LineSearch::kNotYet);
    search.step(1000);
    QCOMPARE(search.neighbour(from, forward), expected);
    search.setQuery({"nowhere", true, false});
    search.step(1000);
    // Once a count has finished with no hits, neighbour gives kNone.
    QCOMPARE(search.neighbour(from, forward), LineSearch::kNone);
}

QTEST_GUILESS_MAIN(TestLineSearch)
#include "tst_linesearch.moc"
