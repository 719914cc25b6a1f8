// The line store: lines in and out byte for byte in memory and through the temporary file,
// chunk boundaries, what stays in memory, clearing, the distinct index, and no file left in
// the temp folder.
#include "LineStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <unistd.h>

using plat::LineStore;

namespace {

// Lines a day of answers never holds but the store must keep: every byte value, empty
// lines, one line longer than a chunk.
QList<QByteArray> awkwardLines(qsizetype chunkBytes)
{
    QList<QByteArray> lines;
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    lines << all << QByteArray() << QByteArray();
    for (int b = 0; b < 256; ++b)
        lines << QByteArray(1, static_cast<char>(b));
    lines << QByteArray(3 * chunkBytes + 7, '\xE9') << QByteArray();
    for (int i = 0; i < 500; ++i)
        lines << QByteArray(":0000%1 INV 1 0 E2801160 -4%2;").replace("%1", QByteArray::number(i)).replace("%2", QByteArray::number(i % 10));
    return lines;
}

QStringList dirEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The path an open descriptor refers to (a nameless file shows its folder).
QString fdTarget(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

} // namespace

class TestLineStore : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void chunkBoundary_data();
    void chunkBoundary();
    void hexAndWideLines();
    void fillingChunkStaysInMemory_data();
    void fillingChunkStaysInMemory();
    void clearing();
    void timesKeptThroughTheFile();
    void stampedAtAppend();
    void memoryStaysWithinBudget();
    void distinctIndex();
    void noFileInTempFolder();
    void noFileAfterCrash();
};

void TestLineStore::roundTrip_data()
{
    QTest::addColumn<int>("chunkBytes");
    QTest::addColumn<int>("budget");
    QTest::addColumn<bool>("spills");
    QTest::newRow("in memory") << 4096 << (64 << 20) << false;
    QTest::newRow("through the file") << 512 << 1024 << true;
    QTest::newRow("no budget") << 256 << 0 << true;
}

void TestLineStore::roundTrip()
{
    QFETCH(int, chunkBytes);
    QFETCH(int, budget);
    QFETCH(bool, spills);
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = chunkBytes;
    o.memoryBudget = budget;
    o.tempDir = tmp.path();
    LineStore s(o);
    const QList<QByteArray> lines = awkwardLines(chunkBytes);
    qint64 chars = 0;
    for (const QByteArray &l : lines) {
        QCOMPARE(s.charOffset(s.count()), chars);
        s.appendLatin1(l);
        chars += l.size();
    }
    QCOMPARE(s.count(), lines.size());
    QCOMPARE(s.totalChars(), chars);
    QCOMPARE(s.spilledChunks() > 0, spills);
    QCOMPARE(s.fileBytes() > 0, spills);
    qint64 offset = 0;
    // Twice, out of order the second time, so lines come from the file and from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        offset = 0;
        for (qsizetype k = 0; k < lines.size(); ++k) {
            const qsizetype i = pass == 0 ? k : (k * 7919) % lines.size();
            LineStore::Kind kind;
            QCOMPARE(s.bytes(i, &kind), lines.at(i));
            QCOMPARE(kind, LineStore::Latin1);
            QCOMPARE(s.text(i), QString::fromLatin1(lines.at(i)));
            QByteArray file;
            s.appendFileBytes(i, file);
            QCOMPARE(file, lines.at(i));
            if (pass == 0) {
                QCOMPARE(s.charOffset(i), offset);
                if (!lines.at(i).isEmpty())
                    QCOMPARE(s.lineAtChar(offset), i);
                offset += lines.at(i).size();
            }
        }
    }
    QCOMPARE(s.lineAtChar(chars), s.count());
    QCOMPARE(s.lineAtChar(chars - 1), s.count() - 1);
}

