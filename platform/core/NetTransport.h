#pragma once
// A serial port served over the network (ser2net or any RFC 2217 server), through libgensio.
// gensio's calls all run on GensioLoop's thread; the port's callers block on the transport's own
// buffers instead, so reads and writes keep the COMMTIMEOUTS rules of a local port.
#include "SerialPort.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

struct gensio;
struct gensio_os_funcs;
struct gensio_timer;
struct sergensio;

namespace plat {

struct NetAddress {
    bool rfc2217 = false; // rfc2217://: line settings and purges go to the server
    QString host;         // a name or an address, without the brackets of an IPv6 literal
    int port = 0;
    QString url;          // as written in the port file
};

// Parses "rfc2217://HOST:PORT" or "tcp://HOST:PORT" (IPv6 literals in brackets).
bool parseNetUrl(const QString &text, NetAddress *out, QString *err);

class NetTransport {
public:
    explicit NetTransport(const NetAddress &addr);
    ~NetTransport();
    NetTransport(const NetTransport &) = delete;
    NetTransport &operator=(const NetTransport &) = delete;

    // Connects and waits until the server has kept the connection for a moment: a server that
    // refuses (ser2net: "Port already in use") closes it at once, and its words become the error.
    // err says why without the URL; errNo: ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENOENT (name
    // unknown), EBUSY (refused by the server), ...
    bool open(QString *err, int *errNo);
    // rfc2217: sets the line on the server and waits for its answers (err: why not, in words);
    // tcp: nothing to do, the server's own settings hold. Set again after every reconnect.
    bool apply(const LineSettings &s, QString *err);
    // Drops what was received and not read yet; rfc2217 asks the server to purge as well.
    bool purge();
    // The COMMTIMEOUTS rules of SerialPort::read over what the network brought.
    std::size_t read(uint8_t *buf, std::size_t n, const CommTimeouts &t);
    // Bytes the server sent that read() has not taken yet.
    long long bytesWaiting() const;
    // Waits at most budgetMs (-1: no limit) for gensio to take the bytes; the count taken.
    std::size_t write(const uint8_t *buf, std::size_t n, long long budgetMs, QString *why);
    // Ends a read or write in progress at once, and every later one (until the port closes).
    void cancel();
    // Ends a read in progress early, once (or the next read, when none is in progress).
    void wake();
    void close();
    bool isGone() const { return gone_; }

    // While gone, how often the server is tried again.
    static constexpr int kRetryMs = 1000;
    // How long a connection may take, and the server's answer to the line settings.
    static constexpr int kConnectMs = 2000;
    static constexpr int kAnswerMs = 2000;
    // Bytes held for the reader; beyond this gensio stops reading from the socket.
    static constexpr int kRxLimit = 65536;

private:
    enum class Phase { Connecting, Settling, Up, Down, Failed, Closed };
    struct Conn;

    void post(std::function<void()> f);

    // Loop thread.
    void shutDown();
    void connectNow();
    void connected(Conn *c, int gerr);
    void lost(Conn *c, const QString &why, int gerr);
    void dropConn();
    void timerFired();
    void startTimer(int ms);
    void flushTx();
    void sendSettings();
    int onEvent(Conn *c, int event, int gerr, unsigned char *buf, unsigned long *len);
    static int eventThunk(gensio *io, void *user, int event, int err, unsigned char *buf, unsigned long *buflen,
                          const char *const *auxdata);
    static void settingDone(sergensio *sio, int err, unsigned val, void *cb);
    static void timerThunk(gensio_timer *t, void *cb);
    static void openDone(gensio *io, int err, void *cb);
    static void closeDone(gensio *io, void *cb);
    static void release(Conn *c); // closes it; freed when the close is done
    static void bury(Conn *c);    // frees it once gensio's current callback is over

    const NetAddress addr_;
    bool started_ = false;          // open() was called: close() has work to do

    // Loop thread only.
    gensio_timer *timer_ = nullptr; // connect time-out, settle time or next attempt
    Conn *conn_ = nullptr;
    bool connecting_ = false;
    bool settling_ = false;
    bool probing_ = false;          // a raw connection only to hear why a telnet server refused
    QString probeWhy_;
    int probeErr_ = 0;
    long long connectStartMs_ = 0;

    // Shared, under m_.
    mutable std::mutex m_;
    std::condition_variable cv_;
    Phase phase_ = Phase::Closed;
    bool everUp_ = false; // past the first open: a loss makes the port gone, not the open fail
    bool shut_ = false;   // the loop thread has let go of this transport
    QString failure_;
    int failureErrno_ = 0;
    QByteArray rx_;       // received; the reader's next byte is at rxHead_
    qsizetype rxHead_ = 0;
    bool readPaused_ = false;
    QByteArray tx_;       // the write in progress; gensio has taken txTaken_ bytes of it
    std::size_t txTaken_ = 0;
    bool haveSettings_ = false;
    LineSettings settings_;
    int answersDue_ = 0;  // -1 until the requests are out
    QString answerError_;
    bool woken_ = false;  // a wake not used up yet

    std::mutex writeM_;   // one write at a time
    std::atomic<bool> gone_{false};
    std::atomic<bool> cancelled_{false};
};

} // namespace plat
