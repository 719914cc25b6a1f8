// The simulator's wire parser: command lines and service frames cut out of byte streams.
#include "WireParser.h"

#include <QtTest>

namespace {

QByteArray line(int addr, int number, const QByteArray &text)
{
    return char(addr) + (':' + QByteArray::number(number).rightJustified(8, '0') + ' ' + text + ';');
}

} // namespace

class TestWireParser : public QObject {
    Q_OBJECT
private slots:
    void commandLineParsing_data();
    void commandLineParsing();
    void feed_data();
    void feed();
};

void TestWireParser::commandLineParsing_data()
{
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("hasChecksum");
    QTest::addColumn<bool>("checksumOk");
    // The service tool's first VERSION frame, checksum 966, without its ";".
    QTest::newRow("service VERSION") << QByteArray("\x01:00000000 VERSION      966", 27) << 1 << QByteArray("VERSION")
                                     << true << true;
    QTest::newRow("wrong checksum") << QByteArray("\x01:00000000 VERSION      967", 27) << 1
                                    << QByteArray("VERSION") << true << false;
    QTest::newRow("console line") << QByteArray("\x02:00000007 QELM_EPC_INVENTORY_TIME 20 5 15") << 2
                                  << QByteArray("QELM_EPC_INVENTORY_TIME 20 5 15") << false << false;
    QTest::newRow("noise before") << QByteArray("xx\x01:0000\x01:00000003 EPC_STOP") << 1 << QByteArray("EPC_STOP")
                                  << false << false;
    QTest::newRow("empty text") << QByteArray("\x01:00000003 ") << 1 << QByteArray() << false << false;
}

void TestWireParser::commandLineParsing()
{
    QFETCH(QByteArray, segment);
    QFETCH(int, address);
    QFETCH(QByteArray, text);
    QFETCH(bool, hasChecksum);
    QFETCH(bool, checksumOk);
    sim::CommandLine c;
    QVERIFY(sim::parseCommandLine(segment, &c));
    QCOMPARE(c.address, address);
    QCOMPARE(c.text, text);
    QCOMPARE(c.hasChecksum, hasChecksum);
    QCOMPARE(c.checksumOk, checksumOk);
    QVERIFY(!sim::parseCommandLine("\x01:0000001 VERSION", nullptr));
}

void TestWireParser::feed_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks"); // fed one after the other
    QTest::addColumn<QList<QByteArray>>("lines");  // the bytes of each line cut out
    QTest::addColumn<QList<QByteArray>>("texts");  // and its command text
    QTest::addColumn<QByteArray>("pending");       // what waits for a ";" at the end

    const QByteArray version = line(1, 1, "VERSION");
    QTest::newRow("one line") << QList<QByteArray>{version} << QList<QByteArray>{version}
                              << QList<QByteArray>{"VERSION"} << QByteArray();
    QTest::newRow("cut anywhere") << QList<QByteArray>{"\x01:0000", "0001 VER", "SION;\x02:000"}
                                  << QList<QByteArray>{version} << QList<QByteArray>{"VERSION"}
                                  << QByteArray("\x02:000");
    QTest::newRow("two in one chunk") << QList<QByteArray>{line(1, 1, "A") + line(2, 2, "B C")}
                                      << QList<QByteArray>{line(1, 1, "A"), line(2, 2, "B C")}
                                      << QList<QByteArray>{"A", "B C"} << QByteArray();
    // A segment without a command line is dropped; noise before one stays in its bytes.
    QTest::newRow("noise") << QList<QByteArray>{"junk;;xx" + line(1, 3, "EPC_STOP")}
                           << QList<QByteArray>{"xx" + line(1, 3, "EPC_STOP")} << QList<QByteArray>{"EPC_STOP"}
                           << QByteArray();
    const QByteArray frame = QByteArray("\x01:00000000 VERSION      966;", 28);
    QTest::newRow("service frame") << QList<QByteArray>{frame} << QList<QByteArray>{frame}
                                   << QList<QByteArray>{"VERSION"} << QByteArray();

    // A line that never ends: up to kMaxPending bytes wait whole ...
    const QByteArray head = QByteArray("\x01:00000001 ");
    const qsizetype max = sim::WireParser::kMaxPending, keep = sim::WireParser::kKeep;
    const QByteArray full = head + QByteArray(max - head.size(), 'A');
    QTest::newRow("pending at the limit") << QList<QByteArray>{full, ";"} << QList<QByteArray>{full + ';'}
                                          << QList<QByteArray>{QByteArray(max - head.size(), 'A')} << QByteArray();
    // ... one more, and only the last kKeep are kept: the line's start is gone.
    QTest::newRow("pending past the limit") << QList<QByteArray>{full + 'A'} << QList<QByteArray>{}
                                            << QList<QByteArray>{} << QByteArray(keep, 'A');
    // What is kept still makes a line when its ":" is among the last kKeep bytes, not one before.
    const QByteArray tail = ":00000002 " + QByteArray(keep - 10, 'B');
    QTest::newRow("start kept") << QList<QByteArray>{QByteArray(max + 1 - keep, 'x') + tail, ";"}
                                << QList<QByteArray>{tail + ';'} << QList<QByteArray>{QByteArray(keep - 10, 'B')}
                                << QByteArray();
    QTest::newRow("start cut") << QList<QByteArray>{QByteArray(max - keep, 'x') + tail + 'B', ";"}
                               << QList<QByteArray>{} << QList<QByteArray>{} << QByteArray();
}

void TestWireParser::feed()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QByteArray, pending);
    sim::WireParser p;
    QList<QByteArray> gotLines, gotTexts;
    for (const QByteArray &c : chunks) {
        for (const sim::WireLine &l : p.feed(c)) {
            gotLines << l.bytes;
            gotTexts << l.command.text;
        }
    }
    QCOMPARE(gotLines, lines);
    QCOMPARE(gotTexts, texts);
    QCOMPARE(p.pending(), pending);
}

QTEST_GUILESS_MAIN(TestWireParser)
#include "tst_wire_parser.moc"
