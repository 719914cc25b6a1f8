// Pure helpers of the console's tag tabs and monitoring modes.
#include "ConsoleLogic.h"
#include "Errors.h"
#include "FullDisk.h"
#include "LineStore.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

class TestConsoleLogic : public QObject {
    Q_OBJECT
private slots:
    void incHexWord_data();
    void incHexWord();
    void incHexWordTwice();
    void wiegandClock_data();
    void wiegandClock();
    void wiegandClockIgnoresLocale();
    void logNames_data();
    void logNames();
    void logSetBytes();
    void logSetFromStores();
    void logSetOverwritesAndNeverCreatesBase();
    void logSetMissingFolder();
    void logSetStopsAtFullDisk();
    void logSetOntoFullDiskKeepsEarlierFiles();
};

// As the rows show, up to eight leading hex digits are read in either case, reading stops at the
// first other character, and one is added in 32-bit arithmetic. The result is upper case and
// zero-padded to at least four digits. Input with no leading hex digit counts as zero.
void TestConsoleLogic::incHexWord_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "3333" << "3334";
    QTest::newRow("to letter") << "0009" << "000A";
    QTest::newRow("lower case") << "00ff" << "0100";
    QTest::newRow("short") << "7" << "0008";
    // Padding only lengthens the result: 0x10000 keeps its five digits.
    QTest::newRow("past 16 bits") << "FFFF" << "10000";
    // 0xFFFFFFFF + 1 wraps to 0, which is padded to "0000".
    QTest::newRow("32-bit wrap") << "FFFFFFFF" << "0000";
    QTest::newRow("signed overflow") << "7FFFFFFF" << "80000000";
    QTest::newRow("negative") << "FFFFFFFE" << "FFFFFFFF";
    QTest::newRow("empty") << "" << "0001";
    // A blank is not a hex digit, so the value is taken as zero.
    QTest::newRow("leading blank") << " 12" << "0001";
    QTest::newRow("non-hex start") << "G12" << "0001";
    QTest::newRow("stops at non-hex") << "12G4" << "0013";
    QTest::newRow("trailing blank") << "3333 " << "3334";
    QTest::newRow("eight digits at most") << "123456789" << "12345679";
    // Only eight digits are read: FFFFFFFF, plus one, wraps to "0000".
    QTest::newRow("ninth digit ignored") << "FFFFFFFF0" << "0000";
    QTest::newRow("mixed case") << "aBcDeF" << "ABCDF0";
    // A fullwidth digit is not an ASCII hex digit, so it reads as zero.
    QTest::newRow("fullwidth digit") << QString::fromUtf8("\xEF\xBC\x91") << "0001";
}

void TestConsoleLogic::incHexWord()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(logic::incHexWord(in), out);
}

void TestConsoleLogic::incHexWordTwice()
{
    // The output is valid input again: "3334" goes on to "3335".
    QCOMPARE(logic::incHexWord(logic::incHexWord("3333")), QString("3335"));
}

// The expected format is day, month, two-digit year, hour, minute and second, each zero-padded to
// two digits, with a 24-hour clock.
void TestConsoleLogic::wiegandClock_data()
{
    QTest::addColumn<QDateTime>("t");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 12, 9), QTime(14, 5, 7)) << "09 12 24 14 05 07";
    QTest::newRow("one-digit hour") << QDateTime(QDate(2024, 12, 9), QTime(9, 5, 7)) << "09 12 24 09 05 07";
    QTest::newRow("midnight") << QDateTime(QDate(2031, 7, 15), QTime(0, 0, 0)) << "15 07 31 00 00 00";
    QTest::newRow("year 2009") << QDateTime(QDate(2009, 3, 1), QTime(23, 59, 58)) << "01 03 09 23 59 58";
    QTest::newRow("year 2000") << QDateTime(QDate(2000, 1, 1), QTime(12, 0, 1)) << "01 01 00 12 00 01";
}

void TestConsoleLogic::wiegandClock()
{
    QFETCH(QDateTime, t);
    QFETCH(QString, text);
    QCOMPARE(logic::wiegandClockText(t), text);
}