void TestLineStore::chunkBoundary_data()
{
    // A chunk holds its line bytes and twelve bytes per line: its end (four) and its time (eight).
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("chunks");
    QTest::newRow("both fit exactly") << 20 << 20 << 1;
    QTest::newRow("one byte over") << 20 << 21 << 2;
    QTest::newRow("empty line just fits") << 40 << 0 << 1;
    QTest::newRow("empty line one byte over") << 41 << 0 << 2;
}

void TestLineStore::chunkBoundary()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, chunks);
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = 64;
    o.memoryBudget = 0; // every full chunk goes to the file
    o.tempDir = tmp.path();
    LineStore s(o);
    const QByteArray a(first, 'a'), b(second, 'b'), c("next");
    s.appendLatin1(a);
    s.appendLatin1(b);
    QCOMPARE(s.chunkCount(), chunks);
    s.appendLatin1(c);
    QCOMPARE(s.bytes(0), a);
    QCOMPARE(s.bytes(1), b);
    QCOMPARE(s.bytes(2), c);
    QCOMPARE(s.charOffset(2), qint64(first + second));
}

void TestLineStore::hexAndWideLines()
{
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = 64;
    o.memoryBudget = 0;
    o.tempDir = tmp.path();
    LineStore s(o);
    s.appendHex("<< 00", QByteArray::fromHex("3A4F4B3B"));
    s.appendHex(">>", QByteArray());
    s.appendHex("<< 00", QByteArray::fromHex("00FF10"));
    const QString wide = QStringLiteral("Дата: é");
    s.appendText(wide);
    s.appendText(QStringLiteral("caf\u00e9"));
    for (int i = 0; i < 40; ++i) // push the lines above into the file
        s.appendLatin1("filler line");
    QVERIFY(s.spilledChunks() > 0);
    QCOMPARE(s.text(0), QStringLiteral("<< 00 3A 4F 4B 3B"));
    QCOMPARE(s.text(1), QStringLiteral(">>"));
    QCOMPARE(s.text(2), QStringLiteral("<< 00 00 FF 10"));
    QCOMPARE(s.text(3), wide);
    QCOMPARE(s.text(4), QStringLiteral("caf\u00e9"));
    LineStore::Kind k;
    QCOMPARE(s.bytes(4, &k), QByteArray("caf\xe9"));
    QCOMPARE(k, LineStore::Latin1);
    QCOMPARE(s.charOffset(1), qint64(17));
    QCOMPARE(s.charOffset(3), qint64(17 + 2 + 14));
    QCOMPARE(s.charOffset(4), qint64(17 + 2 + 14 + wide.size()));
    QByteArray file;
    s.appendFileBytes(3, file);
    QCOMPARE(file, QByteArray("\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0: \xE9"));
    file.clear();
    s.appendFileBytes(0, file);
    QCOMPARE(file, QByteArray("<< 00 3A 4F 4B 3B"));
}

void TestLineStore::fillingChunkStaysInMemory_data()
{
    QTest::addColumn<int>("budget");
    QTest::newRow("no budget") << 0;
    QTest::newRow("budget below a chunk") << 100;
}

// Under a budget smaller than a chunk, every full chunk goes to the file and the one being
// filled stays in memory, however far over the budget it grows: lines appended after a
// spill land in it and come back whole, and each line's bytes are counted in one place.
void TestLineStore::fillingChunkStaysInMemory()
{
    QFETCH(int, budget);
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = 256;
    o.memoryBudget = budget;
    o.tempDir = tmp.path();
    LineStore s(o);
    QList<QByteArray> lines;
    qint64 all = 0, filling = 0;
    for (int i = 0; i < 60; ++i) {
        const QByteArray line = ":" + QByteArray::number(i) + " INV " + QByteArray(i % 23, 'E') + ";";
        const int chunks = s.chunkCount();
        s.appendLatin1(line);
        lines << line;
        if (s.chunkCount() != chunks)
            filling = 0;
        filling += line.size() + 12; // its bytes, its index entry and its time
        all += line.size() + 12;
        QCOMPARE(s.spilledChunks(), s.chunkCount() - 1);
        QCOMPARE(s.residentBytes(), filling);
        QCOMPARE(s.fileBytes(), all - filling);
    }
    QVERIFY(s.chunkCount() > 3);
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(s.bytes(i), lines.at(i));
}

