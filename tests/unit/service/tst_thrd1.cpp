// The service thread fed from memory: messages handed over once each and in order, the words
// of a refused block skipped, command frames written in order without loss, clean stop.
#include <SerialPort.h>
#include <ServiceFrames.h>
#include <thrd1.h>
#include "PtyPair.h"
#include "ServiceTestSupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <mutex>


class TestServiceThread : public QObject {
    Q_OBJECT
private slots:
    void interleavedMessagesOnceInOrder();
    void refusedBlockWordsSkipped();
    void refusedBlockSkipEndsWhenLineQuiet();
    void framesPostedFasterThanTheThreadAllGoOut();
    void stopsPromptly();
    void stopsPromptlyWithoutAPort();
    void stopsPromptlyOnAQuietPortItWasGiven();
};

void TestServiceThread::interleavedMessagesOnceInOrder()
{
    MemoryIo io;
    TMyCOMServiceThread t(&io, QStringLiteral("COM1"));
    t.start();

    QByteArray stream;
    QStringList expected;
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 60; ++i) {
        const QByteArray a = ":" + QByteArray::number(i).rightJustified(8, '0') + " ANSWER " + QByteArray(i % 7, '>') + ";";
        stream += "\r\n" + a;
        expected << "A:" + QString::fromLatin1(a);
        if (i % 3 == 0) {
            QVector<quint16> w(i == 30 ? 0 : static_cast<int>(rng->bounded(1, 3000)));
            for (quint16 &v : w)
                v = static_cast<quint16>(rng->bounded(65536));
            stream += blockBytes(w, static_cast<quint32>(w.size()));
            expected << blockKey(w);
        }
    }
    // Last: what follows a refused header is skipped as its words.
    stream += blockBytes({}, 2000000u);
    expected << QStringLiteral("Data block of 2000000 words refused: more than 1000001 words");
    // Fed in ragged pieces while the window side takes the messages.
    int pos = 0;
    QStringList seen;
    while (pos < stream.size()) {
        const int n = std::min<int>(static_cast<int>(rng->bounded(1, 700)), static_cast<int>(stream.size()) - pos);
        io.feed(stream.mid(pos, n));
        pos += n;
        seen += takeMessages(t, expected.size() - static_cast<int>(seen.size()), 2);
    }
    seen += takeMessages(t, expected.size() - static_cast<int>(seen.size()), 20000);
    QCOMPARE(seen, expected);
    // Nothing more arrives.
    QVERIFY(takeMessages(t, 1, 300).isEmpty());
    t.stop();
}

namespace {

const QString kRefused = QStringLiteral("Data block of %1 words refused: more than 1000001 words");

} // namespace

void TestServiceThread::refusedBlockWordsSkipped()
{
    MemoryIo io;
    TMyCOMServiceThread t(&io, QStringLiteral("COM1"));
    t.start();
    // Every announced word is skipped, then the answer and block right after them are taken.
    io.feed(blockBytes({}, 1000002u) + wordsLikeMessages(1000002) + ":00000001 AFTER;" + blockBytes({1, 2, 3}));
    const QStringList expected{kRefused.arg(1000002), "A::00000001 AFTER;", blockKey({1, 2, 3})};
    QCOMPARE(takeMessages(t, 3, 60000), expected);
    QVERIFY(takeMessages(t, 1, 300).isEmpty());
    t.stop();
}

void TestServiceThread::refusedBlockSkipEndsWhenLineQuiet()
{
    MemoryIo io;
    TMyCOMServiceThread t(&io, QStringLiteral("COM1"));
    t.start();
    // The board stops long before the announced words are in: after the line has been quiet
    // for the cut-off time the thread looks for answers again, and says nothing more.
    io.feed(blockBytes({}, 2000000u) + wordsLikeMessages(1000));
    QCOMPARE(takeMessages(t, 1, 10000), QStringList{kRefused.arg(2000000)});
    QTest::qWait(3 * TServiceReceiver::kCutOffMs);
    io.feed(":00000003 AFTER;");
    QCOMPARE(takeMessages(t, 1, 10000), QStringList{"A::00000003 AFTER;"});
    QVERIFY(takeMessages(t, 1, 300).isEmpty());
    t.stop();
}

void TestServiceThread::framesPostedFasterThanTheThreadAllGoOut()
{
    MemoryIo io;
    TMyCOMServiceThread t(&io, QStringLiteral("COM1"));
    t.start();
    // A long block keeps the thread reading while the window posts frames.
    QVector<quint16> w(30000, 0x1111);
    io.feed(blockBytes(w, 30000));
    QByteArray expected;
    for (int i = 0; i < 40; ++i) {
        const QByteArray line = srv::BuildCommandLine(i, "CMD " + QByteArray::number(i));
        QVERIFY(t.PostCommand(static_cast<uint8_t>(i % 6), line));
        expected += static_cast<char>(i % 6) + line;
    }
    // A text with ";" goes out up to and including it, as the board expects one frame.
    QVERIFY(t.PostCommand(1, ":00000040 A;B 1;"));
    expected += QByteArray(1, '\x01') + ":00000040 A;";
    QTRY_COMPARE_WITH_TIMEOUT(io.written(), expected, 10000);
    QCOMPARE(takeMessages(t, 1, 10000), QStringList{blockKey(w)});
    t.stop();
}

namespace {
// Milliseconds a stop took; -1 when the thread still ran after it.
qint64 msToStop(TMyCOMServiceThread &t)
{
    QElapsedTimer clock;
    clock.start();
    t.stop();
    return t.isFinished() ? clock.elapsed() : -1;
}
} // namespace

void TestServiceThread::stopsPromptly()
{
    MemoryIo io;
    TMyCOMServiceThread t(&io, QStringLiteral("COM1"));
    t.start();
    // Mid-block: the thread is in its long-read state.
    io.feed(blockBytes(QVector<quint16>(10, 1), 100000));
    QTest::qWait(50);
    const qint64 ms = msToStop(t);
    QVERIFY2(ms >= 0 && ms < 5000, qPrintable(QString::number(ms)));
}

// Without a port the thread only waits for commands to refuse; a stop ends that wait too.
void TestServiceThread::stopsPromptlyWithoutAPort()
{
    QTemporaryDir ports; // no COM1 in it, whatever the machine has
    qputenv("COMPORT_DIR", ports.path().toLocal8Bit());
    TMyCOMServiceThread t(nullptr, QStringLiteral("COM1"));
    t.start();
    // The failure is set under the thread's lock; a spy would record on the thread's side.
    QTRY_VERIFY_WITH_TIMEOUT(!t.PortFailure().isEmpty(), 5000);
    QTest::qWait(100); // on to its wait for commands
    const qint64 ms = msToStop(t);
    QVERIFY2(ms >= 0 && ms < 5000, qPrintable(QString::number(ms)));
    qunsetenv("COMPORT_DIR");
}

// A run without a window gives the thread its port; a stop ends the thread's wait on a quiet
// line there too, not after the quiet read's minute.
void TestServiceThread::stopsPromptlyOnAQuietPortItWasGiven()
{
    Pty pty;
    plat::SerialPort port;
    QVERIFY(port.open(pty.slavePath));
    TMyCOMServiceThread t(&port, QStringLiteral("COM1"));
    t.start();
    QTest::qWait(200); // in its quiet read
    const qint64 ms = msToStop(t);
    QVERIFY2(ms >= 0 && ms < 5000, qPrintable(QString::number(ms)));
}

QTEST_GUILESS_MAIN(TestServiceThread)
#include "tst_thrd1.moc"
