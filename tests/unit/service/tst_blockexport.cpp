// Block exports read back byte for byte: CSV tables, the .npy and WAV headers by their
// formats' definitions, and the choice by extension in saveBlockAs.
#include <BlockExport.h>
#include <Errors.h>
#include <ServiceFrames.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Builds the expected little-endian header fields by hand, apart from the code under test.
QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// Each word's two's-complement bits as two little-endian bytes, for example -1 as FF FF; this is
// the data layout both .npy and WAV must hold.
QByteArray wordBytes(const QVector<qint16> &w)
{
    QByteArray b;
    for (qint16 v : w)
        b += le16(static_cast<quint16>(v));
    return b;
}

} // namespace

// Lets BlockView serve as a QTest data column.
Q_DECLARE_METATYPE(srv::BlockView)

class TestBlockExport : public QObject {
    Q_OBJECT
private slots:
    void csvTables();
    void npy_data();
    void npy();
    void wav_data();
    void wav();
    void wavRefusesWhatItCannotHold();
    void saveByExtension_data();
    void saveByExtension();
    void saveErrors();
};

void TestBlockExport::csvTables()
{
    const QVector<qint16> w{1, -1, 4660, -32768, 32767};
    // The third argument is the first index: 3 of the 5 words are written as indexes 10 to 12,
    // with CRLF line ends. A count of 0 leaves only the header.
    QCOMPARE(srv::BlockCsv(w.constData(), 3, 10), QByteArray("index,value\r\n10,1\r\n11,-1\r\n12,4660\r\n"));
    QCOMPARE(srv::BlockCsv(w.constData(), 0, 0), QByteArray("index,value\r\n"));
    QCOMPARE(srv::HistogramCsv(w.constData() + 3, 1), QByteArray("value,count\r\n-32768,1\r\n"));
    const QVector<qint16> h{3, 1, 1};
    // Rows run from the smallest to the largest value, including unseen ones: 1 twice, 2 never, 3
    // once.
    QCOMPARE(srv::HistogramCsv(h.constData(), 3), QByteArray("value,count\r\n1,2\r\n2,0\r\n3,1\r\n"));
    QCOMPARE(srv::HistogramCsv(h.constData(), 0), QByteArray("value,count\r\n"));

    srv::Spectrum s;
    // Frequency is bin × rate / n, taken from n rather than from how many dbfs values there are.
    // With rate 1000 and n 3, bin 1 is 333.333333333333; rate 0 leaves the column empty; dbfs gets
    // three decimals.
    s.n = 3;
    s.dbfs = {srv::kDbfsFloor, -3.01029};
    QCOMPARE(srv::SpectrumCsv(s, 0), QByteArray("bin,frequency_hz,dbfs\r\n0,,-200.000\r\n1,,-3.010\r\n"));
    QCOMPARE(srv::SpectrumCsv(s, 1000),
             QByteArray("bin,frequency_hz,dbfs\r\n0,0,-200.000\r\n1,333.333333333333,-3.010\r\n"));
    s.n = 4;
    // With n 4 at 48000, bin 1 is 48000 / 4 = 12000.
    QCOMPARE(srv::SpectrumCsv(s, 48000), QByteArray("bin,frequency_hz,dbfs\r\n0,0,-200.000\r\n1,12000,-3.010\r\n"));
}

void TestBlockExport::npy_data()
{
    QTest::addColumn<QVector<qint16>>("words");
    QTest::newRow("none") << QVector<qint16>{};
    QTest::newRow("extremes") << QVector<qint16>{1, -2, 32767, -32768};
    // i * 7 wraps to 16 bits. A seven-digit shape makes the header text longer, and the padding
    // must still bring the data to a multiple of 64.
    QVector<qint16> big(1000001);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<qint16>(i * 7);
    QTest::newRow("1 000 001 words") << big;
}

