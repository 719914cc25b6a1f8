/*
 * Runs a serial port over the network, either as raw TCP or as telnet with RFC 2217 line control,
 * with every gensio call made on GensioLoop's thread. The caller's threads touch only buffers and
 * flags under m_, and they block on cv_ until loop-side code posted through post() changes them. A
 * connection goes from Connecting to Settling to Up. If it is lost after the first Up, the port
 * goes to Down and is gone, and a timer reconnects every kRetryMs. A failure before the first Up
 * makes open() fail with the server's own words where it sent any. Each attempt is a Conn. Once
 * let go, it is closed and freed through gensio's callbacks. open() must come before apply, read,
 * write and purge, and close() waits until the loop has let go of the transport.
 */
#include "NetTransport.h"
#include "GensioLoop.h"

#include <QRegularExpression>

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/sergensio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds on a steady clock; only differences are used, to time how long a connect took.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// gensio's words, in lower case as the rest of a message ("connection refused").
QString gensioText(int gerr)
{
    if (gerr == GE_REMCLOSE)
        return QStringLiteral("connection closed by the server");
    if (gerr == GE_NOTFOUND || gerr == GE_UNKNOWN_NAME_ERROR || gerr == GE_NAME_ERROR || gerr == GE_NAME_INVALID)
        return QStringLiteral("unknown host");
    QString s = QString::fromLocal8Bit(gensio_err_to_str(gerr));
    // Lowers the first letter only when the second is lower case, so a leading acronym keeps its
    // capitals: "Connection refused" becomes "connection refused".
    if (s.size() > 1 && s.at(1).isLower())
        s[0] = s.at(0).toLower();
    return s;
}

// What a caller may test for, as a local open would say it.
int errnoFor(int gerr)
{
    // Any gensio code not listed here becomes EIO.
    switch (gerr) {
    case GE_CONNREFUSE: return ECONNREFUSED;
    case GE_TIMEDOUT: return ETIMEDOUT;
    case GE_HOSTDOWN: return EHOSTUNREACH;
    case GE_NOTFOUND:
    case GE_UNKNOWN_NAME_ERROR:
    case GE_NAME_ERROR:
    case GE_NAME_INVALID: return ENOENT;
    case GE_NAME_SERVER_FAILURE:
    case GE_NAME_NET_NOT_UP: return ENETUNREACH;
    case GE_PERM: return EACCES;
    case GE_REMCLOSE: return ECONNRESET;
    default: return EIO;
    }
}

// The bytes without telnet's commands: what a telnet server said in words.
QByteArray withoutTelnet(const QByteArray &in)
{
    constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in.at(i));
        // Ordinary bytes are copied. Only IAC starts a command.
        if (c != IAC) {
            out += in.at(i);
            continue;
        }
        // An IAC as the last byte reads as command 0, so the else branch skips past the end.
        const auto cmd = i + 1 < in.size() ? static_cast<unsigned char>(in.at(i + 1)) : 0;
        // A doubled IAC is an escaped data byte 255: one copy is kept and both bytes are skipped.
        if (cmd == IAC) {
            out += in.at(i);
            ++i;
        } else if (cmd == SB) {
            // A subnegotiation is skipped up to the IAC of its closing IAC SE. The ++i below and
            // the loop's own increment then step past SE. Without a closing pair, the rest of the
            // input is dropped.
            while (i + 1 < in.size() && !(static_cast<unsigned char>(in.at(i)) == IAC
                                          && static_cast<unsigned char>(in.at(i + 1)) == SE))
                ++i;
            ++i;
        } else {
            // WILL, WONT, DO and DONT carry an option byte, so together with the loop's increment
            // three bytes go: IAC WILL 1 is removed whole. Any other command takes two.
            i += (cmd >= WILL && cmd <= DONT) ? 2 : 1;
        }
    }
    return out;
}

