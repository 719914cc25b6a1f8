// Service tool logic without threads or windows: command frames, address byte, REC_ID,
// UID command texts, save file, block progress, the receive parser and the port choice file.
#include <BlockProgress.h>
#include <PortChoice.h>
#include <ServiceFrames.h>
#include <ServiceReceiver.h>
#include <thrd1.h>

#include <QFile>
#include <QTemporaryDir>
#include "ServiceTestSupport.h"

#include <QtTest>

namespace {

QByteArray hex(const char *h)
{
    // This turns hex text into raw bytes for building wire streams.
    return QByteArray::fromHex(h);
}

// What the window would see: "A:<answer>", "B:<w0,w1,...>" (or "B#<count>" for long blocks),
// "R:<count>" for a refused header.
QStringList runParser(TServiceReceiver &rx, const QByteArray &stream, int chunk)
{
    // Each pass feeds at most one chunk, parses once and records what the parser delivered. The
    // loop ends only when all input is fed and parse returns nothing.
    QStringList seen;
    int pos = 0;
    for (;;) {
        // Bytes are offered only while the ring has room.
        if (pos < stream.size() && rx.ringFree() > 0) {
            const int n = std::min<int>(chunk, stream.size() - pos);
            // ringFill may store fewer bytes than offered, so pos advances by what it returned.
            pos += static_cast<int>(rx.ringFill(reinterpret_cast<const uint8_t *>(stream.constData() + pos),
                                                static_cast<std::size_t>(n)));
        }
        const auto r = rx.parse();
        if (r == TServiceReceiver::Result::AnswerReady) {
            seen << "A:" + QString::fromLatin1(
                               QByteArray(reinterpret_cast<const char *>(rx.REC_ANSWER_BUF), rx.ANSWER_BUF_COUNT));
            // release hands the answer back so the parser can go on. Until then it holds its
            // place, as ringNeverOverwritesUnread shows.
            rx.release();
        } else if (r == TServiceReceiver::Result::DataReady) {
            // Blocks of more than 8 words are recorded by count only.
            if (rx.REC_DATA_LENGHT > 8) {
                seen << QStringLiteral("B#%1").arg(rx.REC_DATA_LENGHT);
            } else {
                QStringList w;
                for (int i = 0; i < rx.REC_DATA_LENGHT; ++i)
                    w << QString::number(rx.REC_DATA_BUF[i]);
                seen << "B:" + w.join(',');
            }
            rx.release();
        } else if (r == TServiceReceiver::Result::BlockRefused) {
            // A refused header delivers no buffer, so nothing is released here.
            seen << QStringLiteral("R:%1").arg(rx.refusedWords());
        } else if (pos >= stream.size()) {
            break;
        }
    }
    return seen;
}

} // namespace

class TestServiceLogic : public QObject {
    Q_OBJECT
private slots:
    // Each *_data slot feeds the slot of the same name row by row.
    void frameOfVersionExample();
    void frameChecksumPadding();
    void addressByte_data();
    void addressByte();
    void recIdPosition_data();
    void recIdPosition();
    void uidTexts_data();
    void uidTexts();
    void saveFileText_data();
    void saveFileText();
    void parser_data();
    void parser();
    void refusedSkipEndsWhenLineQuiet();
    void ringNeverOverwritesUnread();
    void cutOff_data();
    void cutOff();
    void blockProgress();
    void blockProgressText_data();
    void blockProgressText();
    void noticesCountRepeats();
    void readPortChoice_data();
    void readPortChoice();
    void readPortChoiceNeitherReadNorWrite();
};

void TestServiceLogic::frameOfVersionExample()
{
    // One leading 0x01 byte precedes the built line, making 28 bytes on the wire.
    const QByteArray wire = QByteArray(1, '\x01') + srv::BuildCommandLine(0, "VERSION");
    QCOMPARE(wire, hex("013A303030303030303020564552534" "94F4E2020202020203936363B"));
    QCOMPARE(wire.size(), 28);
    // IntToStrZ8 zero-pads to eight digits.
    QCOMPARE(srv::IntToStrZ8(7), QStringLiteral("00000007"));
    // The line starts with ':', the eight-digit number and one blank: ten characters.
    QCOMPARE(srv::BuildCommandLine(12345678, "A").left(10), QByteArray(":12345678 "));
}

