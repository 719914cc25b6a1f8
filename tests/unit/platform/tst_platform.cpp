// Conversions, events, definition texts and the serial port on real pseudo-terminals.
#include "Errors.h"
#include "Event.h"
#include "Handler.h"
#include "PortReport.h"
#include "SerialPort.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A pty pair: the program side is opened through plat::SerialPort by its path.
struct Pty {
    // File descriptor of the master side, left at -1 when openpty fails. The test writes to it to
    // feed the port and reads from it to see what the port wrote.
    int master = -1;
    // Path of the slave device that plat::SerialPort opens by name; it stays empty when openpty
    // fails.
    QString slavePath;
    Pty()
    {
        int slave = -1;
        char name[256];
        // openpty writes the slave path into name, so the 256-byte buffer must hold it. No
        // terminal settings or window size are passed, so the pty starts with its defaults.
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            slavePath = QString::fromLocal8Bit(name);
            // Keep the slave side open here too so the master never sees a hang-up.
            keepSlave = slave;
        }
    }
    ~Pty()
    {
        ::close(master);
        ::close(keepSlave);
    }
    // Writes straight to the master, so the bytes arrive as input on the slave the port reads. A
    // failed write fails the running test.
    void send(const QByteArray &b) const { QCOMPARE_GE(::write(master, b.constData(), b.size()), 0); }
    // Gathers everything the port wrote during the whole ms milliseconds. The loop never stops
    // early when data comes, so output sent at any point in that window is included.
    QByteArray receive(int ms) const
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        char buf[256];
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        while (t.elapsed() < ms) {
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0)
                out.append(buf, r);
            else
                QThread::msleep(5);
        }
        return out;
    }
    // Slave descriptor held open for the Pty's lifetime. Tests also call tcgetattr on it to see
    // the settings the port applied.
    int keepSlave = -1;
};

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void lockingPid_data();
    void lockingPid();
    void strToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        // Leading zeros stay decimal: "01" and "001" both give 1.
        QTest::newRow("01") << "01" << true << 1;
        QTest::newRow("1") << "1" << true << 1;
        QTest::newRow("001") << "001" << true << 1;
        QTest::newRow("signed") << "-12" << true << -12;
        QTest::newRow("plus") << "+7" << true << 7;
        // A "$", "0x" or "0X" prefix selects hexadecimal, in either letter case: "$1F" is 31 and
        // "0XfF" is 255.
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("0x hex") << "0x10" << true << 16;
        QTest::newRow("0X hex") << "0XfF" << true << 255;
        // Hex text is taken as a 32-bit pattern, so "$FFFFFFFF" becomes -1 instead of failing as
        // larger than INT_MAX.
        QTest::newRow("hex full pattern") << "$FFFFFFFF" << true << -1;
        // A minus sign before the prefix negates the pattern. "-$80000000" gives the lowest int,
        // and "-$FFFFFFFF" is -(-1) = 1.
        QTest::newRow("negative hex lowest") << "-$80000000" << true << int(-2147483648LL);
        QTest::newRow("negative hex above lowest") << "-$7FFFFFFF" << true << -2147483647;
        QTest::newRow("negative hex full pattern") << "-$FFFFFFFF" << true << 1;
        // Nine hex digits need more than 32 bits, so the text is rejected.
        QTest::newRow("hex past 32 bits") << "$100000000" << false << 0;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
        // Decimal text never wraps: one past 2147483647 is rejected.
        QTest::newRow("overflow") << "2147483648" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        // Any blank, leading or trailing, makes the text invalid.
        QTest::newRow("blank") << " 1" << false << 0;
        QTest::newRow("trailing blank") << "1 " << false << 0;
        QTest::newRow("letters") << "AB" << false << 0;
        QTest::newRow("bare dollar") << "$" << false << 0;
        // Without "$" or "0x" the letters are not read as hex digits, so "1F" and "AB" both fail.
        QTest::newRow("hex without prefix") << "1F" << false << 0;
    }
    // Valid rows must give the exact value. Invalid rows must throw plat::Error with a message
    // that quotes the text.
    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        if (ok) {
            QCOMPARE(plat::StrToInt(text), value);
        } else {
            try {
                plat::StrToInt(text);
                // Reached only if StrToInt returned normally, which an invalid row must not do.
                QFAIL("no error raised");
            } catch (const plat::Error &e) {
                QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }

    void timeTextHasHoursMinutesSeconds()
    {
        const QString t = plat::TimeText();
        // Anchored only at the start, so one- or two-digit hours pass and anything after the
        // seconds is allowed.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}")).match(t).hasMatch(), qPrintable(t));
    }

    void definition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("stop");
        QTest::newRow("console") << "COM3: baud=115200 parity=N data=8 stop=2" << true << 115200 << 2;
        // The "COMn:" prefix is optional; the keys alone are enough.
        QTest::newRow("no port name") << "baud=9600 parity=E data=7 stop=1" << true << 9600 << 1;
        // A two-digit port number parses like a one-digit one.
        QTest::newRow("COM10") << "COM10: baud=115200 parity=N data=8 stop=2" << true << 115200 << 2;
        // Only rates from a fixed set are accepted, and 12345 is not among them.
        QTest::newRow("odd baud") << "COM1: baud=12345 parity=N data=8 stop=2" << false << 0 << 0;
        QTest::newRow("bad parity") << "COM1: baud=115200 parity=X data=8 stop=2" << false << 0 << 0;
        QTest::newRow("bad data") << "COM1: baud=115200 parity=N data=9 stop=2" << false << 0 << 0;
        // Only whole stop-bit counts are accepted, so 1.5 is rejected.
        QTest::newRow("stop 1.5") << "COM1: baud=115200 parity=N data=8 stop=1.5" << false << 0 << 0;
        // A key outside baud, parity, data and stop makes the whole text fail.
        QTest::newRow("unknown key") << "COM1: baud=115200 speed=3" << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
    }
    void definition()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        plat::LineSettings s;
        QString err;
        // The return value must match the row. s is checked only on success, and a failure must
        // come with error text.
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
        // The port opens the slave path while the Pty still holds its own slave descriptor.
        QVERIFY(port.open(pty.slavePath));
        QString err;
        QVERIFY2(port.applyDefinition(QStringLiteral("COM3: baud=115200 parity=N data=8 stop=2"), &err), qPrintable(err));
        termios tio{};
        // Reading the attributes through the Pty's slave descriptor shows what the port set,
        // because both descriptors refer to the same terminal.
        QCOMPARE(::tcgetattr(pty.keepSlave, &tio), 0);
        QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        // stop=2 must set CSTOPB, and parity=N must leave PARENB clear.
        QVERIFY(tio.c_cflag & CSTOPB);
        QVERIFY(!(tio.c_cflag & PARENB));
        // A rejected definition still reports failure on an open port, and the error names the
        // offending key.
        QVERIFY(!port.applyDefinition(QStringLiteral("baud=115200 parity=N data=8 stop=3"), &err));
        QVERIFY(err.contains(QStringLiteral("stop")));
    }

    void events()
    {
        // The set, wait and reset calls below show that the first argument selects manual reset.
        // The second leaves the event unset at the start, and the text is its name.
        plat::Event manual(true, false, QStringLiteral("m"));
        // Nothing has set the event yet, so the 1 ms wait times out.
        QVERIFY(!manual.wait(1));
        manual.set();
        QVERIFY(manual.wait(1));
        QVERIFY(manual.wait(1)); // stays set until reset
        manual.reset();
        QVERIFY(!manual.wait(1));

        // With automatic reset, one successful wait clears the event.
        plat::Event automatic(false, false);
        automatic.set();
        QVERIFY(automatic.wait(1));
        QVERIFY(!automatic.wait(1)); // a successful wait consumed it

        plat::Event wake(true, false);
        // Another thread sets the event after 50 ms, so the wait must wake well before its 5000 ms
        // limit.
        std::thread t([&] {
            QThread::msleep(50);
            wake.set();
        });
        QVERIFY(wake.wait(5000));
        // The thread is joined before wake goes out of scope, since the lambda holds it by
        // reference.
        t.join();
    }

    void exclusiveOpenInOneProcess()
    {
        Pty pty;
        plat::SerialPort a, b;
        QVERIFY(a.open(pty.slavePath));
        QString err;
        // A second open of the same path in this process fails while the first is open, with an
        // error saying the port is in use.
        QVERIFY(!b.open(pty.slavePath, &err));
        QVERIFY(err.contains(QStringLiteral("in use")));
        a.close();
        // Closing the first port frees the path for the second.
        QVERIFY(b.open(pty.slavePath));
    }

    void exclusiveOpenFromAnotherProcess()
    {
        Pty pty;
        plat::SerialPort a;
        QVERIFY(a.open(pty.slavePath));
        // The path is converted before fork, so the child only builds a QString from bytes it
        // already has.
        const QByteArray path = pty.slavePath.toLocal8Bit();
        const pid_t child = ::fork();
        // The child reports through _exit, which skips the exit handlers and test cleanup it
        // inherited through fork. Status 0 means its open was refused, and 1 means it succeeded.
        if (child == 0) {
            plat::SerialPort b;
            ::_exit(b.open(QString::fromLocal8Bit(path)) ? 1 : 0);
        }
        int status = 0;
        // Reaping the child lets its status be checked and leaves no zombie.
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // the second open failed, also when run as root
    }

    void missingDeviceDoesNotOpen()
    {
        plat::SerialPort p;
        QString err;
        // Opening a path that does not exist fails and must still fill the error text.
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
        // Interval 0, multiplier 2 and constant 100 allow 2 x 50 + 100 = 200 ms for a 50-byte
        // read. The check requires just under that, at 195 ms.
        QElapsedTimer t;
        t.start();
        // Nothing is sent, so the read returns 0 bytes once the total time runs out.
        QCOMPARE(port.read(buf, 50), std::size_t(0));
        QVERIFY2(t.elapsed() >= 195, qPrintable(QString::number(t.elapsed())));

        // Count reached: returns with exactly the requested bytes.
        port.setTimeouts({100, 10, 5000, 0, 0});
        // Eight bytes are queued before reading, so both 4-byte reads can be filled from what is
        // already there.
        pty.send("ABCDEFGH");
        t.restart();
        // Each read may take up to 10 x 4 + 5000 = 5040 ms, so finishing both within 4000 ms shows
        // the count ended them, not the time-out.
        QCOMPARE(port.read(buf, 4), std::size_t(4));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 4), QByteArray("ABCD"));
        QCOMPARE(port.read(buf, 4), std::size_t(4));
        QVERIFY(t.elapsed() < 4000);

        // Interval: a pause after the first byte ends the read with what has come.
        port.setTimeouts({100, 0, 20000, 0, 0});
        // "xy" arrives, then 600 ms of silence. With a 100 ms interval, the read must stop after
        // "xy" rather than wait for 10 bytes or the 20000 ms total.
        std::thread later([&] {
            pty.send("xy");
            QThread::msleep(600);
            pty.send("z");
        });
        t.restart();
        const std::size_t n = port.read(buf, 10);
        // Joining waits until "z" has been sent, so it is waiting for the next read.
        later.join();
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), int(n)), QByteArray("xy"));
        QVERIFY(t.elapsed() < 20000);
        // Gives "z" time to reach the slave before it is read.
        QThread::msleep(50);
        QCOMPARE(port.read(buf, 10), std::size_t(1)); // "z" is still there for the next read
    }

    void cancelEndsReadAtOnce()
    {
        Pty pty;
        plat::SerialPort port;
        QVERIFY(port.open(pty.slavePath));
        // With all zeros the read has no time limit and blocks until data comes.
        port.setTimeouts({0, 0, 0, 0, 0}); // no time-out at all
        std::atomic<bool> done{false};
        // The reader blocks in read with nothing sent; done turns true only once read returns.
        std::thread reader([&] {
            uint8_t b[8];
            port.read(b, sizeof b);
            done = true;
        });
        QThread::msleep(50);
        // The read must still be waiting after 50 ms, so its later return is due to cancel.
        QVERIFY(!done);
        // cancel is called from a different thread than the one blocked in read.
        port.cancel();
        reader.join();
        QVERIFY(done);
    }

    // One thread reads while another writes, on the same port, without a lock.
    void readWhileWriting()
    {
        Pty pty;
        plat::SerialPort port;
        QVERIFY(port.open(pty.slavePath));
        // Interval, multiplier and constant of 1 keep each read short, so the reader loop sees
        // stop soon after it is set.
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
        // Each "line i;" goes both ways at once: the port writes it to the master, and the test
        // feeds the same bytes from the master to the port.
        for (int i = 0; i < 200; ++i) {
            const QByteArray line = QByteArray("line ") + QByteArray::number(i) + ';';
            QCOMPARE(port.write(reinterpret_cast<const uint8_t *>(line.constData()), line.size()), std::size_t(line.size()));
            sent += line;
            pty.send(line);
        }
        // Waits up to 10 seconds for the reader to collect as many bytes as were fed.
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), 10000);
        stop = true;
        reader.join();
        // Equal content means the concurrent writes neither lost, duplicated nor reordered any
        // incoming bytes.
        QCOMPARE(got, sent);
        // The port's output, read from the master, must equal the fed data as well, since both
        // directions carried the same lines.
        QCOMPARE(pty.receive(300), sent);
    }

    void errorBoxesDoNotStack()
    {
        int shown = 0;
        // setErrorBox returns the handler it replaces, so the test can restore it at the end.
        auto old = plat::setErrorBox([&](const QString &) {
            ++shown;
            // An error raised while the box is open is not shown on top of it.
            plat::guarded([] { throw plat::Error(QStringLiteral("second")); });
        });
        // guarded catches "first" and shows it once. The nested "second" raised inside the open
        // box is not shown, so shown stays 1.
        plat::guarded([] { throw plat::Error(QStringLiteral("first")); });
        QCOMPARE(shown, 1);
        // An exception not derived from plat::Error is shown too, now that no box is open.
        plat::guarded([] { throw std::runtime_error("third"); });
        QCOMPARE(shown, 2);
        // Restores the previous handler for the tests that follow.
        plat::setErrorBox(old);
    }
};