// ser2net says why it refuses a client in one line of text before it hangs up.
QString refusalWords(const QByteArray &bytes)
{
    const QByteArray line = withoutTelnet(bytes).trimmed();
    // Only one short line of printable ASCII counts as the server's words. An inner newline or
    // control byte, or more than 200 bytes, means nothing was said.
    if (line.isEmpty() || line.size() > 200)
        return {};
    for (char ch : line)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
            return {};
    return QString::fromLatin1(line);
}

// Indexes Conn::answers, settingName and the values sendSettings asks for. SettingCount is the
// number of settings.
enum Setting { Baud, DataSize, Parity, StopBits, SettingCount };

const char *settingName(int which)
{
    // Must stay in the order of Setting.
    static const char *const names[] = {"baud rate", "data bits", "parity", "stop bits"};
    return names[which];
}

unsigned gensioParity(char p)
{
    // Any other letter, 'N' among them, asks for no parity.
    switch (p) {
    case 'O': return SERGENSIO_PARITY_ODD;
    case 'E': return SERGENSIO_PARITY_EVEN;
    case 'M': return SERGENSIO_PARITY_MARK;
    case 'S': return SERGENSIO_PARITY_SPACE;
    default: return SERGENSIO_PARITY_NONE;
    }
}

} // namespace

bool parseNetUrl(const QString &text, NetAddress *out, QString *err)
{
    // Captures: 1 is the scheme, 2 an IPv6 literal in brackets with an optional %zone, 3 a name or
    // IPv4 address, and 4 the port.
    static const QRegularExpression form(
        QStringLiteral("^(rfc2217|tcp)://(?:\\[([0-9A-Fa-f:.]+(?:%[A-Za-z0-9_.-]+)?)\\]|([A-Za-z0-9_.-]+)):([0-9]{1,5})$"));
    const QString url = text.trimmed();
    const QRegularExpressionMatch m = form.match(url);
    // Five digits still allow 0 and up to 99999, hence the range test.
    const int port = m.hasMatch() ? m.captured(4).toInt() : 0;
    if (!m.hasMatch() || port < 1 || port > 65535) {
        if (err)
            *err = QStringLiteral("\"%1\" is not rfc2217://HOST:PORT or tcp://HOST:PORT").arg(url);
        return false;
    }
    if (out) {
        out->rfc2217 = m.captured(1) == QLatin1String("rfc2217");
        out->host = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
        out->port = port;
        out->url = url;
    }
    return true;
}


// One connection attempt. gensio hands it back in every callback. When its transport lets go
// of it (a time-out, a loss, a close) t becomes null, and gensio's last callback for it frees it.
struct NetTransport::Conn {
    // One per setting, held inside the Conn, so the pointer sergensio gets back in settingDone
    // stays valid as long as the Conn does. want is compared with the value the server reports.
    struct Answer {
        Conn *conn;
        int which;
        unsigned want;
    };
    NetTransport *t = nullptr;
    gensio *io = nullptr;
    sergensio *sio = nullptr;
    // Set once gensio_open succeeded. It decides whether dropConn closes the Conn itself or leaves
    // that to openDone.
    bool open = false;
    // Keeps release from closing the same gensio twice.
    bool closing = false;
    Answer answers[SettingCount];
};

NetTransport::NetTransport(const NetAddress &addr) : addr_(addr) {}

// Blocks until the loop thread has let go of this transport.
NetTransport::~NetTransport() { close(); }

// Every gensio call is made from functions passed here, so those calls run on the loop's thread.
void NetTransport::post(std::function<void()> f) { GensioLoop::instance().post(std::move(f)); }

// ---- callers' side ----