void TestServiceLogic::frameChecksumPadding()
{
    // The sum wraps at 65 536 and is padded with blanks, never zeros.
    const QByteArray text(srv::kMaxCommandText, '~');
    // This is the longest allowed text with the largest eight-digit number.
    const QByteArray line = srv::BuildCommandLine(99999999, text);
    // The longest line plus one byte fills the send buffer exactly.
    QCOMPARE(line.size() + 1, srv::kSendBufSize);
    // The sum covers the eight digits, the blank and the text, but not the leading ':'. For
    // example, 8·57 + 32 = 488 before the text's 126 per '~'.
    quint32 sum = 8 * '9' + ' ' + static_cast<quint32>(text.size()) * '~';
    // The sum modulo 65536 is right-justified to eight places with blanks, then ';'.
    QCOMPARE(line.right(9), QByteArray::number(sum % 65536).rightJustified(8, ' ') + ';');
    // Number 0 and empty text give 8·48 + 32 = 416, padded with blanks.
    QCOMPARE(srv::BuildCommandLine(0, "").right(10), QByteArray("      416;"));
}

void TestServiceLogic::addressByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byte");
    // Only the exact two-digit texts 00 to 05 are taken. Anything else yields 0, the same byte as
    // "00".
    QTest::newRow("00") << "00" << 0;
    QTest::newRow("01") << "01" << 1;
    QTest::newRow("03") << "03" << 3;
    QTest::newRow("05") << "05" << 5;
    QTest::newRow("06 is not an address") << "06" << 0;
    QTest::newRow("one digit") << "1" << 0;
    QTest::newRow("leading blank") << " 01" << 0;
    QTest::newRow("trailing blank") << "01 " << 0;
    QTest::newRow("hex prefix") << "0x01" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestServiceLogic::addressByte()
{
    QFETCH(QString, text);
    QFETCH(int, byte);
    // The cast to int is needed because the function returns a byte type.
    QCOMPARE(int(srv::AddressByteFromText(text)), byte);
}

void TestServiceLogic::recIdPosition_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("beeps");
    // REC_ID must start right after ":00000003 ", at index 10, so at least 16 characters are
    // needed. The match is case-sensitive.
    QTest::newRow("after number") << QByteArray(":00000003 REC_ID E0044;") << true;
    QTest::newRow("exactly 16 chars") << QByteArray(":00000003 REC_ID") << true;
    QTest::newRow("right after colon") << QByteArray(":REC_ID 00000003;") << false;
    QTest::newRow("short") << QByteArray(":00000003 REC_I") << false;
    QTest::newRow("lower case") << QByteArray(":00000003 rec_id;") << false;
}

void TestServiceLogic::recIdPosition()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, beeps);
    QCOMPARE(srv::AnswerHasRecId(answer), beeps);
}

void TestServiceLogic::uidTexts_data()
{
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("want");
    const QString uid = QStringLiteral("E0 04 42 B3 05 01 00 00");
    // Single-UID commands separate fields with one blank. The CURRENT_UID and
    // COLLISION_ARBITRATION commands use two.
    QTest::newRow("WR_SNGL_UID defaults") << srv::WrSnglUidText("20", "55") << "WR_SNGL_UID 20 55";
    QTest::newRow("WR8_SNGL_UID defaults") << srv::Wr8SnglUidText("20", "11 22 33 44 55 66 77 88")
                                            << "WR8_SNGL_UID 20 11 22 33 44 55 66 77 88";
    QTest::newRow("RD_SNGL_UID defaults") << srv::RdSnglUidText("20") << "RD_SNGL_UID 20";
    // An empty field still leaves its separator.
    QTest::newRow("RD_SNGL_UID empty field") << srv::RdSnglUidText("") << "RD_SNGL_UID ";
    QTest::newRow("RD_CURRENT_UID defaults") << srv::RdCurrentUidText("0", uid) << "RD_CURRENT_UID 0  " + uid;
    QTest::newRow("WR_CURRENT_UID defaults") << srv::WrCurrentUidText("20", "55", uid)
                                              << "WR_CURRENT_UID 20  55  " + uid;
    // The data field's own trailing blank plus the two-blank separator gives three blanks before
    // the UID.
    QTest::newRow("WR8_CURRENT_UID defaults, three blanks")
        << srv::Wr8CurrentUidText("20", "00 11 22 33 44 55 66 77 ", uid)
        << "WR8_CURRENT_UID 20  00 11 22 33 44 55 66 77   " + uid;
    // The command, one blank and two two-blank separators give five blanks when every field is
    // empty.
    QTest::newRow("WR_CURRENT_UID empty fields") << srv::WrCurrentUidText("", "", "") << "WR_CURRENT_UID     ";
    QTest::newRow("COLLISION_ARBITRATION defaults") << srv::CollisionArbitrationText("2", "20", "20")
                                                     << "COLLISION_ARBITRATION 2  20  20";
    QTest::newRow("COLLISION_ARBITRATION empty") << srv::CollisionArbitrationText("", "", "")
                                                  << "COLLISION_ARBITRATION     ";
    // Fields are inserted as typed, with no trimming or checking.
    QTest::newRow("fields as typed") << srv::WrSnglUidText(" 2x", "zz ") << "WR_SNGL_UID  2x zz ";
}

