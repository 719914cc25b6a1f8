// The capture file: its bytes against a table (blocks, options, alignment), read back by our
// reader and by tshark, a cut or damaged file, and a serial port on a pty reporting to it.
#include "CaptureReader.h"
#include "CaptureWriter.h"
#include "PtyPair.h"
#include "SerialPort.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixed clock makes each timestamp, and so the file's bytes, the same on every run.
const int64_t kTime = 1700000000123456; // 0x00060A2418202240

// A short run with a fixed clock: written, read, a port event.
QByteArray shortRun(const QString &path)
{
    plat::CaptureWriter w;
    // The clock is set before start, so every block, the header included, uses it.
    w.setClock([] { return kTime; });
    QString err;
    // A capture that cannot start leaves nothing to test, so the whole run stops.
    if (!w.start(path, QStringLiteral("qelm18 test"), &err))
        qFatal("%s", qPrintable(err));
    // The request is 18 bytes and the answer 11, the payload sizes that the table and tshark
    // check.
    const QByteArray out("\x01:00000001VERSION\r", 18), in("VRX900-15\r\n");
    w.record(QStringLiteral("COM3"), QStringLiteral("/dev/pts/9"), plat::CaptureEvent::Written,
             reinterpret_cast<const uint8_t *>(out.constData()), out.size(), {});
    w.record(QStringLiteral("COM3"), QStringLiteral("/dev/pts/9"), plat::CaptureEvent::Read,
             reinterpret_cast<const uint8_t *>(in.constData()), in.size(), {});
    // A status event carries no bytes, only the text that becomes the packet's comment.
    w.record(QStringLiteral("COM3"), QStringLiteral("/dev/pts/9"), plat::CaptureEvent::Status, nullptr, 0,
             QStringLiteral("COM3 disconnected"));
    // The file is read only after stop, when the tests expect all 320 bytes to be on disk.
    w.stop();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class TestCaptureWriter : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void bytes_data()
    {
        // The rows follow the blocks in file order: the section header at 0, the interface at 48,
        // the written packet at 104, the read packet at 180 and the event at 248, ending at 320.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("hex");
        // Section header: 48 bytes, shb_userappl padded to 4.
        QTest::newRow("shb type") << 0 << QByteArray("0a0d0d0a30000000");
        QTest::newRow("shb magic, version, length") << 8 << QByteArray("4d3c2b1a01000000ffffffffffffffff");
        // The 11-character application name is padded with one zero byte to a multiple of 4.
        QTest::newRow("shb_userappl") << 24 << QByteArray("04000b00") + QByteArray("qelm18 test").toHex() + "00";
        QTest::newRow("shb end") << 40 << QByteArray("0000000030000000");
        // Interface: link type 250, COM name, device, microseconds.
        QTest::newRow("idb") << 48 << QByteArray("0100000038000000fa00000000000000");
        QTest::newRow("if_name") << 64 << QByteArray("02000400") + QByteArray("COM3").toHex();
        // Ten characters need two bytes of padding.
        QTest::newRow("if_description") << 72 << QByteArray("03000a00") + QByteArray("/dev/pts/9").toHex() + "0000";
        QTest::newRow("if_tsresol, end") << 88 << QByteArray("09000100060000000000000038000000");
        // Written: 12-byte RTAC header (big-endian time, type 1) and 18 bytes, padded to 32.
        QTest::newRow("epb out") << 104 << QByteArray("060000004c00000000000000240a0600402220181e0000001e000000");
        QTest::newRow("rtac out") << 132 << QByteArray("6553f1000001e24001000000") + QByteArray("\x01:00000001").toHex();
        QTest::newRow("out padding, epb_flags 2") << 160 << QByteArray("4e0d00000200040002000000000000004c000000");
        // Read: 11 bytes padded to 12, epb_flags 1.
        QTest::newRow("epb in") << 180 << QByteArray("0600000044000000");
        // The 11 answer bytes take one zero byte of padding.
        QTest::newRow("rtac in") << 208 << QByteArray("6553f1000001e24002000000") + QByteArray("VRX900-15\r\n").toHex() + "00";
        QTest::newRow("in epb_flags 1") << 232 << QByteArray("02000400010000000000000044000000");
        // Event: type 0, no payload, opt_comment.
        QTest::newRow("event") << 248 << QByteArray("060000004800000000000000240a0600");
        QTest::newRow("event caplen 12") << 268 << QByteArray("0c0000000c000000");
        QTest::newRow("event rtac") << 276 << QByteArray("6553f1000001e24000000000");
        // Seventeen characters need three bytes of padding.
        QTest::newRow("event comment") << 288 << QByteArray("01001100") + QByteArray("COM3 disconnected").toHex() + "000000";
        QTest::newRow("event end") << 312 << QByteArray("0000000048000000");
    }
    void bytes()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, hex);
        // Being static, the file is written by the first row and shared by every later row, so all
        // rows check one run.
        static const QByteArray file = shortRun(dir.filePath(QStringLiteral("short.pcapng")));
        QCOMPARE(file.size(), 320);
        // Each hex pair is one byte, so hex.size() / 2 bytes are compared from the offset.
        QCOMPARE(file.mid(offset, hex.size() / 2).toHex(), hex);
    }

    void roundTrip()
    {
        // readCapture parses the bytes in memory; the file name only keeps this run apart from the
        // others.
        const plat::Capture c = plat::readCapture(shortRun(dir.filePath(QStringLiteral("rt.pcapng"))));
        QCOMPARE(c.error, QString());
        QCOMPARE(c.application, QStringLiteral("qelm18 test"));
        QCOMPARE(c.interfaces.size(), 1);
        QCOMPARE(c.interfaces[0].name, QStringLiteral("COM3"));
        QCOMPARE(c.interfaces[0].description, QStringLiteral("/dev/pts/9"));
        QCOMPARE(c.packets.size(), 3);
        // Type 1 is written data, 2 is read data and 0 is an event; epb_flags are 2 for written
        // data and 1 for read data.
        QCOMPARE(c.packets[0].type, 1);
        QCOMPARE(c.packets[0].flags, 2u);
        QCOMPARE(c.packets[0].bytes, QByteArray("\x01:00000001VERSION\r", 18));
        QCOMPARE(c.packets[0].timeUs, kTime);
        QCOMPARE(c.packets[1].type, 2);
        QCOMPARE(c.packets[1].flags, 1u);
        QCOMPARE(c.packets[1].bytes, QByteArray("VRX900-15\r\n"));
        QCOMPARE(c.packets[2].type, 0);
        QCOMPARE(c.packets[2].comment, QStringLiteral("COM3 disconnected"));
    }

    // Cut anywhere inside the last block: the blocks before it read back, the reader says where.
    void cutShort_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("packets");
        QTest::addColumn<bool>("cut");
        // 320 is the whole file and 316 loses the event's closing length. 252 stops inside the
        // event's header. 248 ends exactly on a block boundary, so it is not cut. 247 cuts the
        // read packet's block, which starts at 180.
        QTest::newRow("whole") << 320 << 3 << false;
        QTest::newRow("last length missing") << 316 << 2 << true;
        QTest::newRow("inside last header") << 252 << 2 << true;
        QTest::newRow("at block boundary") << 248 << 2 << false;
        QTest::newRow("inside second") << 247 << 1 << true;
    }
    void cutShort()
    {
        QFETCH(int, keep);
        QFETCH(int, packets);
        QFETCH(bool, cut);
        const QByteArray file = shortRun(dir.filePath(QStringLiteral("cut.pcapng")));
        const plat::Capture c = plat::readCapture(file.left(keep));
        QCOMPARE(c.packets.size(), packets);
        QCOMPARE(c.cutShort, cut);
        if (cut)
            QCOMPARE(c.errorOffset, keep < 248 ? 180 : 248);
    }

    void damaged_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("at");
        QTest::newRow("not pcapng") << 0 << QByteArray("GIF8") << "not a pcapng capture" << 0;
        QTest::newRow("byte order") << 8 << QByteArray("\x01\x02\x03\x04") << "bad byte-order magic" << 0;
        // The patch makes the written packet's length 77, which the reader rejects and reports at
        // that block's start, 104.
        QTest::newRow("length not a multiple of 4") << 108 << QByteArray("\x4d") << "bad block length 77" << 104;
        // 176 holds the closing length of the block at 104, so the two lengths of one block
        // disagree.
        QTest::newRow("lengths differ") << 176 << QByteArray("\x48") << "block lengths differ" << 104;
        // 188 and 200 are the interface id and the captured length of the read packet's block at
        // 180, as pcapng lays out a packet block.
        QTest::newRow("unknown interface") << 188 << QByteArray("\x01") << "packet of unknown interface 1" << 180;
        QTest::newRow("caplen past block") << 200 << QByteArray("\x40") << "packet longer than its block" << 180;
        QTest::newRow("caplen under header") << 200 << QByteArray("\x0b") << "packet shorter than its RTAC header" << 180;
        // A changed link type in the interface block at 56 is reported at 104, where the first
        // packet of that interface starts.
        QTest::newRow("other link type") << 56 << QByteArray("\x01") << "link type 1 is not RTAC serial" << 104;
    }
    void damaged()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, patch);
        QFETCH(QString, error);
        QFETCH(int, at);
        QByteArray file = shortRun(dir.filePath(QStringLiteral("bad.pcapng")));
        // replace overwrites the same number of bytes, so the file keeps its length and only the
        // patched field changes.
        file.replace(offset, patch.size(), patch);
        const plat::Capture c = plat::readCapture(file);
        QCOMPARE(c.error, error);
        QCOMPARE(c.errorOffset, at);
        // Damage is an error and is never reported as a cut file.
        QVERIFY(!c.cutShort);
    }

    // A port on a pty reports its opening, every write and read as they happened, and its close.
    void serialPort()
    {
        Pty pty;
        const QString path = dir.filePath(QStringLiteral("port.pcapng"));
        auto w = std::make_shared<plat::CaptureWriter>();
        QString err;
        QVERIFY2(w->start(path, QStringLiteral("test"), &err), qPrintable(err));
        // The sink is set globally, so the port reports to the writer without being handed it; the
        // sink is cleared before stop.
        plat::setCaptureSink(w);
        {
            plat::SerialPort port;
            // The port opens the pty's slave side, while the test plays the device on the other
            // side.
            QVERIFY(port.open(pty.slavePath, &err));
            port.setTimeouts({plat::MAXDWORD, plat::MAXDWORD, 500, 0, 0});
            QCOMPARE(port.write(reinterpret_cast<const uint8_t *>("\x01:00000001VERSION\r"), 18), 18u);
            // The 18 bytes must reach the other side before the answer is sent.
            QCOMPARE(pty.receive(100).size(), 18);
            pty.send("VRX900-15\r\n");
            uint8_t buf[64];
            // A 64-byte buffer gets back just the 11 answer bytes.
            QCOMPARE(port.read(buf, sizeof buf), 11u);
            // Closing inside the block records the close event while the sink is still set.
            port.close();
        }
        plat::setCaptureSink(nullptr);
        w->stop();
        // The writer's own byte count must match the file on disk once it has stopped.
        QCOMPARE(w->size(), QFileInfo(path).size());
        const plat::Capture c = plat::readCaptureFile(path);
        QCOMPARE(c.error, QString());
        QCOMPARE(c.interfaces.size(), 1);
        // The interface is named after the device file's name, with the full path as its
        // description.
        const QString name = QFileInfo(pty.slavePath).fileName();
        QCOMPARE(c.interfaces[0].name, name);
        QCOMPARE(c.interfaces[0].description, pty.slavePath);
        // Open, write, read and close give four packets, in the order they happened.
        QCOMPARE(c.packets.size(), 4);
        QCOMPARE(c.packets[0].comment, name + QStringLiteral(" opened"));
        QCOMPARE(c.packets[1].bytes, QByteArray("\x01:00000001VERSION\r", 18));
        QCOMPARE(c.packets[2].bytes, QByteArray("VRX900-15\r\n"));
        QCOMPARE(c.packets[3].comment, name + QStringLiteral(" closed"));
        QVERIFY(c.packets[1].timeUs <= c.packets[2].timeUs);
    }

    // A full disk ends the capture with one notice; recording goes on quietly, nothing waits.
    void fullDisk()
    {
        // /dev/full opens but fails every write with no space left.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        plat::CaptureWriter w;
        // The notice comes after start returns, so the test waits for it with QTRY and counts it
        // atomically.
        std::atomic<int> notices{0};
        QString said;
        w.setOnFailure([&](const QString &why) {
            said = why;
            ++notices;
        });
        QString err;
        // start succeeds; the failure shows only once writing begins.
        QVERIFY2(w.start(QStringLiteral("/dev/full"), QStringLiteral("test"), &err), qPrintable(err));
        QTRY_COMPARE_WITH_TIMEOUT(notices.load(), 1, 20000);
        QVERIFY(!w.isRunning());
        const uint8_t b[3] = {1, 2, 3};
        // Records after the failure must be dropped quietly: the test passes only if the notice
        // count stays 1 and nothing blocks.
        for (int i = 0; i < 1000; ++i)
            w.record(QStringLiteral("COM3"), QStringLiteral("/dev/pts/9"), plat::CaptureEvent::Read, b, 3, {});
        w.record(QStringLiteral("COM3"), QStringLiteral("/dev/pts/9"), plat::CaptureEvent::Status, nullptr, 0,
                 QStringLiteral("COM3 closed"));
        w.stop();
        QCOMPARE(notices.load(), 1);
        // The text names the path and the system's error message.
        QCOMPARE(said, QStringLiteral("Capture to /dev/full stopped: No space left on device"));
        // failure() keeps the same text after stop.
        QCOMPARE(w.failure(), said);
    }

    // tshark opens the file as it is: RTAC serial, directions, interface names, comments.
    void tshark()
    {
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        // Without tshark the check is skipped, not failed.
        if (tshark.isEmpty())
            QSKIP("tshark is not installed (scripts/install-deps installs it)");
        const QString path = dir.filePath(QStringLiteral("tshark.pcapng"));
        shortRun(path);
        QProcess p;
        // tshark prints one line per packet, with the chosen fields joined by '|'.
        p.start(tshark, {QStringLiteral("-r"), path, QStringLiteral("-T"), QStringLiteral("fields"),
                         QStringLiteral("-E"), QStringLiteral("separator=|"), QStringLiteral("-e"),
                         QStringLiteral("frame.interface_name"), QStringLiteral("-e"),
                         QStringLiteral("rtacser.eventtype"), QStringLiteral("-e"),
                         QStringLiteral("frame.p2p_dir"), QStringLiteral("-e"), QStringLiteral("frame.len"),
                         QStringLiteral("-e"), QStringLiteral("frame.comment")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // frame.len is the 12-byte RTAC header plus the payload: 30 for the 18 written bytes, 23
        // for the 11 read bytes and 12 for the event. The direction is 0 for written data, 1 for
        // read data and empty for the event.
        QCOMPARE(lines, QStringList({QStringLiteral("COM3|0x01|0|30|"), QStringLiteral("COM3|0x02|1|23|"),
                                     QStringLiteral("COM3|0x00||12|COM3 disconnected")}));
    }
};

QTEST_GUILESS_MAIN(TestCaptureWriter)
#include "tst_capturewriter.moc"
