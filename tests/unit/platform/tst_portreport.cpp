// Who holds a port, read from /proc/locks.
#include "PortReport.h"

#include <QTest>

#include <sys/sysmacros.h>

// Checks plat::lockingPid against sample /proc/locks text, each row giving the pid expected for
// device 0:0x1a and inode 123.
class TestPortReport : public QObject {
    Q_OBJECT
private slots:
    void lockingPid_data();
    void lockingPid();
};
void TestPortReport::lockingPid_data()
{
    // /proc/locks names the file by major:minor in hexadecimal and the inode in decimal.
    QTest::addColumn<QByteArray>("locks");
    QTest::addColumn<qint64>("pid");
    const QByteArray other = "1: POSIX  ADVISORY  WRITE 77 00:1a:124 0 EOF\n";
    QTest::newRow("none") << QByteArray() << qint64(0);
    QTest::newRow("flock") << other + "2: FLOCK  ADVISORY  WRITE 4321 00:1a:123 0 EOF\n" << qint64(4321);
    // 26 is 0x1a written in decimal. Parsed as hex it is 0x26, a different minor, so no holder is
    // found.
    QTest::newRow("decimal reading of the minor") << QByteArray("1: FLOCK  ADVISORY  WRITE 9 00:26:123 0 EOF\n")
                                                  << qint64(0);
    QTest::newRow("other major") << QByteArray("1: FLOCK  ADVISORY  WRITE 9 01:1a:123 0 EOF\n") << qint64(0);
    // Inode 1234 begins with 123 but names another file.
    QTest::newRow("inode prefix") << QByteArray("1: FLOCK  ADVISORY  WRITE 9 00:1a:1234 0 EOF\n") << qint64(0);
    // The "->" marks a waiter, not a holder, so 0 is expected.
    QTest::newRow("a waiter is no holder") << QByteArray("1: -> FLOCK  ADVISORY  WRITE 55 00:1a:123 0 EOF\n")
                                           << qint64(0);
    // The -1 pid of an open file description lock is returned unchanged.
    QTest::newRow("open file description lock") << QByteArray("1: OFDLCK ADVISORY  WRITE -1 00:1a:123 0 EOF\n")
                                                << qint64(-1);
}

void TestPortReport::lockingPid()
{
    QFETCH(QByteArray, locks);
    QFETCH(qint64, pid);
    QCOMPARE(plat::lockingPid(locks, makedev(0, 0x1a), 123), pid);
}



QTEST_GUILESS_MAIN(TestPortReport)
#include "tst_portreport.moc"