void TestServiceLogic::uidTexts()
{
    QFETCH(QString, got);
    QFETCH(QString, want);
    QCOMPARE(got, want);
}

void TestServiceLogic::saveFileText_data()
{
    QTest::addColumn<QVector<qint16>>("words");
    QTest::addColumn<QByteArray>("text");
    // A header line is followed by each word as signed decimal with a leading blank, a comma and
    // CRLF. 0x1234 prints as 4660.
    QTest::newRow("three words") << QVector<qint16>{1, -1, 0x1234}
                                 << QByteArray("DATA FROM BLACKFIN MEMORY\r\n 1,\r\n -1,\r\n 4660,\r\n");
    // An empty block gives the header alone.
    QTest::newRow("empty block") << QVector<qint16>{} << QByteArray("DATA FROM BLACKFIN MEMORY\r\n");
    QTest::newRow("extremes") << QVector<qint16>{-32768, 32767, 0}
                              << QByteArray("DATA FROM BLACKFIN MEMORY\r\n -32768,\r\n 32767,\r\n 0,\r\n");
}

void TestServiceLogic::saveFileText()
{
    QFETCH(QVector<qint16>, words);
    QFETCH(QByteArray, text);
    QCOMPARE(srv::SaveFileText(words.constData(), static_cast<int>(words.size())), text);
}