void TestLineStore::clearing()
{
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = 128;
    o.memoryBudget = 256;
    o.tempDir = tmp.path();
    LineStore s(o);
    for (int i = 0; i < 200; ++i)
        s.appendLatin1(QByteArray::number(i));
    QVERIFY(s.fileBytes() > 0);
    s.clear();
    QCOMPARE(s.count(), 0);
    QCOMPARE(s.totalChars(), 0);
    QCOMPARE(s.fileBytes(), 0);
    QCOMPARE(s.residentBytes(), 0);
    for (int i = 0; i < 200; ++i)
        s.appendLatin1("x" + QByteArray::number(i));
    QCOMPARE(s.count(), 200);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(s.bytes(i), "x" + QByteArray::number(i));
}

// Each line's time comes back as given, from memory and from the file alike, whichever
// chunk was read last; a cleared store starts over.
void TestLineStore::timesKeptThroughTheFile()
{
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = 128;
    o.memoryBudget = 0;
    o.tempDir = tmp.path();
    LineStore s(o);
    const qint64 t0 = 1781000000123456LL;
    auto timeOf = [&](int i) { return t0 + qint64(i) * 1000003 + (i % 7) - (i == 5 ? 2 * t0 : 0); };
    for (int i = 0; i < 300; ++i) {
        if (i % 3 == 0)
            s.appendLatin1(":" + QByteArray::number(i) + " INV;", timeOf(i));
        else if (i % 3 == 1)
            s.appendHex("<< 00", QByteArray::number(i), timeOf(i));
        else
            s.appendText(QStringLiteral("Дата %1").arg(i), timeOf(i));
    }
    QVERIFY(s.spilledChunks() > 10);
    // Forwards, backwards and striding: more chunks than the read cache holds.
    for (int i = 0; i < 300; ++i)
        QCOMPARE(s.timeUs(i), timeOf(i));
    for (int i = 299; i >= 0; --i)
        QCOMPARE(s.timeUs(i), timeOf(i));
    for (int k = 0; k < 300; ++k) {
        const int i = (k * 97) % 300;
        QCOMPARE(s.timeUs(i), timeOf(i));
        if (i % 3 == 1) {
            QByteArray data;
            QVERIFY(s.hexData(i, &data));
            QCOMPARE(data, QByteArray::number(i));
        }
    }
    QVERIFY(!s.hexData(0, nullptr));
    QCOMPARE(s.text(4), QStringLiteral("<< 00 34"));
    s.clear();
    s.appendLatin1("again", 42);
    QCOMPARE(s.timeUs(0), 42);
}

void TestLineStore::stampedAtAppend()
{
    LineStore s;
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    s.appendLatin1("a");
    s.appendText(QStringLiteral("b"));
    s.appendHex("<<", "c");
    const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
    for (int i = 0; i < 3; ++i)
        QVERIFY(s.timeUs(i) >= before && s.timeUs(i) <= after);
    QVERIFY(s.timeUs(0) <= s.timeUs(1) && s.timeUs(1) <= s.timeUs(2));
}

void TestLineStore::memoryStaysWithinBudget()
{
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = 4096;
    o.memoryBudget = 64 * 1024;
    o.tempDir = tmp.path();
    LineStore s(o);
    const QByteArray line(":00000012 INV 1 0 E28011606000020D5C1E8A2B -42;");
    qint64 worst = 0;
    for (int i = 0; i < 100000; ++i) {
        s.appendLatin1(line);
        worst = std::max(worst, s.residentBytes());
    }
    QVERIFY2(worst <= o.memoryBudget + o.chunkBytes, qPrintable(QString::number(worst)));
    QVERIFY(s.fileBytes() >= qint64(line.size()) * 100000 - o.memoryBudget - o.chunkBytes);
    QCOMPARE(s.bytes(0), line);
    QCOMPARE(s.bytes(99999), line);
}