bool NetTransport::open(QString *err, int *errNo)
{
    auto fail = [&](const QString &why, int e) {
        if (err)
            *err = why;
        if (errNo)
            *errNo = e;
        return false;
    };
    // A second open() without a close() in between fails with EBUSY.
    if (started_)
        return fail(QStringLiteral("already open"), EBUSY);
    const QString loopFailure = GensioLoop::instance().failure();
    if (!loopFailure.isEmpty())
        return fail(loopFailure, EIO);
    started_ = true;
    cancelled_ = false;
    gone_ = false;
    {
        std::lock_guard<std::mutex> lk(m_);
        phase_ = Phase::Connecting;
        everUp_ = false;
        shut_ = false;
        failure_.clear();
        failureErrno_ = 0;
    }
    // The timer is made afresh for each open and freed in shutDown.
    post([this] {
        probing_ = false;
        timer_ = gensio_os_funcs_alloc_timer(GensioLoop::instance().os(), timerThunk, this);
        if (timer_)
            connectNow();
        else
            lost(nullptr, QStringLiteral("gensio: no timer"), GE_NOMEM);
    });
    std::unique_lock<std::mutex> lk(m_);
    // Woken by the settle timer (Up), by lost before the first Up (Failed), or by cancel().
    cv_.wait(lk, [this] { return phase_ == Phase::Up || phase_ == Phase::Failed || cancelled_; });
    if (phase_ == Phase::Up)
        return true;
    const QString why = phase_ == Phase::Failed ? failure_ : QStringLiteral("cancelled");
    const int e = phase_ == Phase::Failed ? failureErrno_ : EINTR;
    // m_ is released first, because close() takes it and waits for the loop, which also takes m_.
    lk.unlock();
    // A failed open still tears down the timer and any connection, so started_ is false again and
    // a later open can start over.
    close();
    return fail(why, e);
}

void NetTransport::cancel()
{
    cancelled_ = true;
    std::lock_guard<std::mutex> lk(m_);
    // The notify is sent under m_, so a waiter that has just found the flag clear is already
    // waiting and does not miss it.
    cv_.notify_all();
}

void NetTransport::wake()
{
    std::lock_guard<std::mutex> lk(m_);
    // read() uses this up, ending one read early.
    woken_ = true;
    cv_.notify_all();
}

void NetTransport::close()
{
    if (!started_)
        return;
    // Ends any blocked open, read, write or apply first. cancelled_ stays set, so later calls
    // return at once until open() clears it.
    cancel();
    post([this] { shutDown(); });
    std::unique_lock<std::mutex> lk(m_);
    // Everything posted before has run by then: nothing of the loop refers to this any more.
    cv_.wait(lk, [this] { return shut_; });
    // Buffers are emptied so that a reopen starts with nothing left over.
    started_ = false;
    woken_ = false;
    rx_.clear();
    rxHead_ = 0;
    tx_.clear();
    txTaken_ = 0;
}

bool NetTransport::apply(const LineSettings &s, QString *err)
{
    std::unique_lock<std::mutex> lk(m_);
    // Stored even for tcp or while gone, so connected() can send the settings again after a
    // reconnect.
    settings_ = s;
    haveSettings_ = true;
    if (!addr_.rfc2217)
        return true;
    auto fail = [&](const QString &why) {
        if (err)
            *err = why;
        return false;
    };
    if (gone_ || phase_ != Phase::Up)
        return fail(QStringLiteral("not connected"));
    answersDue_ = -1; // until the loop has sent the requests
    answerError_.clear();
    lk.unlock();
    post([this] { sendSettings(); });
    lk.lock();
    // Waits at most kAnswerMs. sendSettings replaces the -1 with the count of requests sent, and
    // each settingDone counts one down.
    const bool answered = cv_.wait_for(lk, std::chrono::milliseconds(kAnswerMs),
                                       [this] { return answersDue_ == 0 || gone_ || cancelled_; });
    if (!answered)
        return fail(QStringLiteral("the server did not answer within %1 ms").arg(kAnswerMs));
    // The connection dropped while the answers were due. The server's last printable line, if it
    // sent one, becomes the error.
    if (gone_ || cancelled_) {
        const QString words = refusalWords(rx_.mid(rxHead_));
        return fail(words.isEmpty() ? QStringLiteral("connection closed") : words);
    }
    // Only the first failed or differing answer is kept.
    if (!answerError_.isEmpty())
        return fail(answerError_);
    return true;
}