void TestServiceLogic::parser_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("seen");

    QTest::newRow("answer") << hex("3A4142433B") << QStringList{"A::ABC;"};
    // A carriage return inside an answer drops the whole answer.
    QTest::newRow("carriage return abandons") << hex("3A41420D433B") << QStringList{};
    QTest::newRow("control byte then new answer") << QByteArray(":AB\x01:CD;", 8) << QStringList{"A::CD;"};
    // 0x0F still abandons an answer while 0x10 is kept as text.
    QTest::newRow("0x0F abandons") << QByteArray(":AB\x0F" "CD;") << QStringList{};
    QTest::newRow("0x10 is text") << QByteArray(":AB\x10" "CD;") << QStringList{"A::AB\x10" "CD;"};
    // Bytes before a ':', including stray ';', are skipped while hunting.
    QTest::newRow("noise before") << QByteArray("xx\x00\x05\xff;;:OK;zz", 14) << QStringList{"A::OK;"};
    // Inside an answer only ';' ends it; ':' and '>' are text.
    QTest::newRow("colon restarts nothing inside answer") << QByteArray(":A:B>C;") << QStringList{"A::A:B>C;"};
    // A block is '>', a four-byte little-endian count, then little-endian 16-bit words read as
    // signed: 0xFFFF gives −1.
    QTest::newRow("three-word block") << hex("3E03000000" "0100FFFF3412") << QStringList{"B:1,-1,4660"};
    // Block words are not scanned for ':' or ';'.
    QTest::newRow("colon and semicolon inside block") << hex("3E02000000" "3A3B3B3A")
                                                      << QStringList{"B:15162,14907"};
    QTest::newRow("control bytes inside block") << hex("3E01000000" "0500") << QStringList{"B:5"};
    // A zero count delivers an empty block at once, and the parser hunts again.
    QTest::newRow("count 0 ends with its header") << QByteArray(">\0\0\0\0:OK;", 9) << QStringList{"B:", "A::OK;"};
    QTest::newRow("count 0 then noise") << QByteArray(">\0\0\0\0X:OK;", 10) << QStringList{"B:", "A::OK;"};
    QTest::newRow("count 0 then block") << (QByteArray(">\0\0\0\0", 5) + blockBytes({9})) << QStringList{"B:", "B:9"};
    // An unfinished block delivers nothing.
    QTest::newRow("block stops mid-way") << hex("3E03000000" "0100FF") << QStringList{};
    // The third count byte weighs 65536.
    QTest::newRow("count byte 3 is 256*256") << blockBytes(QVector<quint16>(65536, 7), 65536u)
                                             << QStringList{"B#65536"};
    // 1 000 001 words is the largest block taken; 1 000 002 is refused below.
    QTest::newRow("full capacity") << blockBytes(QVector<quint16>(1000001, 0x3A3B)) << QStringList{"B#1000001"};
    // The CRLF between frames is skipped as noise.
    QTest::newRow("interleaved")
        << (QByteArray(":one;") + blockBytes({1, 2}) + QByteArray(":two;") + blockBytes({3}) + QByteArray("\r\n:3;"))
        << QStringList{"A::one;", "B:1,2", "A::two;", "B:3", "A::3;"};
    // A refused block's words are skipped, whatever they hold.
    QTest::newRow("refused, its words skipped")
        << (blockBytes({}, 1000002u) + wordsLikeMessages(1000002) + QByteArray(":after;") + blockBytes({9}))
        << QStringList{"R:1000002", "A::after;", "B:9"};
    // The ":after;" bytes are counted among the refused words, so they never show.
    QTest::newRow("refused, what follows is among its words")
        << (blockBytes({}, 1000002u) + QByteArray(":after;")) << QStringList{"R:1000002"};
    // The count is read as an unsigned 32-bit value.
    QTest::newRow("refused high count byte")
        << (hex("3E00000080") + QByteArray(":after;")) << QStringList{"R:2147483648"};

    // The answer is 1 + 1098 + 1 = 1100 bytes. Only its first 1024 are delivered, and the next
    // answer is still found.
    QByteArray long1100(1, ':');
    long1100 += QByteArray(1098, 'x');
    long1100 += ';';
    QTest::newRow("1100-byte answer cut at 1024")
        << (long1100 + ":next;") << QStringList{"A:" + QString::fromLatin1(long1100.left(1024)), "A::next;"};
}

void TestServiceLogic::parser()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, seen);
    // The same stream whole, in small pieces and byte by byte must read the same.
    for (int chunk : {static_cast<int>(stream.size()) + 1, 7, 1}) {
        // Rows longer than 5000 bytes are fed only whole and in sevens.
        if (chunk == 1 && stream.size() > 5000)
            continue;
        // A fresh receiver per chunk size keeps state from carrying over.
        TServiceReceiver rx;
        QCOMPARE(runParser(rx, stream, chunk), seen);
    }
}

void TestServiceLogic::refusedSkipEndsWhenLineQuiet()
{
    // The board stops after a few of the refused words: a quiet line ends the skip at the
    // cut-off time, not a millisecond before, and without a notice.
    for (const int quietMs : {TServiceReceiver::kCutOffMs - 1, TServiceReceiver::kCutOffMs}) {
        TServiceReceiver rx;
        // noteRead takes a time in the same millisecond units as kCutOffMs.
        const int64_t t0 = 5000000;
        // The header announces 2 000 000 words but only two follow.
        const QByteArray head = blockBytes({7, 8}, 2000000u);
        rx.noteRead(rx.ringFill(reinterpret_cast<const uint8_t *>(head.constData()), static_cast<std::size_t>(head.size())),
                    t0);
        // The first parse reports the refusal. After that the parser only skips words, so it
        // reports nothing.
        QCOMPARE(rx.parse(), TServiceReceiver::Result::BlockRefused);
        QCOMPARE(rx.parse(), TServiceReceiver::Result::Empty);
        QVERIFY(rx.discarding());
        // A zero-byte noteRead only checks how long the line has been quiet. Ending a skip gives
        // no BlockCutOff.
        QCOMPARE(rx.noteRead(0, t0 + quietMs), TServiceReceiver::Result::Empty);
        QCOMPARE(rx.discarding(), quietMs < TServiceReceiver::kCutOffMs);
        const QStringList after = quietMs < TServiceReceiver::kCutOffMs ? QStringList{} : QStringList{"A::after;"};
        // While the skip lasts, ":after;" is swallowed as refused words.
        QCOMPARE(runParser(rx, ":after;", 3), after);
    }
}

