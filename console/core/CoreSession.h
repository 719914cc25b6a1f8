#pragma once
// What a headless run or a script does with a console core: sends through the core's send
// operation, waits for answers (every answer the core's pump takes is queued from the
// session's start), sleeps, and runs the antenna test to its limit with its figures. One
// waiting operation at a time; each ends by calling its callback from the event loop, never
// from inside the call that started it nor from inside the core's pump.
#include "AntennaFigures.h"
#include "TagStats.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include <deque>
#include <functional>

class ConsoleCore;
class QTimer;

namespace headless {

class CoreSession : public QObject {
    Q_OBJECT
public:
    // Answers kept for expect(); older ones are dropped beyond this.
    static constexpr int kMaxQueued = 100000;
    // How long the reader has to confirm a stop the session sends after a time-out.
    static constexpr int kStopGraceMs = 1000;

    explicit CoreSession(ConsoleCore *core, QObject *parent = nullptr);
    ~CoreSession() override;

    ConsoleCore *core() const { return core_; }
    // Milliseconds since the session began.
    qint64 elapsedMs() const { return clock_.elapsed(); }
    bool busy() const { return op_ != Op::None; }

    // One numbered line through the core's send operation; raises its error.
    void send(const QString &text, const QString &address);

    using ExpectDone = std::function<void(bool matched, const QByteArray &answer, const QStringList &captures)>;
    // The first queued or coming answer that matches re; it and those before it leave the
    // queue. matched is false after timeoutMs without one (the queue then stays as it was).
    void expect(const QRegularExpression &re, int timeoutMs, ExpectDone done);
    void sleep(int ms, std::function<void()> done);
    // Until no answer came for silenceMs, or limitMs passed.
    void quiet(int silenceMs, int limitMs, std::function<void()> done);
    // The antenna test as its tab runs it: counting from startCommand to the cycle limit, the
    // stop handshake, the figures. timeoutMs of silence from the reader (or a stop it does not
    // confirm within that time) ends it with the stop handshake and a failure.
    void antennaTest(int cycles, const QString &startCommand, int timeoutMs,
                     std::function<void(const AntennaFigures &)> done);
    // Drops the waiting operation without calling it back (an antenna test sends its stop).
    void cancel();

signals:
    // Every answer as the pump took it, with the time since the session began.
    void answer(const QByteArray &answer, qint64 ms);

private:
    enum class Op { None, Expect, Sleep, Quiet, Antenna };
    void take(const QByteArray &answer, bool listed);
    bool tryMatch();
    void timedOut();
    void finishAntenna(const QString &failure);
    // Calls f from the event loop, unless the session is gone by then.
    void later(std::function<void()> f);
    void clearOp();

    ConsoleCore *core_;
    QElapsedTimer clock_;
    std::deque<QByteArray> queue_;
    QTimer *timer_; // the waiting operation's time-out

    Op op_ = Op::None;
    QRegularExpression re_;
    ExpectDone expectDone_;
    std::function<void()> plainDone_;
    int silenceMs_ = 0;
    qint64 quietUntil_ = 0; // Quiet: the limit

    // Antenna test
    std::function<void(const AntennaFigures &)> antennaDone_;
    tags::TagStats stats_;
    qint64 antennaStart_ = 0;
    int antennaTimeoutMs_ = 0;
    bool stopping_ = false;
    QString antennaFailure_;
    QList<QMetaObject::Connection> antennaLinks_;
};

} // namespace headless