bool NetTransport::purge()
{
    {
        std::lock_guard<std::mutex> lk(m_);
        if (phase_ != Phase::Up || gone_)
            return false;
    }
    auto done = std::make_shared<bool>(false);
    // In order with the bytes written after it: the loop sends both.
    post([this, done] {
        // For tcp there is no sio: only the local buffer is dropped.
        if (conn_ && conn_->sio)
            sergensio_flush(conn_->sio, SERGENSIO_FLUSH_RCV_XMIT_BUFFERS);
        std::lock_guard<std::mutex> lk(m_);
        rx_.clear();
        rxHead_ = 0;
        *done = true;
        cv_.notify_all();
    });
    std::unique_lock<std::mutex> lk(m_);
    // No time limit: this waits until the loop has run the purge.
    cv_.wait(lk, [&] { return *done; });
    return true;
}

long long NetTransport::bytesWaiting() const
{
    std::lock_guard<std::mutex> lk(m_);
    // -1 while the server is away, 0 or more otherwise.
    return gone_ ? -1 : rx_.size() - rxHead_;
}

std::size_t NetTransport::read(uint8_t *buf, std::size_t n, const CommTimeouts &t)
{
    if (n == 0)
        return 0;
    std::unique_lock<std::mutex> lk(m_);
    // While gone, each read waits up to kReopenPeriodMs and returns 0. A reconnect, a cancel or a
    // wake ends the wait sooner, and a wake is used up here.
    if (gone_) {
        // Costs nothing while the server is away; the loop tries it again by itself.
        cv_.wait_for(lk, std::chrono::milliseconds(SerialPort::kReopenPeriodMs),
                     [this] { return !gone_ || cancelled_ || woken_; });
        woken_ = false;
        return 0;
    }
    // The deadline decides when to return: after a byte arrives, from the count read so far, and
    // how long to wait next (0 means stop, negative means no limit).
    ReadDeadline deadline(t, n);
    std::size_t got = 0;
    for (;;) {
        if (cancelled_)
            break;
        const std::size_t k = std::min<std::size_t>(n - got, static_cast<std::size_t>(rx_.size() - rxHead_));
        if (k > 0) {
            std::memcpy(buf + got, rx_.constData() + rxHead_, k);
            rxHead_ += static_cast<qsizetype>(k);
            got += k;
            deadline.byteArrived();
            // The buffer is emptied once all of it is read. Otherwise the read part is cut off
            // once it passes half of kRxLimit (32768 bytes), so rx_ does not keep growing.
            if (rxHead_ == rx_.size()) {
                rx_.clear();
                rxHead_ = 0;
            } else if (rxHead_ > kRxLimit / 2) {
                rx_.remove(0, rxHead_);
                rxHead_ = 0;
            }
            // Reading was paused in onEvent at the full limit. It resumes below half, so gensio is
            // not switched on and off for every small read.
            if (readPaused_ && rx_.size() - rxHead_ < kRxLimit / 2) {
                readPaused_ = false;
                post([this] {
                    if (conn_ && conn_->open)
                        gensio_set_read_callback_enable(conn_->io, true);
                });
            }
        }
        if (got == n || gone_ || deadline.returnsWith(got))
            break;
        // A wake is used up here, where a read would wait.
        if (woken_) {
            woken_ = false;
            break;
        }
        const long long wait = deadline.waitMs(got);
        if (wait == 0)
            break;
        if (wait < 0)
            cv_.wait(lk);
        else
            cv_.wait_for(lk, std::chrono::milliseconds(wait));
    }
    return got;
}