void TestServiceLogic::ringNeverOverwritesUnread()
{
    TServiceReceiver rx;
    const QByteArray answer(":0123456789;");
    std::size_t stored = 0;
    int frames = 0;
    // The window never releases: the parser stops on the first answer, the ring fills.
    for (;;) {
        // Frames are 12 bytes each.
        const std::size_t n =
            rx.ringFill(reinterpret_cast<const uint8_t *>(answer.constData()), static_cast<std::size_t>(answer.size()));
        stored += n;
        // Storing only part of a frame means the ring is full.
        if (n < static_cast<std::size_t>(answer.size())) {
            QCOMPARE(rx.ringFree(), std::size_t(0));
            break;
        }
        ++frames;
        // The only parse is on the first frame, and its answer is never released, so no further
        // bytes are consumed.
        if (frames == 1)
            QCOMPARE(rx.parse(), TServiceReceiver::Result::AnswerReady);
    }
    // The first frame was parsed out; then the 400 000 usable bytes filled, the last frame in part.
    QCOMPARE(stored, std::size_t(400000 + 12));
    // Every frame that went in comes out intact, in order.
    int delivered = 1;
    // Releasing the first answer lets the stored frames come out one by one.
    rx.release();
    for (;;) {
        const auto r = rx.parse();
        if (r != TServiceReceiver::Result::AnswerReady)
            break;
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(rx.REC_ANSWER_BUF), rx.ANSWER_BUF_COUNT), answer);
        ++delivered;
        rx.release();
    }
    // 400 012 bytes are 33 334 whole frames plus 4 bytes. The partial frame never completes, so
    // exactly the whole frames are delivered.
    QCOMPARE(delivered, frames);
}

void TestServiceLogic::cutOff_data()
{
    QTest::addColumn<QByteArray>("partial");
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<QString>("notice"); // empty: the block goes on
    // A header for 1000 words is followed by only ten words.
    const QByteArray tenOf1000 = blockBytes(QVector<quint16>(10, 0x4242), 1000);
    // At 1000 ms of quiet the block is cut, at 999 it goes on: the two rows sit either side of
    // kCutOffMs.
    QTest::newRow("10 of 1000, quiet 1 s") << tenOf1000 << 1000 << "Data block cut off after 10 of 1000 words";
    QTest::newRow("10 of 1000, quiet just under 1 s") << tenOf1000 << 999 << "";
    // A trailing half word is not counted.
    QTest::newRow("half a word: whole words count") << (tenOf1000 + "\x01") << 1000
                                                    << "Data block cut off after 10 of 1000 words";
    QTest::newRow("count whole, no word yet") << blockBytes({}, 1000) << 5000 << "Data block cut off after 0 of 1000 words";
    // With only two of the four count bytes, the total is unknown.
    QTest::newRow("inside the count") << QByteArray(">\x10\x00", 3) << 1000 << "Data block cut off in its header";
    // A complete answer leaves nothing in progress to cut.
    QTest::newRow("idle: nothing to cut") << QByteArray(":00000001 A;") << 5000 << "";
}

void TestServiceLogic::cutOff()
{
    QFETCH(QByteArray, partial);
    QFETCH(int, quietMs);
    QFETCH(QString, notice);
    TServiceReceiver rx;
    // The bytes are stored and their arrival is reported at the given time.
    auto fill = [&](const QByteArray &b, int64_t at) {
        rx.noteRead(rx.ringFill(reinterpret_cast<const uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())),
                    at);
    };
    const int64_t t0 = 5000000;
    fill(partial, t0);
    // Parsing runs until empty, releasing whatever was delivered, such as the idle row's answer.
    while (rx.parse() != TServiceReceiver::Result::Empty)
        rx.release();
    // One millisecond before the cut-off no notice is ever given.
    QCOMPARE(rx.noteRead(0, t0 + TServiceReceiver::kCutOffMs - 1), TServiceReceiver::Result::Empty);
    const auto r = rx.noteRead(0, t0 + quietMs);
    if (notice.isEmpty()) {
        QCOMPARE(r, TServiceReceiver::Result::Empty);
        return;
    }
    QCOMPARE(r, TServiceReceiver::Result::BlockCutOff);
    // A negative cutTotal marks a header cut off before its count was whole.
    const QString said = rx.cutTotal() < 0 ? QStringLiteral("Data block cut off in its header")
                                           : QStringLiteral("Data block cut off after %1 of %2 words")
                                                 .arg(rx.cutWords())
                                                 .arg(rx.cutTotal());
    QCOMPARE(said, notice);
    // Hunting again: the answer that follows is shown and the next block is taken whole.
    QCOMPARE(rx.noteRead(0, t0 + quietMs + 5000), TServiceReceiver::Result::Empty);
    fill(QByteArray(":00000002 AFTER;") + blockBytes({1, 0xFFFF, 0x1234}), t0 + quietMs + 5000);
    // The empty stream just drains what is already in the ring.
    QCOMPARE(runParser(rx, {}, 1), (QStringList{"A::00000002 AFTER;", "B:1,-1,4660"}));
}

