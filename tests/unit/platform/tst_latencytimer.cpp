// An FTDI adapter's latency timer on a fake sysfs tree: lowered to 1 ms while the port is held,
// the first value put back when it is let go, left alone where there is none.
#include <LatencyTimer.h>
#include <SerialPort.h>
#include "PtyPair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestLatencyTimer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { plat::setSysfsRoot({}); delete sys_; sys_ = nullptr; }
    void lowerAndRestore_data();
    void lowerAndRestore();
    void replugKeepsFirstValue();
    void heldByTheSerialPort();

private:
    // Makes devices/<node>/latency_timer with text in the fake tree; returns its path.
    QString fakeTimer(const QString &node, const QByteArray &text);
    static QByteArray content(const QString &file);
    QTemporaryDir *sys_ = nullptr;
};

void TestLatencyTimer::init()
{
    sys_ = new QTemporaryDir;
    plat::setSysfsRoot(sys_->path());
}

QString TestLatencyTimer::fakeTimer(const QString &node, const QByteArray &text)
{
    const QString dir = sys_->filePath("bus/usb-serial/devices/" + node);
    QDir().mkpath(dir);
    QFile f(dir + "/latency_timer");
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    return f.fileName();
}

QByteArray TestLatencyTimer::content(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("missing");
}

void TestLatencyTimer::lowerAndRestore_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("shown");  // what --ports shows, -1: nothing
    QTest::addColumn<QByteArray>("held");
    QTest::newRow("default 16 ms") << QByteArray("16\n") << 16 << QByteArray("1");
    QTest::newRow("2 ms") << QByteArray("2\n") << 2 << QByteArray("1");
    QTest::newRow("already 1 ms") << QByteArray("1\n") << 1 << QByteArray("1");
    QTest::newRow("unreadable text") << QByteArray("x\n") << -1 << QByteArray("x");
}

void TestLatencyTimer::lowerAndRestore()
{
    QFETCH(QByteArray, before);
    QFETCH(int, shown);
    QFETCH(QByteArray, held);
    const QString file = fakeTimer("ttyUSB3", before);
    QVERIFY(!file.isEmpty());
    // Reached through a link, as the port map's COMn names are.
    QTemporaryDir dev;
    QFile node(dev.filePath("ttyUSB3"));
    QVERIFY(node.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(node.fileName(), dev.filePath("COM7")));
    const QString device = dev.filePath("COM7");
    QCOMPARE(plat::latencyTimerFile(device), file);
    QCOMPARE(plat::latencyTimerMs(device), shown);
    {
        plat::LatencyTimer t;
        t.lower(device);
        QCOMPARE(content(file), held);
        t.restore();
        QCOMPARE(content(file), before.trimmed());
        t.lower(device);
        QCOMPARE(content(file), held);
    } // let go on destruction too
    QCOMPARE(content(file), before.trimmed());
    // Another adapter, or none at all: nothing found, nothing written.
    QVERIFY(plat::latencyTimerFile(dev.filePath("ttyUSB4")).isEmpty());
    QCOMPARE(plat::latencyTimerMs(QStringLiteral("/dev/pts/0")), -1);
}

void TestLatencyTimer::replugKeepsFirstValue()
{
    const QString file = fakeTimer("ttyUSB0", "8\n");
    plat::LatencyTimer t;
    t.lower("/dev/ttyUSB0");
    QCOMPARE(content(file), QByteArray("1"));
    // The adapter comes back with its default after an unplug and is lowered again.
    QVERIFY(!fakeTimer("ttyUSB0", "16\n").isEmpty());
    t.lower("/dev/ttyUSB0");
    QCOMPARE(content(file), QByteArray("1"));
    t.restore();
    QCOMPARE(content(file), QByteArray("8"));
    t.restore();
    QCOMPARE(content(file), QByteArray("8"));
}

void TestLatencyTimer::heldByTheSerialPort()
{
    Pty pty;
    QVERIFY(!pty.slavePath.isEmpty());
    const QString file = fakeTimer(QFileInfo(pty.slavePath).fileName(), "16\n");
    plat::SerialPort port;
    QVERIFY(port.open(pty.slavePath));
    QCOMPARE(content(file), QByteArray("1"));
    QCOMPARE(plat::latencyTimerMs(pty.slavePath), 1);
    port.close();
    QCOMPARE(content(file), QByteArray("16"));
}

QTEST_GUILESS_MAIN(TestLatencyTimer)
#include "tst_latencytimer.moc"