// writeM_ keeps a single write in tx_ at a time. A second writer waits for the first to finish.
std::size_t NetTransport::write(const uint8_t *buf, std::size_t n, long long budgetMs, QString *why)
{
    std::lock_guard<std::mutex> one(writeM_);
    std::unique_lock<std::mutex> lk(m_);
    auto fail = [&](const QString &reason) {
        if (why)
            *why = reason;
    };
    // Down is accepted here only for gone_ to answer it with "device disconnected".
    if (phase_ != Phase::Up && phase_ != Phase::Down) {
        fail(QStringLiteral("port not open"));
        return 0;
    }
    if (gone_) {
        fail(QStringLiteral("device disconnected"));
        return 0;
    }
    if (n == 0)
        return 0;
    tx_ = QByteArray(reinterpret_cast<const char *>(buf), static_cast<qsizetype>(n));
    txTaken_ = 0;
    lk.unlock();
    // The loop moves bytes into gensio. Each pass of flushTx notifies cv_, which wakes the loop
    // below to check txTaken_.
    post([this] { flushTx(); });
    lk.lock();
    // A negative budget waits with no limit below, so it is clamped only to build the deadline.
    const auto until = Clock::now() + std::chrono::milliseconds(std::max<long long>(budgetMs, 0));
    while (txTaken_ < n) {
        if (gone_) {
            fail(QStringLiteral("device disconnected"));
            break;
        }
        if (cancelled_) {
            fail(QStringLiteral("port closed"));
            break;
        }
        if (budgetMs < 0) {
            cv_.wait(lk);
        } else if (cv_.wait_until(lk, until) == std::cv_status::timeout && txTaken_ < n) {
            fail(QStringLiteral("write timed out"));
            break;
        }
    }
    // What gensio has not taken is withdrawn: the loop sends nothing more of it.
    const std::size_t done = txTaken_;
    tx_.clear();
    txTaken_ = 0;
    return done;
}

// ---- loop thread ----

void NetTransport::shutDown()
{
    gensio_os_funcs *o = GensioLoop::instance().os();
    // The timer is stopped before it is freed, so no timerFired runs after close.
    if (timer_) {
        gensio_os_funcs_stop_timer(o, timer_);
        gensio_os_funcs_free_timer(o, timer_);
        timer_ = nullptr;
    }
    dropConn();
    std::lock_guard<std::mutex> lk(m_);
    phase_ = Phase::Closed;
    // This is the last thing the loop does for this transport. close() waits for it.
    shut_ = true;
    cv_.notify_all();
}

void NetTransport::startTimer(int ms)
{
    gensio_os_funcs *o = GensioLoop::instance().os();
    // Stopping first lets one timer stand for the connect time-out, the settle time and the retry,
    // each replacing the last.
    gensio_os_funcs_stop_timer(o, timer_);
    // For example, 2500 ms becomes 2 s and 500000000 ns.
    gensio_time t{ms / 1000, static_cast<int>((ms % 1000) * 1000000)};
    gensio_os_funcs_start_timer(o, timer_, &t);
}

void NetTransport::connectNow()
{
    dropConn();
    // For rfc2217 the stack is "telnet(rfc2217),tcp(nodelay),HOST,PORT". A probe, and tcp, use
    // bare TCP.
    const QByteArray stack = (addr_.rfc2217 && !probing_ ? QByteArrayLiteral("telnet(rfc2217),tcp(nodelay),")
                                                        : QByteArrayLiteral("tcp(nodelay),"))
        + addr_.host.toUtf8() + ',' + QByteArray::number(addr_.port);
    auto *c = new Conn;
    c->t = this;
    int rv = str_to_gensio(stack.constData(), GensioLoop::instance().os(), eventThunk, c, &c->io);
    if (rv == 0) {
        rv = gensio_open(c->io, openDone, c);
        // A gensio that never opened is freed here at once. No callback for it will come.
        if (rv != 0)
            gensio_free(c->io);
    }
    if (rv != 0) {
        delete c;
        // conn_ was never set, so there is nothing for lost to drop.
        lost(nullptr, gensioText(rv), rv);
        return;
    }
    conn_ = c;
    connectStartMs_ = nowMs();
    connecting_ = true;
    // If the open callback has not come within kConnectMs, timerFired gives up on the attempt.
    startTimer(kConnectMs);
}