void TestConsoleLogic::wiegandClockIgnoresLocale()
{
    const QLocale old;
    // These locales give digits that differ from English, so the text must still come out as ASCII
    // digits.
    for (auto lang : {QLocale::Arabic, QLocale::Persian, QLocale::English}) {
        QLocale::setDefault(QLocale(lang));
        QCOMPARE(logic::wiegandClockText(QDateTime(QDate(2024, 12, 9), QTime(21, 5, 7))),
                 QString("09 12 24 21 05 07"));
    }
    // The default locale is global, so it is put back for the tests that follow.
    QLocale::setDefault(old);
}

void TestConsoleLogic::logNames_data()
{
    // The three file names are the base with a suffix appended. Any extension of the base stays in
    // place.
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("with extension") << "/data/log.txt"
                                    << QStringList{"/data/log.txt-ALL_STR.txt", "/data/log.txt-FILTR_STR.txt",
                                                   "/data/log.txt-INFO_STR.txt"};
    QTest::newRow("without extension") << "/data/9_05_07"
                                       << QStringList{"/data/9_05_07-ALL_STR.txt", "/data/9_05_07-FILTR_STR.txt",
                                                      "/data/9_05_07-INFO_STR.txt"};
}

void TestConsoleLogic::logNames()
{
    QFETCH(QString, base);
    QFETCH(QStringList, names);
    QCOMPARE(logic::logFileNames(base), names);
    // Colons become underscores and everything else, blanks included, is kept.
    QCOMPARE(logic::logPresetName("9:05:07"), QString("9_05_07"));
    QCOMPARE(logic::logPresetName("9:05:07 AM"), QString("9_05_07 AM"));
}

