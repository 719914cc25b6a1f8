#pragma once
// Debian's ser2net on the loopback address in front of a simulated device: the network port
// of a lab, started by the test with a configuration of its own. Port files for the tools
// ("COMn" holding the URL) are written with portFile().
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// A TCP port on 127.0.0.1 that nobody listens on at the moment of asking.
inline int freeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Whether something listens on the loopback port (IPv4 or IPv6), from /proc/net: asking by
// connecting would count as a client (ser2net opens its device for it).
inline bool listeningOn(int port)
{
    const QByteArray tail = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 3 && cols.at(1).endsWith(tail) && cols.at(3) == "0A")
                return true;
        }
    }
    return false;
}

// A server that never answers: it listens, but its queue of connections is full, so the
// kernel drops every further attempt as a host that is not there would leave it unanswered.
class NoAnswerServer {
public:
    NoAnswerServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        for (int &c : fillers_) {
            c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
        }
        QThread::msleep(200); // the queue fills as those handshakes complete
    }
    ~NoAnswerServer()
    {
        for (int c : fillers_)
            ::close(c);
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[3] = {-1, -1, -1};
    int port_ = 0;
};

// Writes dir/COMn as a network port file holding url.
inline bool writePortFile(const QString &dir, int com, const QString &url)
{
    QFile f(QDir(dir).filePath(QStringLiteral("COM%1").arg(com)));
    return f.open(QIODevice::WriteOnly) && f.write(url.toUtf8() + "\n") > 0;
}

class Ser2net {
public:
    enum Kind { Rfc2217, Tcp };

    ~Ser2net() { stop(); }

    // Serves device (a /dev/pts/N) on a free loopback port (host "127.0.0.1" or "::1"). line is
    // the server's own setting of the device in ser2net's form ("9600n81"): what a tcp:// client gets.
    bool start(const QString &device, Kind kind, const QString &line, const QString &host = QStringLiteral("127.0.0.1"))
    {
        program_ = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
        if (program_.isEmpty())
            program_ = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                                      {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (program_.isEmpty()) {
            error_ = QStringLiteral("ser2net is not installed (scripts/install-deps installs it)");
            return false;
        }
        kind_ = kind;
        host_ = host;
        port_ = freeLoopbackPort();
        const QString accepter = QStringLiteral("%1tcp,%2,%3")
                                     .arg(kind == Rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString(), host)
                                     .arg(port_);
        QFile config(dir_.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly)) {
            error_ = config.errorString();
            return false;
        }
        config.write(QStringLiteral("connection: &reader\n"
                                    "  accepter: %1\n"
                                    "  connector: serialdev,%2,%3,local\n")
                         .arg(accepter, device, line)
                         .toUtf8());
        config.close();
        return restart();
    }

    // Started again on the same port with the same configuration, as after a server restart.
    // posix_spawn rather than fork: a fork of a process with threads ends ThreadSanitizer runs.
    bool restart()
    {
        stop();
        const QByteArray program = QFile::encodeName(program_);
        const QByteArray pidFile = QFile::encodeName(dir_.filePath(QStringLiteral("ser2net.pid")));
        const QByteArray config = QFile::encodeName(dir_.filePath(QStringLiteral("ser2net.yaml")));
        const QByteArray log = QFile::encodeName(dir_.filePath(QStringLiteral("ser2net.log")));
        // -n: in the foreground; -u: no UUCP lock files; its own pid file, not /run's.
        const char *argv[] = {program.constData(), "-n", "-u", "-P", pidFile.constData(), "-c", config.constData(),
                              nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int rv = posix_spawn(&pid_, program.constData(), &fa, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rv != 0) {
            pid_ = -1;
            error_ = QStringLiteral("ser2net: %1").arg(QString::fromLocal8Bit(strerror(rv)));
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (!listeningOn(port_) && t.elapsed() < 10000 && ::waitpid(pid_, nullptr, WNOHANG) == 0)
            QThread::msleep(20);
        if (!listeningOn(port_)) {
            QFile text(dir_.filePath(QStringLiteral("ser2net.log")));
            text.open(QIODevice::ReadOnly);
            error_ = QStringLiteral("ser2net does not listen on %1: %2").arg(port_).arg(QString::fromLocal8Bit(text.readAll()));
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        QElapsedTimer t;
        t.start();
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (t.elapsed() > 5000) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            QThread::msleep(10);
        }
        pid_ = -1;
    }

    int port() const { return port_; }
    QString url() const
    {
        return QStringLiteral("%1://%2:%3")
            .arg(kind_ == Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"),
                 host_.contains(':') ? '[' + host_ + ']' : host_)
            .arg(port_);
    }
    bool portFile(const QString &dir, int com) const { return writePortFile(dir, com, url()); }
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    QString program_;
    QString error_;
    Kind kind_ = Rfc2217;
    QString host_;
    int port_ = 0;
};
