// The network transport of the serial port against a server the test steers on the loopback
// address (raw tcp://): the URL and the port file, the read and write rules, a server that
// refuses or stops reading, the reader's back-pressure, a server that goes and comes back.
#include "NetTransport.h"
#include "PendingRead.h"
#include "PortMap.h"
#include "SerialPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One client at a time: kept and read (unless told not to), or greeted and hung up on.
class FakeServer {
public:
    FakeServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::pipe(wake_);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeServer()
    {
        quit_ = true;
        poke();
        thread_.join();
        for (int fd : {listener_, client_, wake_[0], wake_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    int accepted() const { return accepted_; }
    // Every new client hears this and is hung up on (empty: kept). Bytes cross threads as deep
    // copies: Qt's shared buffers count their users where a race checker cannot see it.
    void setGreeting(const QByteArray &words) { set([&] { greeting_ = QByteArray(words.constData(), words.size()); }); }
    void setReading(bool on) { set([&] { reading_ = on; }); }
    void send(const QByteArray &bytes) { set([&] { out_.append(bytes.constData(), bytes.size()); }); }
    void hangUp() { set([&] { hangUp_ = true; }); }
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lk(m_);
        return QByteArray(in_.constData(), in_.size());
    }

private:
    template <typename F>
    void set(F f)
    {
        {
            std::lock_guard<std::mutex> lk(m_);
            f();
        }
        poke();
    }
    void poke() { [[maybe_unused]] ssize_t r = ::write(wake_[1], "x", 1); }
    void run()
    {
        while (!quit_) {
            pollfd p[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {-1, 0, 0}};
            {
                std::lock_guard<std::mutex> lk(m_);
                p[2] = {client_, static_cast<short>((reading_ ? POLLIN : 0) | (out_.isEmpty() ? 0 : POLLOUT)), 0};
            }
            ::poll(p, 3, 100);
            char junk[64];
            if (p[0].revents & POLLIN)
                [[maybe_unused]] ssize_t r = ::read(wake_[0], junk, sizeof junk);
            std::lock_guard<std::mutex> lk(m_);
            if (hangUp_ && client_ >= 0) {
                ::close(client_);
                client_ = -1;
            }
            hangUp_ = false;
            if (p[1].revents & POLLIN) {
                const int c = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
                if (c >= 0) {
                    ++accepted_;
                    if (!greeting_.isEmpty() || client_ >= 0) {
                        [[maybe_unused]] ssize_t r = ::send(c, greeting_.constData(), greeting_.size(), MSG_NOSIGNAL);
                        ::close(c);
                    } else {
                        client_ = c;
                    }
                }
            }
            if (client_ >= 0 && (p[2].revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
                if (n > 0)
                    in_.append(buf, n);
                else {
                    ::close(client_);
                    client_ = -1;
                }
            }
            if (client_ >= 0 && !out_.isEmpty()) {
                const ssize_t n = ::send(client_, out_.constData(), out_.size(), MSG_NOSIGNAL);
                if (n > 0)
                    out_.remove(0, n);
            }
        }
    }

    int listener_ = -1, client_ = -1, port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> quit_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex m_;
    QByteArray greeting_, out_, in_;
    bool reading_ = true, hangUp_ = false;
    std::thread thread_;
};

// A port folder with COM1 naming the server.
struct NetPort {
    QTemporaryDir dir;
    plat::SerialPort port;
    bool open(const QString &url, QString *err = nullptr)
    {
        QFile f(dir.filePath(QStringLiteral("COM1")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(url.toUtf8() + "\n");
        f.close();
        qputenv("COMPORT_DIR", dir.path().toLocal8Bit());
        return port.open(QStringLiteral("COM1"), err);
    }
    QByteArray readFor(int ms)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        uint8_t buf[4096];
        while (t.elapsed() < ms) {
            const std::size_t n = port.read(buf, sizeof buf);
            got.append(reinterpret_cast<const char *>(buf), static_cast<qsizetype>(n));
        }
        return got;
    }
};

// Asks pred (once a try: it may consume) until it holds or ms have passed.
template <typename Pred>
bool within(int ms, Pred pred)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (pred())
            return true;
        if (t.elapsed() >= ms)
            return false;
        QThread::msleep(5);
    }
}

} // namespace

class TestNetTransport : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("COMPORT_DIR"); }

    void url_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("rfc2217");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("rfc2217") << "rfc2217://127.0.0.1:2217" << true << true << "127.0.0.1" << 2217;
        QTest::newRow("name") << "tcp://rack-3.lab.example:4001" << true << false << "rack-3.lab.example" << 4001;
        QTest::newRow("ipv6, lowest port") << "tcp://[::1]:1" << true << false << "::1" << 1;
        QTest::newRow("ipv6 zone, highest port") << "rfc2217://[fe80::1%eth0]:65535" << true << true << "fe80::1%eth0" << 65535;
        QTest::newRow("line end") << "tcp://h:7\r\n" << true << false << "h" << 7;
        QTest::newRow("port 0") << "tcp://h:0" << false << false << "" << 0;
        QTest::newRow("port 65536") << "tcp://h:65536" << false << false << "" << 0;
        QTest::newRow("no port") << "tcp://h" << false << false << "" << 0;
        QTest::newRow("ipv6 without brackets") << "tcp://::1:5" << false << false << "" << 0;
        QTest::newRow("no host") << "rfc2217://:5" << false << false << "" << 0;
        QTest::newRow("path") << "tcp://h:5/x" << false << false << "" << 0;
        QTest::newRow("comma") << "tcp://a,b:5" << false << false << "" << 0;
        QTest::newRow("other scheme") << "telnet://h:5" << false << false << "" << 0;
    }
    void url()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        plat::NetAddress a;
        QString err;
        QCOMPARE(plat::parseNetUrl(text, &a, &err), ok);
        if (!ok) {
            QCOMPARE(err, QStringLiteral("\"%1\" is not rfc2217://HOST:PORT or tcp://HOST:PORT").arg(text.trimmed()));
            return;
        }
        QTEST(a.rfc2217, "rfc2217");
        QTEST(a.host, "host");
        QTEST(a.port, "port");
        QCOMPARE(a.url, text.trimmed());
    }

    // Only a regular file whose first line has one of the two schemes names a network port.
    void portFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("viaLink");
        QTest::addColumn<QString>("url");
        QTest::newRow("rfc2217") << QByteArray("rfc2217://10.0.0.7:2217\n") << false << "rfc2217://10.0.0.7:2217";
        QTest::newRow("first line only") << QByteArray("tcp://h:1\r\nmore\n") << false << "tcp://h:1";
        QTest::newRow("no line end") << QByteArray("tcp://h:1") << false << "tcp://h:1";
        QTest::newRow("symlink to it") << QByteArray("tcp://h:1\n") << true << "";
        QTest::newRow("other text") << QByteArray("/dev/ttyUSB0\n") << false << "";
        QTest::newRow("scheme on line 2") << QByteArray("\ntcp://h:1\n") << false << "";
        QTest::newRow("empty") << QByteArray() << false << "";
    }
    void portFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, viaLink);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("target")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const QString com = dir.filePath(QStringLiteral("COM1"));
        QVERIFY(viaLink ? QFile::link(f.fileName(), com) : QFile::rename(f.fileName(), com));
        QTEST(plat::netPortUrl(com), "url");
        QCOMPARE(plat::netPortUrl(dir.path()), QString());
        QCOMPARE(plat::netPortUrl(dir.filePath(QStringLiteral("COM2"))), QString());
    }

    // A server that turns the client away in words (ser2net: a second client): the open fails
    // with those words, as a busy port would.
    void refusalInWords()
    {
        FakeServer server;
        server.setGreeting("Port already in use\r\n");
        NetPort p;
        QString err;
        QVERIFY(!p.open(server.url(), &err));
        QCOMPARE(err, server.url() + QStringLiteral(": refused by the server: Port already in use"));
        QCOMPARE(p.port.openErrno(), EBUSY);
        QVERIFY(p.port.isNetwork());
        QVERIFY(!p.port.isOpen());
    }

    // The COMMTIMEOUTS rules over the network: the total ends a silent read, the interval ends
    // a read after a gap, MAXDWORD returns what is there, and the first-bytes rule.
    void readRules()
    {
        FakeServer server;
        NetPort p;
        QVERIFY(p.open(server.url()));
        uint8_t buf[64];
        QElapsedTimer t;

        p.port.setTimeouts({0, 0, 150, 0, 0});
        t.start();
        QCOMPARE(p.port.read(buf, sizeof buf), std::size_t(0));
        QVERIFY2(t.elapsed() >= 145, qPrintable(QString::number(t.elapsed())));

        p.port.setTimeouts({plat::MAXDWORD, 0, 0, 0, 0});
        QCOMPARE(p.port.read(buf, sizeof buf), std::size_t(0));
        server.send("xyz");
        QVERIFY(within(5000, [&] { return p.port.read(buf, 1) == 1; }));
        QCOMPARE(p.port.read(buf, sizeof buf), std::size_t(2));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 2), QByteArray("yz"));

        // 50 ms between bytes ends the read; the second half comes a second later.
        p.port.setTimeouts({50, 0, 3000, 0, 0});
        server.send("AB");
        std::thread later([&] {
            QThread::msleep(1000);
            server.send("CD");
        });
        const std::size_t n = p.port.read(buf, sizeof buf);
        later.join();
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), static_cast<qsizetype>(n)), QByteArray("AB"));
        QCOMPARE(p.port.read(buf, sizeof buf), std::size_t(2));

        // MAXDWORD interval and multiplier with a constant (the receive threads' rule): the
        // first bytes that come end the read, long before the constant.
        p.port.setTimeouts({plat::MAXDWORD, plat::MAXDWORD, 5000, 0, 0});
        std::thread soon([&] {
            QThread::msleep(300);
            server.send("EF");
        });
        t.restart();
        const std::size_t first = p.port.read(buf, sizeof buf);
        const qint64 tookFirst = t.elapsed();
        soon.join();
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), static_cast<qsizetype>(first)), QByteArray("EF"));
        QVERIFY2(tookFirst < 4000, qPrintable(QString::number(tookFirst)));
    }

    // Past the transport's buffer the socket is no longer read; nothing is lost for it.
    void backPressureLosesNothing_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("at the limit") << plat::NetTransport::kRxLimit;
        QTest::newRow("one past") << plat::NetTransport::kRxLimit + 1;
        QTest::newRow("four times") << 4 * plat::NetTransport::kRxLimit;
    }
    void backPressureLosesNothing()
    {
        QFETCH(int, bytes);
        FakeServer server;
        NetPort p;
        QVERIFY(p.open(server.url()));
        QByteArray sent(bytes, Qt::Uninitialized);
        for (int i = 0; i < bytes; ++i)
            sent[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        server.send(sent);
        QThread::msleep(300); // the reader sleeps while it all arrives
        p.port.setTimeouts({200, 0, 2000, 0, 0});
        QByteArray got;
        uint8_t buf[1000];
        while (got.size() < bytes) {
            const std::size_t n = p.port.read(buf, sizeof buf);
            if (n == 0)
                break;
            got.append(reinterpret_cast<char *>(buf), static_cast<qsizetype>(n));
        }
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    // cancel() ends a read without limits at once, as closing the port needs.
    void cancelEndsARead()
    {
        FakeServer server;
        NetPort p;
        QVERIFY(p.open(server.url()));
        PendingRead reader(p.port);
        QThread::msleep(200);
        QVERIFY(!reader.returned());
        p.port.cancel();
        QVERIFY(within(5000, [&] { return reader.returned(); }));
        reader.join();
    }

    // wake() ends one read early (a command waits to be written) and leaves the port as it was;
    // given with no read in progress, it ends the next one.
    void wakeEndsOneRead()
    {
        FakeServer server;
        NetPort p;
        QVERIFY(p.open(server.url()));
        p.port.setTimeouts({plat::MAXDWORD, plat::MAXDWORD, 10000, 0, 0});
        PendingRead reader(p.port);
        QThread::msleep(200);
        QVERIFY(!reader.returned());
        p.port.wake();
        QVERIFY(within(5000, [&] { return reader.returned(); }));
        reader.join();

        uint8_t buf[8];
        p.port.wake();
        QElapsedTimer t;
        t.start();
        QCOMPARE(p.port.read(buf, sizeof buf), std::size_t(0));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        server.send("GH");
        QCOMPARE(p.port.read(buf, sizeof buf), std::size_t(2)); // used up: this read waits for bytes
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 2), QByteArray("GH"));
    }

    // A server that stops reading: a write it does not take within the limit is reported as
    // not sent, and it takes the next line once it reads again.
    void writeLimit()
    {
        FakeServer server;
        NetPort p;
        QVERIFY(p.open(server.url()));
        server.setReading(false);
        const QByteArray chunk(65536, 'w');
        QString why;
        qint64 took = 0;
        int writes = 0;
        for (; writes < 2000; ++writes) {
            QElapsedTimer t;
            t.start();
            const std::size_t done = p.port.writeReporting(reinterpret_cast<const uint8_t *>(chunk.constData()),
                                                           static_cast<std::size_t>(chunk.size()), &why);
            took = t.elapsed();
            if (done < static_cast<std::size_t>(chunk.size()))
                break;
        }
        QVERIFY2(writes < 2000, "the socket never filled");
        QCOMPARE(why, QStringLiteral("write timed out"));
        QVERIFY2(took >= plat::SerialPort::kWriteLimitMs - 5 && took < 5000, qPrintable(QString::number(took)));
        server.setReading(true);
        QVERIFY(within(20000, [&] { return server.received().size() >= writes * chunk.size(); }));
        const QByteArray line("\x01:00000001 VERSION;");
        QCOMPARE(p.port.writeReporting(reinterpret_cast<const uint8_t *>(line.constData()),
                                       static_cast<std::size_t>(line.size()), &why),
                 static_cast<std::size_t>(line.size()));
        QVERIFY(within(5000, [&] { return server.received().endsWith(line); }));
    }

    // The server hangs up and turns every new client away for a while: the port is gone,
    // writes say so, a read while gone does not spin, the server is tried about once a second;
    // when it keeps a client again the port is back and bytes flow both ways.
    void goneAndBack()
    {
        FakeServer server;
        NetPort p;
        QVERIFY(p.open(server.url()));
        p.port.setTimeouts({1, 1, 1, 1, 0});
        server.setGreeting("busy");
        server.hangUp();
        QVERIFY(within(5000, [&] {
            uint8_t b[8];
            p.port.read(b, sizeof b);
            return p.port.isGone();
        }));
        const int before = server.accepted();
        QString why;
        QCOMPARE(p.port.writeReporting(reinterpret_cast<const uint8_t *>("x"), 1, &why), std::size_t(0));
        QCOMPARE(why, QStringLiteral("device disconnected"));
        int reads = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3500) {
            uint8_t b[8];
            p.port.read(b, sizeof b);
            ++reads;
        }
        QVERIFY(p.port.isGone());
        QVERIFY2(reads <= 3500 / plat::SerialPort::kReopenPeriodMs + 2, qPrintable(QString::number(reads)));
        const int attempts = server.accepted() - before;
        QVERIFY2(attempts >= 2 && attempts <= 5, qPrintable(QString::number(attempts)));

        server.setGreeting({});
        QVERIFY(within(10000, [&] {
            uint8_t b[8];
            p.port.read(b, sizeof b);
            return !p.port.isGone();
        }));
        const QByteArray line("\x01:00000002 VERSION;");
        QCOMPARE(p.port.write(reinterpret_cast<const uint8_t *>(line.constData()), static_cast<std::size_t>(line.size())),
                 static_cast<std::size_t>(line.size()));
        QVERIFY(within(5000, [&] { return server.received().endsWith(line); }));
        server.send(":00000002 VERSION VRX900-15;");
        QVERIFY(p.readFor(500).contains(":00000002 VERSION VRX900-15;"));
    }
};

QTEST_GUILESS_MAIN(TestNetTransport)
#include "tst_nettransport.moc"