void TestPlatform::lockingPid_data()
{
    // /proc/locks names the file by major:minor in hexadecimal and the inode in decimal.
    QTest::addColumn<QByteArray>("locks");
    QTest::addColumn<qint64>("pid");
    // A lock on inode 124 of the same device, which must not match inode 123.
    const QByteArray other = "1: POSIX  ADVISORY  WRITE 77 00:1a:124 0 EOF\n";
    // Empty text has no lock lines, so no holder is found and 0 comes back.
    QTest::newRow("none") << QByteArray() << qint64(0);
    // The FLOCK line for 00:1a and inode 123 yields pid 4321, while the line before it is skipped.
    QTest::newRow("flock") << other + "2: FLOCK  ADVISORY  WRITE 4321 00:1a:123 0 EOF\n" << qint64(4321);
    // Minor 0x1a is 26 in decimal. Read as hex, "26" is 0x26, so this line must not match.
    QTest::newRow("decimal reading of the minor") << QByteArray("1: FLOCK  ADVISORY  WRITE 9 00:26:123 0 EOF\n")
                                                  << qint64(0);
    QTest::newRow("other major") << QByteArray("1: FLOCK  ADVISORY  WRITE 9 01:1a:123 0 EOF\n") << qint64(0);
    // Inode 1234 must not match 123 as a prefix.
    QTest::newRow("inode prefix") << QByteArray("1: FLOCK  ADVISORY  WRITE 9 00:1a:1234 0 EOF\n") << qint64(0);
    // A "->" line is a process waiting for the lock, so its pid is not reported.
    QTest::newRow("a waiter is no holder") << QByteArray("1: -> FLOCK  ADVISORY  WRITE 55 00:1a:123 0 EOF\n")
                                           << qint64(0);
    // An open file description lock lists pid -1, and that value is passed back unchanged.
    QTest::newRow("open file description lock") << QByteArray("1: OFDLCK ADVISORY  WRITE -1 00:1a:123 0 EOF\n")
                                                << qint64(-1);
}

void TestPlatform::lockingPid()
{
    QFETCH(QByteArray, locks);
    QFETCH(qint64, pid);
    // makedev(0, 0x1a) is the same pair the matching lines write as "00:1a".
    QCOMPARE(plat::lockingPid(locks, makedev(0, 0x1a), 123), pid);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