void TestBlockExport::npy()
{
    QFETCH(QVector<qint16>, words);
    const QByteArray b = srv::BlockNpy(words.constData(), words.size());
    // Format 1.0: magic, major and minor version, header length (LE 16), the header as a Python
    // literal ending in a line feed; the data starts on a multiple of 64.
    QCOMPARE(b.left(8), QByteArray("\x93NUMPY\x01\x00", 8));
    // The header length sits in bytes 8 and 9, so the data begins at 10 + headerLen.
    const int headerLen = qFromLittleEndian<quint16>(b.constData() + 8);
    QCOMPARE((10 + headerLen) % 64, 0);
    const QByteArray header = b.mid(10, headerLen);
    QCOMPARE(header.back(), '\n');
    // trimmed drops the padding spaces and the line feed, leaving just the dictionary.
    QCOMPARE(header.trimmed(), "{'descr': '<i2', 'fortran_order': False, 'shape': (" +
                                   QByteArray::number(words.size()) + ",), }");
    QCOMPARE(b.mid(10 + headerLen), wordBytes(words));
    // 0x76 is 118 header bytes: 57 of dictionary, 60 spaces and one line feed, so 10 + 118 puts
    // the data at byte 128.
    if (words.size() == 4)
        QCOMPARE(b.left(128), QByteArray("\x93NUMPY\x01\x00\x76\x00{'descr': '<i2', 'fortran_order': False, "
                                         "'shape': (4,), }", 67) +
                                  QByteArray(60, ' ') + '\n');
}

void TestBlockExport::wav_data()
{
    QTest::addColumn<double>("sampleRate");
    QTest::addColumn<quint32>("written");
    // A rate of 0 is written as 48000, and 44100.4 is written as 44100.
    QTest::newRow("none: 48 000") << 0.0 << 48000u;
    QTest::newRow("8 000") << 8000.0 << 8000u;
    QTest::newRow("rounded") << 44100.4 << 44100u;
    QTest::newRow("2 MHz") << 2e6 << 2000000u;
}

void TestBlockExport::wav()
{
    QFETCH(double, sampleRate);
    QFETCH(quint32, written);
    const QVector<qint16> w{0, 1, -1, 32767, -32768};
    const QByteArray b = srv::BlockWav(w.constData(), w.size(), sampleRate);
    // RIFF, the size of what follows, WAVE; a 16-byte PCM format chunk; the data chunk.
    const QByteArray header = "RIFF" + le32(36 + 10) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(written) +
                              le32(written * 2) + le16(2) + le16(16) + "data" + le32(10);
    QCOMPARE(header.size(), 44);
    QCOMPARE(b.left(44), header);
    QCOMPARE(b.mid(44), wordBytes(w));
}

void TestBlockExport::wavRefusesWhatItCannotHold()
{
    const QVector<qint16> w{1};
    // The byte rate is twice the sample rate, and 32 bits wide too.
    QCOMPARE(srv::BlockWav(w.constData(), 1, 2147483647).mid(24, 4), le32(2147483647));
    try {
        // 2147483648 doubled is 2^32, which no longer fits, so the call must throw plat::Error
        // naming the rate.
        srv::BlockWav(w.constData(), 1, 2147483648.0);
        QFAIL("a rate beyond 2^31 - 1 was written");
    } catch (const plat::Error &e) {
        QVERIFY2(e.message().contains("2147483648"), qPrintable(e.message()));
    }
}