void TestServiceLogic::blockProgress()
{
    TServiceReceiver rx;
    auto feed = [&](const QByteArray &b) {
        rx.ringFill(reinterpret_cast<const uint8_t *>(b.constData()), static_cast<std::size_t>(b.size()));
        return rx.parse();
    };
    auto progress = [&] { return QPair<int, int>(rx.blockProgress().done, rx.blockProgress().total); };
    QCOMPARE(progress(), qMakePair(0, 0));
    // Three of the five header bytes leave the count unknown.
    feed(QByteArray(">\x05\x00", 3));
    QCOMPARE(progress(), qMakePair(0, 0)); // the count is not known yet
    feed(QByteArray("\x00\x00", 2));
    QCOMPARE(progress(), qMakePair(0, 5));
    // Five bytes make two whole words and half of a third, so done is 2.
    feed(QByteArray("\x01\x00\x02\x00\x03", 5));
    QCOMPARE(progress(), qMakePair(2, 5));
    // The half word and two more words complete five.
    QCOMPARE(feed(QByteArray("\x00\x04\x00\x05\x00", 5)), TServiceReceiver::Result::DataReady);
    QCOMPARE(progress(), qMakePair(0, 0)); // complete: the window has it, nothing in progress
}

void TestServiceLogic::blockProgressText_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    // A total of 0 gives empty text.
    QTest::newRow("none") << qint64(0) << qint64(0) << QString();
    // All rows fit seconds left = ⌈(total − done)/5236⌉ and a percentage rounded down. For
    // example, 500 001/5236 ≈ 95.5 gives 96, and 500000/1000001 gives 49 %.
    QTest::newRow("0 %") << qint64(0) << qint64(1000001) << "Data block: 0 of 1000001 words, 0 %, 191 s left";
    QTest::newRow("part-way") << qint64(500000) << qint64(1000001) << "Data block: 500000 of 1000001 words, 49 %, 96 s left";
    QTest::newRow("one word left") << qint64(999) << qint64(1000) << "Data block: 999 of 1000 words, 99 %, 1 s left";
    QTest::newRow("exactly one second left") << qint64(0) << qint64(5236) << "Data block: 0 of 5236 words, 0 %, 1 s left";
    QTest::newRow("just over one second left") << qint64(0) << qint64(5237) << "Data block: 0 of 5237 words, 0 %, 2 s left";
    QTest::newRow("done") << qint64(1000) << qint64(1000) << "Data block: 1000 of 1000 words, 100 %, 0 s left";
}

void TestServiceLogic::blockProgressText()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(srv::BlockProgressText(done, total), text);
}

