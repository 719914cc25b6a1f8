// The capture of a running tool: veldor --capture against a simulated DSP board, ended by
// SIGTERM (complete) or by kill -9 (everything up to the last flush), and the dissector's
// fields read by tshark from a capture made here.
#include "CaptureReader.h"
#include "CaptureWriter.h"
#include "ReaderSim.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QString veldorBin() { return qEnvironmentVariable("VELDOR_BIN"); }

// Read bytes of the capture, in order.
QByteArray readBytes(const plat::Capture &c)
{
    // Type-2 packets are joined in file order, so an answer split over several packets still
    // matches as one string in the contains() checks.
    QByteArray all;
    for (const plat::CapturePacket &p : c.packets)
        if (p.type == 2)
            all += p.bytes;
    return all;
}

QStringList comments(const plat::Capture &c)
{
    // The text of every type-0 packet, in file order; sigterm compares the first and last entries.
    QStringList out;
    for (const plat::CapturePacket &p : c.packets)
        if (p.type == 0)
            out << p.comment;
    return out;
}

// Waits up to ms for the file to hold read bytes containing needle.
bool waitForCaptured(const QString &path, const QByteArray &needle, int ms)
{
    QElapsedTimer t;
    t.start();
    // The file is re-read and parsed in full on every try, not followed from an offset;
    // QTest::qWait keeps the event loop running between the 50 ms tries.
    while (t.elapsed() < ms) {
        if (readBytes(plat::readCaptureFile(path)).contains(needle))
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT

    // veldor on a board's COM1, capturing; its answer arrives and is in the file.
    struct Run {
        // Members are destroyed in reverse order after ~Run's body, so the simulator's ports
        // outlive both the veldor process the destructor ends and the temporary folder.
        sim::Simulator sim;
        QTemporaryDir dir;
        QProcess veldor;
        QString path;
        ~Run()
        {
            // A test that fails before veldor exits would leave it running; it is killed and
            // awaited so the QProcess is not destroyed with a live child.
            if (veldor.state() != QProcess::NotRunning) {
                veldor.kill();
                veldor.waitForFinished(10000);
            }
        }
        bool start()
        {
            if (!sim.addPort(1, sim::Kind::Dsp))
                return false;
            // SRV.dat goes into the folder that becomes veldor's working directory, holding the
            // single line COM1.
            QFile f(dir.filePath(QStringLiteral("SRV.dat")));
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write("COM1\r\n");
            f.close();
            path = dir.filePath(QStringLiteral("run.pcapng"));
            // COMPORT_DIR points veldor at the simulator's port folder, and the offscreen platform
            // lets it run without a display.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("COMPORT_DIR"), sim.dir());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            veldor.setProcessEnvironment(env);
            veldor.setWorkingDirectory(dir.path());
            veldor.start(veldorBin(), {QStringLiteral("--capture"), path});
            if (!veldor.waitForStarted(10000))
                return false;
            QElapsedTimer t;
            t.start();
            // Waits up to 20 s for the "COM1 opened" comment; on timeout the loop just falls
            // through, and the answer check below decides start's result.
            while (t.elapsed() < 20000) {
                if (comments(plat::readCaptureFile(path)).contains(QStringLiteral("COM1 opened")))
                    break;
                QTest::qWait(50);
            }
            sim.dspSendAnswer(1, ":00000001 CAPTURED 12345;");
            // start succeeds only if this exact answer is read back as read bytes within 20 s.
            return waitForCaptured(path, ":00000001 CAPTURED 12345;", 20000);
        }
    };

private slots:
    void initTestCase()
    {
        if (veldorBin().isEmpty())
            QSKIP("VELDOR_BIN not set");
    }

    // SIGTERM ends veldor as closing its window: the capture ends with the port's close.
    void sigterm()
    {
        Run r;
        QVERIFY(r.start());
        ::kill(static_cast<pid_t>(r.veldor.processId()), SIGTERM);
        // After SIGTERM the process must end on its own with a normal exit, and the file must then
        // parse with no error.
        QVERIFY(r.veldor.waitForFinished(20000));
        QCOMPARE(r.veldor.exitStatus(), QProcess::NormalExit);
        const plat::Capture c = plat::readCaptureFile(r.path);
        QCOMPARE(c.error, QString());
        // Only the first space-separated word of the application field is checked; whatever
        // follows it may vary.
        QCOMPARE(c.application.section(' ', 0, 0), QStringLiteral("veldor"));
        QCOMPARE(c.interfaces.size(), 1);
        QCOMPARE(c.interfaces[0].name, QStringLiteral("COM1"));
        // The first comment must be the port's open note and the last its close note, so the file
        // was finished after the port closed.
        QCOMPARE(comments(c).first(), QStringLiteral("COM1 opened"));
        QCOMPARE(comments(c).last(), QStringLiteral("COM1 closed"));
    }

    // kill -9: what was flushed before reads back; at most a cut last block.
    void killed()
    {
        Run r;
        QVERIFY(r.start());
        // A second answer is sent after start has already seen the first one in the file.
        r.sim.dspSendAnswer(1, ":00000002 SECOND;");
        // The flusher writes within 250 ms; a generous bound for a loaded machine.
        QVERIFY(waitForCaptured(r.path, ":00000002 SECOND;", 20000));
        // On Unix QProcess::kill sends SIGKILL, so veldor gets no chance to close the port or
        // finish the file.
        r.veldor.kill();
        QVERIFY(r.veldor.waitForFinished(20000));
        const plat::Capture c = plat::readCaptureFile(r.path);
        // The file may end in a partly written block: the reader must either report no error or
        // flag cutShort, and on failure the error text is printed.
        QVERIFY2(c.error.isEmpty() || c.cutShort, qPrintable(c.error));
        // Both answers must read back, in order, in the one joined stream of read bytes.
        QVERIFY(readBytes(c).contains(":00000001 CAPTURED 12345;:00000002 SECOND;"));
        // No close note can be written when the process is killed.
        QVERIFY(!comments(c).contains(QStringLiteral("COM1 closed")));
    }

    // The dissector's fields through tshark on a capture of both tools' frames.
    void dissector()
    {
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        if (tshark.isEmpty())
            QSKIP("tshark is not installed (scripts/install-deps installs it)");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.pcapng"));
        {
            plat::CaptureWriter w;
            QString err;
            QVERIFY2(w.start(path, QStringLiteral("test"), &err), qPrintable(err));
            // Every frame is recorded on COM3 with device /dev/pts/1 and an empty last argument.
            auto put = [&](plat::CaptureEvent type, const QByteArray &b) {
                w.record(QStringLiteral("COM3"), QStringLiteral("/dev/pts/1"), type,
                         reinterpret_cast<const uint8_t *>(b.constData()), b.size(), {});
            };
            const QByteArray body = "00000002 GET_DATA 3";
            // The decimal checksum of body, padded on the left with spaces to 8 characters; a
            // checksum of 4242, for example, would become four spaces and 4242.
            const QByteArray sum = QByteArray::number(sim::serviceChecksum(body)).rightJustified(8, ' ');
            // The explicit length of 11 keeps the embedded zero bytes, which a constructor taking
            // only a C string would stop at.
            QByteArray block(">\x03\x00\x00\x00\x01\x00\x02\x00\x03\x00", 11);
            // Each written frame begins with one address byte before ':'; the expected rows show
            // it in the address column as 0x01 or 0x02.
            put(plat::CaptureEvent::Written, QByteArray("\x01:00000001 VERSION;"));
            put(plat::CaptureEvent::Read, QByteArray(":00000001 VRX900-15 12;"));
            put(plat::CaptureEvent::Written, QByteArray(1, '\x02') + ':' + body + ' ' + sum + ';');
            // The same request with the checksum field "       1", which the dissector must mark
            // bad.
            put(plat::CaptureEvent::Written, QByteArray(1, '\x02') + ':' + body + ' ' + "       1" + ';');
            put(plat::CaptureEvent::Read, block);
            w.stop();
        }
        // SOURCE_DIR is a compile-time string, so the Lua dissector is loaded from the source tree
        // rather than from an installed copy.
        const QString lua = QStringLiteral(SOURCE_DIR "/dist/wireshark/qelm18.lua");
        QProcess p;
        QStringList args = {QStringLiteral("-X"), QStringLiteral("lua_script:") + lua, QStringLiteral("-r"), path,
                            QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-E"),
                            QStringLiteral("separator=|")};
        // The fields are printed in this order, one line per frame, separated by '|', with an
        // empty column wherever a frame lacks the field.
        for (const char *field : {"qelm18.address", "qelm18.number", "qelm18.command", "qelm18.checksum",
                                  "qelm18.checksum.status", "qelm18.answer", "qelm18.item", "qelm18.block.words"})
            args << QStringLiteral("-e") << QString::fromLatin1(field);
        p.start(tshark, args);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // The expected checksum is recomputed unpadded, because the dissector shows the number
        // without the spaces written into the frame.
        const QString good = QString::number(sim::serviceChecksum("00000002 GET_DATA 3"));
        // One row per put call, in order: the VERSION request, its answer split into items, the
        // good and the bad checksum requests, and the binary block with its word count of 3.
        QCOMPARE(lines, QStringList({
                            QStringLiteral("0x01|00000001|VERSION|||||"),
                            QStringLiteral("|||||:00000001 VRX900-15 12;|00000001,VRX900-15,12|"),
                            QStringLiteral("0x02|00000002|GET_DATA 3|%1|good|||").arg(good),
                            QStringLiteral("0x02|00000002|GET_DATA 3|1|bad|||"),
                            QStringLiteral("|||||||3"),
                        }));
    }
};

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