void NetTransport::openDone(gensio *, int err, void *cb)
{
    auto *c = static_cast<Conn *>(cb);
    // A Conn still owned goes to connected(). One let go while opening is closed if the open
    // worked and freed if it did not.
    if (c->t) {
        c->t->connected(c, err);
    } else if (!err) {
        c->open = true;
        release(c);
    } else {
        bury(c);
    }
}

void NetTransport::connected(Conn *c, int gerr)
{
    connecting_ = false;
    // On a failed open the gensio is freed without a close, and the failure takes the usual path
    // through lost().
    if (gerr) {
        conn_ = nullptr;
        c->t = nullptr;
        bury(c);
        lost(nullptr, gensioText(gerr), gerr);
        return;
    }
    c->open = true;
    // Only a telnet(rfc2217) stack has a sergensio. It stays null for tcp, which sendSettings and
    // purge test for.
    c->sio = addr_.rfc2217 ? gensio_to_sergensio(c->io) : nullptr;
    gensio_set_read_callback_enable(c->io, true);
    bool resend = false;
    {
        std::lock_guard<std::mutex> lk(m_);
        // Only the first connect moves to Settling. A reconnect stays Down until the settle time
        // passes.
        if (phase_ == Phase::Connecting)
            phase_ = Phase::Settling;
        // After a reconnect, the last applied settings go out again without waiting for apply().
        resend = everUp_ && haveSettings_ && addr_.rfc2217;
    }
    if (resend)
        sendSettings();
    // A server that refuses the client says so and hangs up within about a round trip; the
    // connection is taken once that time has passed quietly.
    const long long took = nowMs() - connectStartMs_;
    settling_ = true;
    // A connect that took 30 ms settles for 110 ms. One that took 0 ms settles for 50 ms, and one
    // that took 600 ms for the 1000 ms cap.
    startTimer(static_cast<int>(std::clamp<long long>(2 * took + 50, 50, 1000)));
}

void NetTransport::timerFired()
{
    // The open callback did not come in time.
    if (connecting_) {
        dropConn();
        lost(nullptr, QStringLiteral("no answer within %1 s").arg(kConnectMs / 1000), GE_TIMEDOUT);
        return;
    }
    // The bare probe stayed open without words. The open fails with the reason the telnet attempt
    // gave.
    if (settling_ && probing_) {
        dropConn(); // the server said nothing more this time
        lost(nullptr, probeWhy_, probeErr_);
        return;
    }
    // The server kept the connection quietly for the settle time, so it is taken. This wakes
    // open(), or ends the gone state after a reconnect.
    if (settling_) {
        settling_ = false;
        std::lock_guard<std::mutex> lk(m_);
        if (everUp_) {
            // Back with the same settings; what came before is dropped, as a reopened tty is purged.
            rx_.clear();
            rxHead_ = 0;
            gone_ = false;
        }
        everUp_ = true;
        phase_ = Phase::Up;
        cv_.notify_all();
        return;
    }
    // Otherwise the retry timer ran out while gone.
    connectNow(); // the next attempt while gone
}

void NetTransport::lost(Conn *c, const QString &why, int gerr)
{
    // A Conn is passed only from its own events, which means conn_ is that Conn, so it is let go
    // here.
    if (c)
        dropConn();
    // Stops a pending connect or settle time-out. A retry is started again below when the port was
    // up before.
    gensio_os_funcs_stop_timer(GensioLoop::instance().os(), timer_);
    connecting_ = false;
    settling_ = false;
    {
        std::unique_lock<std::mutex> lk(m_);
        if (!everUp_) {
            const QString words = refusalWords(rx_.mid(rxHead_));
            if (words.isEmpty() && addr_.rfc2217 && gerr == GE_REMCLOSE && !probing_) {
                // telnet's open fails before the server's words reach us: ask once more without
                // telnet, only to hear them.
                probing_ = true;
                probeWhy_ = why;
                probeErr_ = gerr;
                lk.unlock();
                connectNow();
                return;
            }
            // The server's words win and give EBUSY. In a probe, the telnet attempt's reason and
            // code stand. Otherwise the reason given here stands.
            phase_ = Phase::Failed;
            failure_ = !words.isEmpty() ? QStringLiteral("refused by the server: %1").arg(words)
                : probing_              ? probeWhy_
                                        : why;
            failureErrno_ = !words.isEmpty() ? EBUSY : errnoFor(probing_ ? probeErr_ : gerr);
        } else {
            // After the first Up, a loss only makes the port gone. Reads wait and writes fail
            // until timerFired brings it back.
            phase_ = Phase::Down;
            gone_ = true;
        }
        // A write in progress stops. The writer sees gone_ and returns what was taken.
        tx_.clear();
        txTaken_ = 0;
        cv_.notify_all();
    }
    if (everUp_)
        startTimer(kRetryMs);
}