void TestServiceLogic::noticesCountRepeats()
{
    NoticeQueue q;
    const QString refused = QStringLiteral("Data block of 2000000 words refused: more than 1000001 words");
    q.add(refused);
    // take empties the queue, as the next check shows.
    QCOMPARE(q.take(), QStringList{refused}); // one notice: its text exactly
    QVERIFY(q.take().isEmpty());
    // Repeats in a row collapse into one entry with a count.
    for (int i = 0; i < 100000; ++i)
        q.add(refused);
    q.add(QStringLiteral("other"));
    q.add(refused);
    // "other" breaks the run, so the final repeat starts a new entry with no count.
    QCOMPARE(q.take(), (QStringList{refused + " (100000 times)", "other", refused}));

    // Distinct notices: kept up to the limit, then only counted.
    for (int i = 0; i < NoticeQueue::kLimit; ++i)
        q.add(QString::number(i));
    // Exactly kLimit distinct notices are all kept.
    QStringList l = q.take();
    QCOMPARE(l.size(), NoticeQueue::kLimit);
    QCOMPARE(l.last(), QString::number(NoticeQueue::kLimit - 1));
    for (int i = 0; i < NoticeQueue::kLimit + 3; ++i)
        q.add(QString::number(i));
    l = q.take();
    // Past the limit, the extra notices become one summary line.
    QCOMPARE(l.size(), NoticeQueue::kLimit + 1);
    QCOMPARE(l.last(), QStringLiteral("3 more notices not shown"));
}

void TestServiceLogic::readPortChoice_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("after");

    const QByteArray com1("COM1\r\n");
    // A missing file yields COM1, and the file is created holding "COM1\r\n".
    QTest::newRow("missing") << false << QByteArray() << "COM1" << com1;
    // A valid first line is returned and the file left byte for byte as it was.
    QTest::newRow("COM3") << true << QByteArray("COM3\r\n") << "COM3" << QByteArray("COM3\r\n");
    QTest::newRow("COM10") << true << QByteArray("COM10\r\n") << "COM10" << QByteArray("COM10\r\n");
    QTest::newRow("no line end") << true << QByteArray("COM2") << "COM2" << QByteArray("COM2");
    QTest::newRow("LF only") << true << QByteArray("COM7\n") << "COM7" << QByteArray("COM7\n");
    QTest::newRow("extra lines kept") << true << QByteArray("COM4\r\nCOM5\r\njunk") << "COM4"
                                      << QByteArray("COM4\r\nCOM5\r\njunk");
    // Only the exact names COM1 to COM10 ending at a line end or the file's end are accepted.
    // Anything else yields COM1 and rewrites the file as "COM1\r\n".
    QTest::newRow("lower case") << true << QByteArray("com3\r\n") << "COM1" << com1;
    QTest::newRow("trailing blank") << true << QByteArray("COM3 \r\n") << "COM1" << com1;
    QTest::newRow("leading blank") << true << QByteArray(" COM3\r\n") << "COM1" << com1;
    // COM11 and COM0 fall outside 1 to 10.
    QTest::newRow("COM11") << true << QByteArray("COM11\r\n") << "COM1" << com1;
    QTest::newRow("COM0") << true << QByteArray("COM0\r\n") << "COM1" << com1;
    QTest::newRow("empty file") << true << QByteArray() << "COM1" << com1;
    QTest::newRow("empty first line") << true << QByteArray("\r\nCOM2\r\n") << "COM1" << com1;
    QTest::newRow("binary") << true << QByteArray("\x00\xff\x01COM2\r\n", 9) << "COM1" << com1;
    QTest::newRow("NUL after name") << true << QByteArray("COM2\x00\r\n", 7) << "COM1" << com1;
    QTest::newRow("very long line") << true << QByteArray(10000, 'C') << "COM1" << com1;
}

void TestServiceLogic::readPortChoice()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, port);
    QFETCH(QByteArray, after);
    // The temporary directory and its file are removed when the test ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("SRV.dat");
    // The QFile goes out of scope at the end of this block, so the content is written before
    // ReadPortChoice opens the file.
    if (present) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    bool ok = false;
    // ok reports whether the file could be read or written.
    QCOMPARE(ReadPortChoice(dir.path(), &ok), port);
    QVERIFY(ok);
    // The file is read back to check what ReadPortChoice left on disk.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), after);
}

void TestServiceLogic::readPortChoiceNeitherReadNorWrite()
{
    QTemporaryDir dir;
    // A folder that does not exist: the file can be neither read nor created, also as root.
    const QString gone = dir.filePath("no/such/folder");
    // ok starts true so the call is seen to set it false.
    bool ok = true;
    // When the file can be neither read nor written, COM1 is still returned.
    QCOMPARE(ReadPortChoice(gone, &ok), QStringLiteral("COM1"));
    QVERIFY(!ok);
    QVERIFY(!WritePortChoice("COM5", gone));
}

QTEST_GUILESS_MAIN(TestServiceLogic)
#include "tst_service_logic.moc"
