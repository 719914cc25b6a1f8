// The time beside a list's lines: the four ways of showing it at both sides of a millisecond,
// a second and a day, the mode names of the command line, and a hex dump's bytes as text.
#include "TimeMargin.h"

#include <QDateTime>
#include <QTest>

using plat::TimeMode;

// Lets TimeMode and std::optional<TimeMode> be stored in QTest data columns and read back with
// QFETCH; without these, the addColumn calls below would not compile.
Q_DECLARE_METATYPE(plat::TimeMode)
Q_DECLARE_METATYPE(std::optional<plat::TimeMode>)

namespace {

// Local wall-clock time as microseconds since the epoch, plus extra microseconds.
qint64 localUs(int y, int mo, int d, int h, int mi, int s, int ms, int us = 0)
{
    // Builds the time in the local zone and turns milliseconds into microseconds before adding us.
    // For example, ms 999 and us 999 give 999999 µs past the whole second.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch() * 1000 + us;
}

} // namespace

class TestTimeMargin : public QObject {
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void widestFitsADay_data();
    void widestFitsADay();
    void modeNames_data();
    void modeNames();
    void printable_data();
    void printable();
    void clock();
};

void TestTimeMargin::formats_data()
{
    QTest::addColumn<TimeMode>("mode");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("previous");
    QTest::addColumn<QString>("text");
    // noon and the midnight that ends the same local day; the rows below count in microseconds
    // from these two.
    const qint64 noon = localUs(2026, 6, 15, 12, 0, 0, 0);
    const qint64 midnight = localUs(2026, 6, 16, 0, 0, 0, 0);
    QTest::newRow("none") << TimeMode::None << noon << noon << noon << QString();
    // 999 ms and 999 µs still show as .999, so TimeOfDay cuts the sub-millisecond part off rather
    // than rounding up to the next second.
    QTest::newRow("time: last microsecond of a second") << TimeMode::TimeOfDay << localUs(2026, 6, 15, 12, 0, 0, 999, 999)
                                                        << noon << noon << QStringLiteral("12:00:00.999");
    QTest::newRow("time: next second") << TimeMode::TimeOfDay << localUs(2026, 6, 15, 12, 0, 1, 0) << noon << noon
                                       << QStringLiteral("12:00:01.000");
    // midnight - 1 is one microsecond before midnight, and it shows 23:59:59.999 for the same
    // reason.
    QTest::newRow("time: last millisecond of a day") << TimeMode::TimeOfDay << midnight - 1 << noon << noon
                                                     << QStringLiteral("23:59:59.999");
    QTest::newRow("time: midnight") << TimeMode::TimeOfDay << midnight << noon << noon << QStringLiteral("00:00:00.000");
    QTest::newRow("time: morning") << TimeMode::TimeOfDay << localUs(2026, 6, 16, 7, 5, 9, 42) << noon << noon
                                   << QStringLiteral("07:05:09.042");
    // SinceStart is (time - start) in seconds with three decimals; previous plays no part, as the
    // "a day" row passes noon for it.
    QTest::newRow("start: at start") << TimeMode::SinceStart << noon << noon << noon << QStringLiteral("0.000");
    QTest::newRow("start: just below a second") << TimeMode::SinceStart << noon + 999999 << noon << noon
                                                << QStringLiteral("0.999");
    QTest::newRow("start: a second") << TimeMode::SinceStart << noon + 1000000 << noon << noon
                                     << QStringLiteral("1.000");
    QTest::newRow("start: example") << TimeMode::SinceStart << noon + 12345678 << noon << noon
                                    << QStringLiteral("12.345");
    // 86400000000 µs is 86400 s, and it stays a plain count of seconds rather than wrapping into
    // days.
    QTest::newRow("start: a day") << TimeMode::SinceStart << midnight << midnight - 86400000000LL << noon
                                  << QStringLiteral("86400.000");
    // One microsecond before start gives -0.001, not 0.000, so negative values are floored to the
    // millisecond below.
    QTest::newRow("start: before start") << TimeMode::SinceStart << noon - 1 << noon << noon
                                         << QStringLiteral("-0.001");
    // SincePrevious is whole milliseconds since previous with an explicit sign. 999 µs gives +0,
    // 1000 µs gives +1 and 5400 µs gives +5, all cut down; start plays no part.
    QTest::newRow("delta: first line") << TimeMode::SincePrevious << noon << noon << noon << QStringLiteral("+0");
    QTest::newRow("delta: below a millisecond") << TimeMode::SincePrevious << noon + 999 << noon << noon
                                                << QStringLiteral("+0");
    QTest::newRow("delta: a millisecond") << TimeMode::SincePrevious << noon + 1000 << noon << noon
                                          << QStringLiteral("+1");
    QTest::newRow("delta: example") << TimeMode::SincePrevious << noon + 5400 << noon << noon << QStringLiteral("+5");
    QTest::newRow("delta: just below a second") << TimeMode::SincePrevious << noon + 999999 << noon << noon
                                                << QStringLiteral("+999");
    QTest::newRow("delta: a second") << TimeMode::SincePrevious << noon + 1000000 << noon << noon
                                     << QStringLiteral("+1000");
    // previous is one microsecond before midnight, so the delta is 1 µs, which shows as +0; the
    // change of day starts nothing over.
    QTest::newRow("delta: across midnight") << TimeMode::SincePrevious << midnight << noon << midnight - 1
                                            << QStringLiteral("+0");
    // A time 2000 µs before previous gives -2: the sign follows the value and no plus is added.
    QTest::newRow("delta: clock set back") << TimeMode::SincePrevious << noon - 2000 << noon << noon
                                           << QStringLiteral("-2");
}