void TestBlockExport::saveByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<srv::BlockView>("view");
    QTest::addColumn<QByteArray>("starts"); // what the file starts with
    // from 2 and to 4 take the words at indexes 2 and 3, 30 and 40; the CSV keeps their block
    // indexes. The extension is matched without case.
    QTest::newRow("csv") << "b.csv" << srv::BlockView::Time << QByteArray("index,value\r\n2,30\r\n3,40\r\n");
    QTest::newRow("CSV in capitals") << "b.CSV" << srv::BlockView::Time << QByteArray("index,value\r\n2,30\r\n");
    QTest::newRow("spectrum csv") << "s.csv" << srv::BlockView::Spectrum << QByteArray("bin,frequency_hz,dbfs\r\n0,0,");
    // The histogram runs from 30 to 40, so 31 appears with count 0; .npy and .wav ignore the view.
    QTest::newRow("histogram csv") << "h.csv" << srv::BlockView::Histogram << QByteArray("value,count\r\n30,1\r\n31,0\r\n");
    QTest::newRow("npy") << "b.npy" << srv::BlockView::Spectrum << QByteArray("\x93NUMPY");
    QTest::newRow("wav") << "b.wav" << srv::BlockView::Histogram << QByteArray("RIFF");
    QTest::newRow("png") << "c.png" << srv::BlockView::Time << QByteArray("\x89PNG");
    QTest::newRow("text") << "b.dat" << srv::BlockView::Spectrum << QByteArray("DATA FROM BLACKFIN MEMORY\r\n 30,\r\n 40,\r\n");
    QTest::newRow("no extension: text") << "b" << srv::BlockView::Time << QByteArray("DATA FROM BLACKFIN MEMORY\r\n");
}

void TestBlockExport::saveByExtension()
{
    QFETCH(QString, name);
    QFETCH(srv::BlockView, view);
    QFETCH(QByteArray, starts);
    QTemporaryDir dir;
    const QVector<qint16> block{10, 20, 30, 40, 50};
    srv::BlockSaveOptions o;
    o.view = view;
    o.from = 2; // the words shown: 30 and 40
    o.to = 4;
    o.sampleRate = 1000;
    // For .png these bytes are written as they are.
    o.chartPng = QByteArray("\x89PNG fake image");
    srv::saveBlockAs(dir.filePath(name), block, o);
    const QByteArray got = readAll(dir.filePath(name));
    QVERIFY2(got.startsWith(starts), got.left(80).constData());
    const QVector<qint16> shown{30, 40};
    // Lower-cased so that b.CSV takes the same branch as b.csv.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == "npy")
        QCOMPARE(got, srv::BlockNpy(shown.constData(), 2));
    else if (suffix == "wav")
        QCOMPARE(got, srv::BlockWav(shown.constData(), 2, 1000));
    else if (suffix == "png")
        QCOMPARE(got, o.chartPng);
    else if (suffix == "csv" && view == srv::BlockView::Spectrum)
        QCOMPARE(got, srv::SpectrumCsv(srv::SpectrumOf(shown.constData(), 2, o.window), 1000));
    else if (suffix != "csv")
        QCOMPARE(got, srv::SaveFileText(shown.constData(), 2));

    // No range: the whole block.
    o.from = 0;
    // to -1 stands for the whole block, so all 5 words are written.
    o.to = -1;
    srv::saveBlockAs(dir.filePath(name), block, o);
    if (suffix == "npy")
        QCOMPARE(readAll(dir.filePath(name)), srv::BlockNpy(block.constData(), block.size()));
}

void TestBlockExport::saveErrors()
{
    QTemporaryDir dir;
    const QVector<qint16> block{1, 2};
    // Returns the thrown message, or an empty string when saveBlockAs succeeded.
    auto failure = [&](const QString &name, const srv::BlockSaveOptions &o) {
        try {
            srv::saveBlockAs(name, block, o);
        } catch (const plat::Error &e) {
            return e.message();
        }
        return QString();
    };
    // An image without a chart; a folder that is not there. Neither leaves a file.
    QVERIFY(failure(dir.filePath("c.png"), {}).contains("c.png"));
    QVERIFY(failure(dir.filePath("no/such/b.csv"), {}).contains("b.csv"));
    // Neither failure left a file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    // A range beyond the block is cut to it.
    srv::BlockSaveOptions o;
    o.from = 1;
    // to 99 is cut to the block's 2 words, so only index 1 is written.
    o.to = 99;
    srv::saveBlockAs(dir.filePath("r.csv"), block, o);
    QCOMPARE(readAll(dir.filePath("r.csv")), QByteArray("index,value\r\n1,2\r\n"));
}

// Creates a core application without a GUI before running the slots.
QTEST_GUILESS_MAIN(TestBlockExport)
#include "tst_blockexport.moc"