void NetTransport::dropConn()
{
    connecting_ = false;
    settling_ = false;
    Conn *c = conn_;
    conn_ = nullptr;
    if (!c)
        return;
    c->t = nullptr;
    // Still opening: its open callback finds it let go and closes or frees it.
    if (c->open)
        release(c);
}

void NetTransport::release(Conn *c)
{
    if (c->closing)
        return;
    c->closing = true;
    // If the close cannot start, no closeDone will come, so the Conn is freed directly.
    if (gensio_close(c->io, closeDone, c) != 0)
        bury(c);
}

void NetTransport::closeDone(gensio *, void *cb) { bury(static_cast<Conn *>(cb)); }

void NetTransport::bury(Conn *c)
{
    // The free is deferred, because this can run inside a callback of the same gensio.
    GensioLoop::instance().later([c] {
        gensio_free(c->io);
        delete c;
    });
}

void NetTransport::timerThunk(gensio_timer *, void *cb) { static_cast<NetTransport *>(cb)->timerFired(); }

int NetTransport::eventThunk(gensio *, void *user, int event, int err, unsigned char *buf, gensiods *buflen,
                             const char *const *)
{
    auto *c = static_cast<Conn *>(user);
    // A Conn still owned by a transport is handled there.
    if (c->t)
        return c->t->onEvent(c, event, err, buf, buflen);
    // Let go of: nothing more is taken from it.
    if (event == GENSIO_EVENT_READ) {
        gensio_set_read_callback_enable(c->io, false);
        return 0;
    }
    if (event == GENSIO_EVENT_WRITE_READY) {
        gensio_set_write_callback_enable(c->io, false);
        return 0;
    }
    // Any other event of a let-go Conn is refused.
    return GE_NOTSUP;
}

int NetTransport::onEvent(Conn *c, int event, int gerr, unsigned char *buf, gensiods *len)
{
    if (event == GENSIO_EVENT_WRITE_READY) {
        flushTx();
        return 0;
    }
    if (event != GENSIO_EVENT_READ)
        return GE_NOTSUP; // modem and line state reports: nothing here depends on them
    // A read event with an error means the connection is over. The remote close gets its own
    // wording.
    if (gerr) {
        lost(c, gerr == GE_REMCLOSE ? QStringLiteral("connection closed by the server") : gensioText(gerr), gerr);
        return 0;
    }
    bool full = false;
    {
        std::lock_guard<std::mutex> lk(m_);
        // Unread bytes never exceed kRxLimit. With 65000 unread and 1000 offered, 536 are taken,
        // the rest stays with gensio, and reading pauses.
        const qsizetype room = std::max<qsizetype>(0, kRxLimit - (rx_.size() - rxHead_));
        const auto take = std::min<gensiods>(static_cast<gensiods>(room), *len);
        rx_.append(reinterpret_cast<const char *>(buf), static_cast<qsizetype>(take));
        full = take < *len;
        *len = take;
        if (full)
            readPaused_ = true;
        if (take > 0)
            cv_.notify_all();
    }
    // gensio keeps what was not taken and offers it again once reading is enabled.
    if (full)
        gensio_set_read_callback_enable(c->io, false);
    return 0;
}