void TestLineStore::distinctIndex()
{
    QTemporaryDir tmp;
    LineStore::Options o;
    o.chunkBytes = 256;
    o.memoryBudget = 512;
    o.tempDir = tmp.path();
    LineStore s(o);
    s.setDistinctIndex(true);
    const QString tag = QStringLiteral(":1 INV 1 0 E1 -40;");
    QVERIFY(!s.containsText(tag));
    s.appendText(tag);
    QVERIFY(s.containsText(tag));
    // Exact, character by character: any difference is another line.
    QVERIFY(!s.containsText(QStringLiteral(":1 INV 1 0 E1 -41;")));
    QVERIFY(!s.containsText(QStringLiteral(":1 inv 1 0 E1 -40;")));
    QVERIFY(!s.containsText(tag + QLatin1Char(' ')));
    QVERIFY(!s.containsText(tag.chopped(1)));
    // Many lines: the index grows and lines move to the file; each is still found.
    for (int i = 0; i < 5000; ++i)
        s.appendText(QStringLiteral(":1 INV 1 0 %1 -40;").arg(i));
    QVERIFY(s.spilledChunks() > 0);
    for (int i = 0; i < 5000; i += 7)
        QVERIFY(s.containsText(QStringLiteral(":1 INV 1 0 %1 -40;").arg(i)));
    QVERIFY(s.containsText(tag));
    QVERIFY(!s.containsText(QStringLiteral(":1 INV 1 0 5000 -40;")));
    // A line beyond Latin-1 and its Latin-1 look-alike are two lines.
    s.appendText(QStringLiteral("Ω"));
    QVERIFY(s.containsText(QStringLiteral("Ω")));
    QVERIFY(!s.containsText(QStringLiteral("\u00a9")));
    s.clear();
    QVERIFY(!s.containsText(tag));
    s.appendText(tag);
    QVERIFY(s.containsText(tag));
}

void TestLineStore::noFileInTempFolder()
{
    QTemporaryDir tmp;
    {
        LineStore::Options o;
        o.chunkBytes = 64;
        o.memoryBudget = 0;
        o.tempDir = tmp.path();
        LineStore s(o);
        for (int i = 0; i < 100; ++i)
            s.appendLatin1("a line for the file");
        QVERIFY(s.fileOpen());
        QVERIFY(s.fileBytes() > 0);
        // The file lives in the temp folder, without a name in it.
        QCOMPARE(dirEntries(tmp.path()), QStringList());
        bool found = false;
        for (int fd = 3; fd < 1024 && !found; ++fd)
            found = fdTarget(fd).startsWith(tmp.path() + QLatin1Char('/'));
        QVERIFY(found);
    }
    QCOMPARE(dirEntries(tmp.path()), QStringList());
}

void TestLineStore::noFileAfterCrash()
{
    QTemporaryDir tmp;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LINESTORE_CRASH_DIR"), tmp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY2(child.readAllStandardOutput().contains("spilled"), "the child did not reach the file");
    QCOMPARE(dirEntries(tmp.path()), QStringList());
}

int main(int argc, char **argv)
{
    // The crashing child: lines into the file, then an abort with the file still open.
    if (qEnvironmentVariableIsSet("LINESTORE_CRASH_DIR")) {
        LineStore::Options o;
        o.chunkBytes = 64;
        o.memoryBudget = 0;
        o.tempDir = qEnvironmentVariable("LINESTORE_CRASH_DIR");
        LineStore s(o);
        for (int i = 0; i < 100; ++i)
            s.appendLatin1("a line for the file");
        if (s.fileBytes() > 0)
            std::printf("spilled\n");
        std::fflush(stdout);
        std::abort();
    }
    QCoreApplication app(argc, argv);
    TestLineStore t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_linestore.moc"
