// The serial port on real pseudo-terminals: the definition text, exclusive opens, the
// time-out rules, a read ended by cancel, and reading while another thread writes.
#include "PendingRead.h"
#include "PtyPair.h"
#include "SerialPort.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <sys/wait.h>
#include <termios.h>
#include <thread>

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void definition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("stop");
        QTest::newRow("console") << "COM3: baud=115200 parity=N data=8 stop=2" << true << 115200 << 2;
        QTest::newRow("no port name") << "baud=9600 parity=E data=7 stop=1" << true << 9600 << 1;
        // A two-digit port number is accepted like a one-digit one.
        QTest::newRow("COM10") << "COM10: baud=115200 parity=N data=8 stop=2" << true << 115200 << 2;
        // 12345 is not an accepted rate, so parsing fails.
        QTest::newRow("odd baud") << "COM1: baud=12345 parity=N data=8 stop=2" << false << 0 << 0;
        QTest::newRow("bad parity") << "COM1: baud=115200 parity=X data=8 stop=2" << false << 0 << 0;
        QTest::newRow("bad data") << "COM1: baud=115200 parity=N data=9 stop=2" << false << 0 << 0;
        // Fractional stop bits are rejected.
        QTest::newRow("stop 1.5") << "COM1: baud=115200 parity=N data=8 stop=1.5" << false << 0 << 0;
        QTest::newRow("unknown key") << "COM1: baud=115200 speed=3" << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
    }
    void definition()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        plat::LineSettings s;
        QString err;
        // s is checked only on success; a failure must come with error text.
        QCOMPARE(plat::parseDefinition(text, &s, &err), ok);
        if (ok) {
            QTEST(s.baud, "baud");
            QTEST(s.stopBits, "stop");
        } else {
            QVERIFY(!err.isEmpty());
        }
    }

    void definitionIsAppliedToTheLine()
    {
        Pty pty;
        plat::SerialPort port;
        QVERIFY(port.open(pty.slavePath));
        QString err;
        QVERIFY2(port.applyDefinition(QStringLiteral("COM3: baud=115200 parity=N data=8 stop=2"), &err), qPrintable(err));
        termios tio{};
        // The Pty's slave descriptor shows the settings, because it refers to the same terminal
        // the port opened.
        QCOMPARE(::tcgetattr(pty.keepSlave, &tio), 0);
        QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(tio.c_cflag & CSTOPB);
        QVERIFY(!(tio.c_cflag & PARENB));
        // stop=3 must be rejected even on an open port, and the error must name the key.
        QVERIFY(!port.applyDefinition(QStringLiteral("baud=115200 parity=N data=8 stop=3"), &err));
        QVERIFY(err.contains(QStringLiteral("stop")));
    }

    void exclusiveOpenInOneProcess()
    {
        Pty pty;
        plat::SerialPort a, b;
        QVERIFY(a.open(pty.slavePath));
        QString err;
        // A second open in the same process is refused while the first is open.
        QVERIFY(!b.open(pty.slavePath, &err));
        QVERIFY(err.contains(QStringLiteral("in use")));
        a.close();
        QVERIFY(b.open(pty.slavePath));
    }

    void exclusiveOpenFromAnotherProcess()
    {
        Pty pty;
        plat::SerialPort a;
        QVERIFY(a.open(pty.slavePath));
        const QByteArray path = pty.slavePath.toLocal8Bit();
        // The child exits with 0 only if its open is refused. _exit leaves without running the
        // exit handlers inherited from the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            plat::SerialPort b;
            ::_exit(b.open(QString::fromLocal8Bit(path)) ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // the second open failed, also when run as root
    }

    void missingDeviceDoesNotOpen()
    {
        plat::SerialPort p;
        QString err;
        QVERIFY(!p.open(QStringLiteral("/nonexistent/COM99"), &err));
        QVERIFY(!err.isEmpty());
    }

    // The time-out rules: count reached, interval after the first byte, total for the call.
    void readTimeouts()
    {
        Pty pty;
        plat::SerialPort port;
        QVERIFY(port.open(pty.slavePath));
        uint8_t buf[64];

        // Total: multiplier x count + constant, nothing arriving.
        port.setTimeouts({0, 2, 100, 0, 0});
        // With multiplier 2 and constant 100, a 50-byte read with no input waits about 2 x 50 +
        // 100 = 200 ms.
        QElapsedTimer t;
        t.start();
        QCOMPARE(port.read(buf, 50), std::size_t(0));
        QVERIFY2(t.elapsed() >= 195, qPrintable(QString::number(t.elapsed())));

        // Count reached: returns with exactly the requested bytes.
        port.setTimeouts({100, 10, 5000, 0, 0});
        pty.send("ABCDEFGH");
        t.restart();
        // Each 4-byte read may take up to 10 x 4 + 5000 ms, so finishing both within 4000 ms shows
        // the count ended them.
        QCOMPARE(port.read(buf, 4), std::size_t(4));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 4), QByteArray("ABCD"));
        QCOMPARE(port.read(buf, 4), std::size_t(4));
        QVERIFY(t.elapsed() < 4000);

        // Interval: a pause after the first byte ends the read with what has come.
        port.setTimeouts({100, 0, 20000, 0, 0});
        // 600 ms of silence after "xy" exceeds the 100 ms interval and ends the read long before
        // the 20000 ms total.
        std::thread later([&] {
            pty.send("xy");
            QThread::msleep(600);
            pty.send("z");
        });
        t.restart();
        const std::size_t n = port.read(buf, 10);
        later.join();
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), int(n)), QByteArray("xy"));
        QVERIFY(t.elapsed() < 20000);
        // Lets "z", already sent when join returned, reach the slave.
        QThread::msleep(50);
        QCOMPARE(port.read(buf, 10), std::size_t(1)); // "z" is still there for the next read

        // First bytes: what is there at once, else the first that come, else the constant.
        port.setTimeouts({plat::MAXDWORD, plat::MAXDWORD, 300, 0, 0});
        // With interval and multiplier at plat::MAXDWORD and a constant of 300, an empty line
        // makes the read wait the constant and return nothing.
        t.restart();
        QCOMPARE(port.read(buf, 64), std::size_t(0));
        // The upper bound of 5000 ms shows the wait is limited by the 300 ms constant.
        QVERIFY2(t.elapsed() >= 295 && t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        pty.send("abc");
        QThread::msleep(50);
        t.restart();
        // All three bytes already there come back at once, although 64 were asked for.
        QCOMPARE(port.read(buf, 64), std::size_t(3));
        port.setTimeouts({plat::MAXDWORD, plat::MAXDWORD, 20000, 0, 0});
        // "q" comes after 200 ms and "r" 3000 ms later. The read must return with "q" alone, well
        // inside the 20000 ms constant.
        std::thread slow([&] {
            QThread::msleep(200);
            pty.send("q");
            QThread::msleep(3000);
            pty.send("r");
        });
        t.restart();
        QCOMPARE(port.read(buf, 64), std::size_t(1)); // not waiting for more once "q" came
        QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
        // Joining waits until "r" has been sent, so the next read returns it.
        slow.join();
        QCOMPARE(port.read(buf, 64), std::size_t(1));
    }

    // What the driver holds and no read has taken yet: the receive threads read on without a
    // pause while there is some.
    void bytesWaitingCountsTheDriversBytes()
    {
        Pty pty;
        plat::SerialPort port;
        QVERIFY(port.open(pty.slavePath));
        port.setTimeouts({plat::MAXDWORD, 0, 0, 0, 0});
        // A freshly opened port reports 0 waiting bytes.
        QCOMPARE(port.bytesWaiting(), 0LL);
        pty.send(QByteArray(1023, 'a'));
        // QTRY_COMPARE polls, because the bytes pass through the pty asynchronously before they
        // are counted.
        QTRY_COMPARE(port.bytesWaiting(), 1023LL);
        pty.send("b");
        QTRY_COMPARE(port.bytesWaiting(), 1024LL);
        uint8_t buf[1000];
        // A 1000-byte read takes from the 1024 bytes, leaving 1024 - 1000 = 24 still counted.
        QCOMPARE(port.read(buf, sizeof buf), std::size_t(1000));
        QCOMPARE(port.bytesWaiting(), 24LL);
        port.close();
        // After close the count is -1, which tells a closed port apart from an empty one.
        QCOMPARE(port.bytesWaiting(), -1LL);
    }

    void cancelEndsReadAtOnce()
    {
        Pty pty;
        plat::SerialPort port;
        QVERIFY(port.open(pty.slavePath));
        port.setTimeouts({0, 0, 0, 0, 0}); // no time-out at all
        // The port is handed to PendingRead, whose returned() reports whether the read has come
        // back yet.
        PendingRead reader(port);
        QThread::msleep(50);
        // The read is still waiting after 50 ms, so only cancel can end it.
        QVERIFY(!reader.returned());
        port.cancel();
        // join must report that the read came back after cancel.
        QVERIFY(reader.join());
    }

    // One thread reads while another writes, on the same port, without a lock.
    void readWhileWriting()
    {
        Pty pty;
        plat::SerialPort port;
        QVERIFY(port.open(pty.slavePath));
        // Short time-outs let the reader loop check stop often.
        port.setTimeouts({1, 1, 1, 0, 0});
        std::atomic<bool> stop{false};
        QByteArray got;
        std::thread reader([&] {
            uint8_t b[100];
            while (!stop) {
                const std::size_t n = port.read(b, sizeof b);
                got.append(reinterpret_cast<char *>(b), int(n));
            }
        });
        QByteArray sent;
        for (int i = 0; i < 200; ++i) {
            const QByteArray line = QByteArray("line ") + QByteArray::number(i) + ';';
            QCOMPARE(port.write(reinterpret_cast<const uint8_t *>(line.constData()), line.size()), std::size_t(line.size()));
            sent += line;
            pty.send(line);
        }
        // Allows up to 10 seconds for the reader to gather every fed byte.
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), 10000);
        stop = true;
        reader.join();
        // Equal content means the concurrent writes did not disturb the incoming bytes.
        QCOMPARE(got, sent);
        // Reading the master for 300 ms collects everything the port wrote.
        QCOMPARE(pty.receive(300), sent);
    }

};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
