// One simulated port on a real pty: pacing at the line rate and dropping what a device takes back.
#include "SimPort.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = sim::SimPort::Clock;
using std::chrono::milliseconds;

// A while after the epoch, as a port that has long been open.
const Clock::time_point kEpoch{};
const Clock::time_point kT0 = kEpoch + std::chrono::seconds(10);

struct Step {
    int atMs = 0;       // after kT0
    int add = 0;        // bytes queued first
    bool paced = true;
    qint64 pending = 0; // left after the flush; -1: not looked at
};

// The simulator's thread flushes each time a byte is due: here once a millisecond.
QList<Step> everyMs(int from, int to, qint64 last)
{
    QList<Step> out;
    for (int ms = from; ms <= to; ++ms)
        out << Step{ms, 0, true, ms == to ? last : -1};
    return out;
}

// What the program side can read: the pty hands bytes over a moment after they were written.
QByteArray programSide(const sim::SimPort &port, qsizetype expected)
{
    const int fd = ::open(QFile::encodeName(port.device()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return "cannot open " + QFile::encodeName(port.device());
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Up to the expected count, then a little longer for any byte too many.
    for (qint64 quiet = -1; t.elapsed() < 5000 && (quiet < 0 || t.elapsed() - quiet < 100);) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        else
            QThread::msleep(5);
        if (quiet < 0 && got.size() >= expected)
            quiet = t.elapsed();
    }
    ::close(fd);
    return got;
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestSimPort : public QObject {
    Q_OBJECT
private slots:
    void pacing_data();
    void pacing();
    void dropTagged();

private:
    std::unique_ptr<sim::SimPort> open(bool pace)
    {
        return sim::SimPort::open(QDir(dir.path()).filePath("COM1"), {pace, true, kEpoch});
    }
    QTemporaryDir dir;
};

void TestSimPort::pacing_data()
{
    QTest::addColumn<bool>("pace");
    QTest::addColumn<QList<Step>>("steps");
    // 64 bytes at once, then 10472 bytes/s: 1047 in 100 ms.
    QTest::newRow("burst, then the line rate") << true << QList<Step>{{0, 2000, true, 1936}} + everyMs(1, 100, 889);
    // Woken late, within 64 bytes' time: what is due goes (52 bytes in 5 ms) ...
    QTest::newRow("late wake-up") << true << QList<Step>{{0, 2000, true, 1936}, {5, 0, true, 1884}};
    // ... later than that, the port is as after idle: a burst, never more.
    QTest::newRow("idle saves up only the burst") << true << QList<Step>{{0, 10, true, 0}, {5000, 2000, true, 1936}};
    QTest::newRow("unpaced bytes") << true << QList<Step>{{0, 2000, false, 0}};
    QTest::newRow("port that paces nothing") << false << QList<Step>{{0, 2000, true, 0}};
}

void TestSimPort::pacing()
{
    QFETCH(bool, pace);
    QFETCH(QList<Step>, steps);
    auto port = open(pace);
    QVERIFY(port);
    qint64 written = 0;
    for (const Step &s : steps) {
        port->enqueue(QByteArray(s.add, 'x'), s.paced);
        const Clock::time_point now = kT0 + milliseconds(s.atMs);
        const Clock::time_point due = port->flush(now, {});
        written += s.add;
        if (s.pending < 0)
            continue;
        QCOMPARE(port->pending(), s.pending);
        // Waiting bytes ask to be woken for the next one, a byte time away; none, never.
        if (s.pending > 0)
            QVERIFY(due > now && due <= now + milliseconds(1));
        else
            QVERIFY(due == Clock::time_point::max());
    }
    // What left the queue is on the program side, all of it.
    QCOMPARE(programSide(*port, written - steps.last().pending).size(), written - steps.last().pending);
}

// A device takes back what it has not begun to send; a frame on its way goes out whole.
void TestSimPort::dropTagged()
{
    auto port = open(true);
    QVERIFY(port);
    const QByteArray plain(100, 'p'), first(100, 'a'), second(100, 'b');
    port->enqueue(plain, true);
    port->enqueue(first, true, 1);
    port->enqueue(second, true, 2);
    port->flush(kT0, {}); // 64 bytes
    QCOMPARE(port->pendingTagged(), qint64(200));
    port->flush(kT0 + milliseconds(5), {}); // 52 more: the plain one and 16 of the first
    QCOMPARE(port->pending(), qint64(184));
    QCOMPARE(port->pendingTagged(), qint64(184));
    port->dropTagged();
    QCOMPARE(port->pending(), qint64(84));
    QCOMPARE(port->pendingTagged(), qint64(84));
    QList<int> sent;
    for (int ms = 6; ms <= 20; ++ms)
        port->flush(kT0 + milliseconds(ms), [&](const QByteArray &bytes, int tag) {
            QCOMPARE(bytes.size(), 100);
            sent << tag;
        });
    QCOMPARE(sent, QList<int>{1}); // the plain segment went out in the flush before
    QCOMPARE(port->pending(), qint64(0));
    QCOMPARE(programSide(*port, 200), plain + first);
}

QTEST_GUILESS_MAIN(TestSimPort)
#include "tst_sim_port.moc"