// A missing file reads as "<missing>", so a test that expects an empty file can tell it apart from
// a file that was never written.
static QByteArray readAll(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void TestConsoleLogic::logSetBytes()
{
    QTemporaryDir dir;
    const QString base = dir.filePath("B");
    QString high = ":1 INV x";
    high += QChar(0xE9); // one byte of an answer above 0x7F stays one byte
    logic::writeLogSet(base, {":1 INV a;", ":1 INV a;", high}, {":1 INV a;"}, {});
    // Every line, the last one too, ends in CR LF, and equal lines are not merged in the first
    // list.
    QCOMPARE(readAll(base + "-ALL_STR.txt"), QByteArray(":1 INV a;\r\n:1 INV a;\r\n:1 INV x\xE9\r\n"));
    QCOMPARE(readAll(base + "-FILTR_STR.txt"), QByteArray(":1 INV a;\r\n"));
    // An empty list still yields its file, empty rather than missing.
    QCOMPARE(readAll(base + "-INFO_STR.txt"), QByteArray(""));
}

// Lists kept in the line store, much of them in its temporary file, are saved byte for byte,
// across the writer's 1 MB blocks.
void TestConsoleLogic::logSetFromStores()
{
    QTemporaryDir dir, tmp;
    plat::LineStore::Options o;
    // The small chunk size and memory budget make the store move most of a 3 MB list into its
    // temporary file.
    o.chunkBytes = 4096;
    o.memoryBudget = 8192;
    o.tempDir = tmp.path();
    plat::LineStore all(o), filtr(o), info(o);
    QByteArray expected;
    QByteArray every;
    // All 256 byte values, including zero, CR and LF, must come back in one line as they went in.
    for (int b = 0; b < 256; ++b)
        every.append(static_cast<char>(b));
    all.appendLatin1(every);
    expected += every + "\r\n";
    // An empty line is written as a bare CR LF.
    all.appendLatin1({});
    expected += "\r\n";
    for (int i = 0; expected.size() < 3 * 1024 * 1024; ++i) {
        const QByteArray l = ":00000012 INV 1 0 3000E2003412DC0301190000" + QByteArray::number(i) + " -41;";
        all.appendLatin1(l);
        expected += l + "\r\n";
    }
    // Per the expected bytes, é is written as one byte and Ж as two.
    info.appendText(QStringLiteral("9:05:07    0000001A     E1  -40 \u00e9 \u0416"));
    // Without spilled chunks the temporary-file path would go untested.
    QVERIFY(all.spilledChunks() > 0);
    const QString base = dir.filePath("B");
    logic::writeLogSet(base, all, filtr, info);
    QCOMPARE(readAll(base + "-ALL_STR.txt"), expected);
    QCOMPARE(readAll(base + "-FILTR_STR.txt"), QByteArray(""));
    QCOMPARE(readAll(base + "-INFO_STR.txt"), QByteArray("9:05:07    0000001A     E1  -40 \xE9 \xD0\x96\r\n"));
}

void TestConsoleLogic::logSetOverwritesAndNeverCreatesBase()
{
    QTemporaryDir dir;
    const QString base = dir.filePath("log.txt");
    logic::writeLogSet(base, {"a long first line", "second"}, {"x"}, {"y"});
    // The second, shorter set must replace the first whole, with nothing of the longer lines left
    // behind.
    logic::writeLogSet(base, {"s"}, {}, {"z"});
    QCOMPARE(readAll(base + "-ALL_STR.txt"), QByteArray("s\r\n"));
    QCOMPARE(readAll(base + "-FILTR_STR.txt"), QByteArray(""));
    QCOMPARE(readAll(base + "-INFO_STR.txt"), QByteArray("z\r\n"));
    // Only the three suffixed files are made, never the base name itself.
    QVERIFY(!QFile::exists(base));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

void TestConsoleLogic::logSetMissingFolder()
{
    QTemporaryDir dir;
    // Writing stops at the first file that cannot be opened. Its name is in the error, and the
    // later files are not created.
    const QString base = dir.filePath("no/such/folder/B");
    try {
        logic::writeLogSet(base, {"a"}, {"b"}, {"c"});
        QFAIL("no error for a missing folder");
    } catch (const plat::Error &e) {
        QVERIFY2(e.message().contains("B-ALL_STR.txt"), qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(base + "-FILTR_STR.txt"));
}

static int openFiles()
{
    // Counting the entries of /proc/self/fd shows whether a failed write leaves a descriptor open.
    // This only works where /proc exists.
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

void TestConsoleLogic::logSetStopsAtFullDisk()
{
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full");
    QTemporaryDir dir;
    const QString base = dir.filePath("B");
    // Writes to /dev/full fail for lack of space, so the second file of the set fails while the
    // first is already complete.
    QVERIFY(QFile::link("/dev/full", base + "-FILTR_STR.txt"));
    const int before = openFiles();
    try {
        logic::writeLogSet(base, {"a"}, {"b"}, {"c"});
        QFAIL("no error for a full disk");
    } catch (const plat::Error &e) {
        QVERIFY2(e.message().contains("B-FILTR_STR.txt"), qPrintable(e.message()));
    }
    QCOMPARE(openFiles(), before); // the failing file is closed, not left open
    QCOMPARE(readAll(base + "-ALL_STR.txt"), QByteArray("a\r\n"));
    QVERIFY(!QFile::exists(base + "-INFO_STR.txt"));
}

void TestConsoleLogic::logSetOntoFullDiskKeepsEarlierFiles()
{
    FullDisk disk;
    const QString base = disk.filePath("B");
    // This first set is written before the limit is applied, so it goes through whole.
    logic::writeLogSet(base, {"old all"}, {"old filtr"}, {"old info"});
    // The distinct list is too big for the disk: the first file is replaced, the second keeps
    // its earlier content byte for byte, the third is not written.
    QStringList big;
    // Two thousand lines of about 45 bytes make the second file large enough to run past the
    // limit.
    for (int i = 0; i < 2000; ++i)
        big << QStringLiteral(":%1 INV 1 0 E20034120000000000000000 -61;").arg(i);
    disk.limitFiles();
    try {
        logic::writeLogSet(base, {"new all"}, big, {"new info"});
        // The limit is released on both paths before QFAIL or the checks end the test, so files
        // can be read again afterwards.
        disk.release();
        QFAIL("no error for a full disk");
    } catch (const plat::Error &e) {
        disk.release();
        QVERIFY2(e.message().contains("B-FILTR_STR.txt") && e.message().contains("Nothing was replaced"),
                 qPrintable(e.message()));
    }
    QCOMPARE(readAll(base + "-ALL_STR.txt"), QByteArray("new all\r\n"));
    QCOMPARE(readAll(base + "-FILTR_STR.txt"), QByteArray("old filtr\r\n"));
    QCOMPARE(readAll(base + "-INFO_STR.txt"), QByteArray("old info\r\n"));
    // No temporary or extra files are left beside the three.
    QCOMPARE(disk.files(), (QStringList{"B-ALL_STR.txt", "B-FILTR_STR.txt", "B-INFO_STR.txt"}));
}

QTEST_GUILESS_MAIN(TestConsoleLogic)
#include "tst_consolelogic.moc"