void NetTransport::flushTx()
{
    Conn *c = conn_;
    // A write posted while gone or connecting finds no open Conn and sends nothing.
    if (!c || !c->open)
        return;
    bool more = false;
    int failed = 0;
    {
        std::lock_guard<std::mutex> lk(m_);
        while (txTaken_ < static_cast<std::size_t>(tx_.size())) {
            gensiods count = 0;
            const int rv = gensio_write(c->io, &count, tx_.constData() + txTaken_, tx_.size() - txTaken_, nullptr);
            if (rv != 0) {
                failed = rv;
                break;
            }
            // gensio took nothing, so the socket is full. The write callback below resumes the
            // write when it is ready.
            if (count == 0)
                break;
            txTaken_ += count;
        }
        more = !failed && txTaken_ < static_cast<std::size_t>(tx_.size());
        // Wakes the writer to see the progress.
        cv_.notify_all();
    }
    if (failed) {
        lost(c, gensioText(failed), failed);
        return;
    }
    // With bytes left, WRITE_READY calls flushTx again. Otherwise the callback is switched off.
    gensio_set_write_callback_enable(c->io, more);
}

void NetTransport::sendSettings()
{
    Conn *c = conn_;
    LineSettings s;
    {
        std::lock_guard<std::mutex> lk(m_);
        s = settings_;
    }
    // Values are in Setting's order, so want[which] matches settingName(which).
    const unsigned want[SettingCount] = {static_cast<unsigned>(s.baud), static_cast<unsigned>(s.dataBits),
                                         gensioParity(s.parity), static_cast<unsigned>(s.stopBits)};
    int due = 0;
    QString error;
    // With no sergensio, none of the requests go out. answersDue_ becomes 0 with this error, so
    // apply() returns at once.
    if (!c || !c->open || !c->sio) {
        error = QStringLiteral("the server does not take RFC 2217 line settings");
    } else {
        for (int which = 0; which < SettingCount; ++which) {
            // The Answer is refilled per request and its address is the callback data.
            c->answers[which] = {c, which, want[which]};
            void *answer = &c->answers[which];
            int rv = 0;
            switch (which) {
            case Baud: rv = sergensio_baud(c->sio, want[which], settingDone, answer); break;
            case DataSize: rv = sergensio_datasize(c->sio, want[which], settingDone, answer); break;
            case Parity: rv = sergensio_parity(c->sio, want[which], settingDone, answer); break;
            default: rv = sergensio_stopbits(c->sio, want[which], settingDone, answer); break;
            }
            // Only requests gensio accepted will answer, so only they are counted.
            if (rv == 0)
                ++due;
            else if (error.isEmpty())
                error = QStringLiteral("%1: %2").arg(QLatin1String(settingName(which)), gensioText(rv));
        }
    }
    std::lock_guard<std::mutex> lk(m_);
    // Ends the -1 state apply() waits on.
    answersDue_ = due;
    if (!error.isEmpty())
        answerError_ = error;
    cv_.notify_all();
}

void NetTransport::settingDone(sergensio *, int err, unsigned val, void *cb)
{
    auto *answer = static_cast<Conn::Answer *>(cb);
    NetTransport *t = answer->conn->t;
    // An answer for a Conn that was let go or replaced is ignored.
    if (!t || answer->conn != t->conn_)
        return;
    std::lock_guard<std::mutex> lk(t->m_);
    // The guard keeps -1, or a count already at 0, from going lower.
    if (t->answersDue_ > 0)
        --t->answersDue_;
    if (t->answerError_.isEmpty()) {
        if (err)
            t->answerError_ = QStringLiteral("%1: %2").arg(QLatin1String(settingName(answer->which)),
                                                          err == ETIMEDOUT ? QStringLiteral("no answer")
                                                                           : gensioText(err));
        else if (val != answer->want)
            t->answerError_ = QStringLiteral("the server set %1 %2, not %3")
                                  .arg(QLatin1String(settingName(answer->which)))
                                  .arg(val)
                                  .arg(answer->want);
    }
    t->cv_.notify_all();
}

} // namespace plat