void TestTimeMargin::formats()
{
    QFETCH(TimeMode, mode);
    QFETCH(qint64, time);
    QFETCH(qint64, start);
    QFETCH(qint64, previous);
    QFETCH(QString, text);
    // All three times are in microseconds, as localUs makes them.
    QCOMPARE(plat::formatLineTime(mode, time, start, previous), text);
}

void TestTimeMargin::widestFitsADay_data()
{
    QTest::addColumn<TimeMode>("mode");
    QTest::newRow("none") << TimeMode::None;
    QTest::newRow("time") << TimeMode::TimeOfDay;
    QTest::newRow("start") << TimeMode::SinceStart;
    QTest::newRow("delta") << TimeMode::SincePrevious;
}

// The margin is as wide as the widest text: any time of a day's run fits it.
void TestTimeMargin::widestFitsADay()
{
    QFETCH(TimeMode, mode);
    const qint64 start = localUs(2026, 6, 15, 9, 0, 0, 0);
    // One microsecond short of a day after start, the largest SinceStart value of such a run,
    // shown as 86399.999.
    const qint64 dayLater = start + 86400000000LL - 1;
    const QString widest = plat::widestLineTime(mode);
    // widestLineTime is empty exactly when the mode is None, so only None leaves no margin.
    QCOMPARE(widest.isEmpty(), mode == TimeMode::None);
    // previous equals start here, so for delta the last sample gives +86399999; the sizes are
    // compared in characters.
    for (const qint64 t : {start, localUs(2026, 6, 15, 23, 59, 59, 999), dayLater})
        QVERIFY(plat::formatLineTime(mode, t, start, start).size() <= widest.size());
}

void TestTimeMargin::modeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<TimeMode>>("mode");
    // Each accepted name maps to exactly one mode.
    QTest::newRow("none") << "none" << std::optional(TimeMode::None);
    QTest::newRow("time") << "time" << std::optional(TimeMode::TimeOfDay);
    QTest::newRow("start") << "start" << std::optional(TimeMode::SinceStart);
    QTest::newRow("delta") << "delta" << std::optional(TimeMode::SincePrevious);
    // The rows from here on show that only the exact lower-case words match: no case folding, no
    // trimming, and neither the empty string nor menu wording is accepted.
    QTest::newRow("empty") << "" << std::optional<TimeMode>();
    QTest::newRow("capitals") << "Time" << std::optional<TimeMode>();
    QTest::newRow("trailing blank") << "delta " << std::optional<TimeMode>();
    QTest::newRow("menu text") << "Since start" << std::optional<TimeMode>();
}

void TestTimeMargin::modeNames()
{
    QFETCH(QString, name);
    QFETCH(std::optional<TimeMode>, mode);
    QCOMPARE(plat::timeModeFromName(name), mode);
    // The way back, from mode to name, is checked only for names that were accepted, so each
    // mode's name reads back as the word it came from.
    if (mode)
        QCOMPARE(plat::timeModeName(*mode), name);
}

void TestTimeMargin::printable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Each byte gives one character, so the text is as long as the input; the rows show 0x20 to
    // 0x7E kept and every other byte turned into '.'.
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("answer") << QByteArray(":OK;") << QStringLiteral(":OK;");
    // The length is given explicitly because the array holds raw bytes.
    QTest::newRow("edges of printable") << QByteArray("\x1F\x20\x7E\x7F", 4) << QStringLiteral(". ~.");
    // The literal is split so that \x00 does not take in the A. The explicit length 5 keeps the
    // leading zero byte, which would otherwise end the array.
    QTest::newRow("zero and high bytes") << QByteArray("\x00" "A\x80\xA0\xFF", 5) << QStringLiteral(".A...");
    // Carriage return and line feed become two dots, so a line end never breaks the dump's text.
    QTest::newRow("line ends") << QByteArray("a\r\nb") << QStringLiteral("a..b");
}

void TestTimeMargin::printable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(plat::printableText(bytes), text);
}

void TestTimeMargin::clock()
{
    // Whole milliseconds scaled to microseconds. after adds 1000 µs because nowUs can lie up to
    // 999 µs past the last whole millisecond read.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    // programStartUs is read before nowUs, so start <= now must hold even when the start is fixed
    // by this first call.
    const qint64 start = plat::programStartUs();
    const qint64 now = plat::nowUs();
    const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
    QVERIFY(now >= before && now <= after);
    QVERIFY(start <= now);
    // A second call returns the same value.
    QCOMPARE(plat::programStartUs(), start); // fixed once
}

// Runs the slots without creating any application object.
QTEST_APPLESS_MAIN(TestTimeMargin)
#include "tst_timemargin.moc"
