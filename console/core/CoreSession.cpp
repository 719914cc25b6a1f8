/*
 * Drives one console core for a headless run or a script, with one operation active at a time:
 * Expect, Sleep, Quiet or Antenna. Every answer the core reports arrives through take, which
 * queues it, emits it with its time, and feeds the active operation. All operations share a single
 * one-shot timer, whose timeout goes to timedOut. Each public operation starts with clearOp, so a
 * new call silently drops any earlier operation without calling it back. Finished operations move
 * their callback out, clear state, and then invoke the callback through later.
 */
#include "CoreSession.h"

#include "ConsoleCore.h"

#include <QTimer>

namespace headless {

CoreSession::CoreSession(ConsoleCore *core, QObject *parent) : QObject(parent), core_(core)
{
    setObjectName(QStringLiteral("CoreSession"));
    clock_.start();
    // This one timer belongs to whichever operation is active; clearOp stops it.
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("TimerSESSION"));
    timer_->setSingleShot(true);
    // A time-out never ends early (a coarse timer may fire 5 % before its time).
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CoreSession::timedOut);
    connect(core_, &ConsoleCore::answerTaken, this, &CoreSession::take);
}

CoreSession::~CoreSession() { cancel(); }

void CoreSession::later(std::function<void()> f)
{
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void CoreSession::clearOp()
{
    op_ = Op::None;
    timer_->stop();
    expectDone_ = nullptr;
    plainDone_ = nullptr;
    antennaDone_ = nullptr;
    for (const auto &c : antennaLinks_)
        disconnect(c);
    antennaLinks_.clear();
}

void CoreSession::send(const QString &text, const QString &address) { core_->SendStringLine(address, text); }

void CoreSession::take(const QByteArray &answer, bool listed)
{
    // The queue keeps at most kMaxQueued answers, dropping the oldest first, whatever operation is
    // running.
    queue_.push_back(answer);
    if (queue_.size() > static_cast<size_t>(kMaxQueued))
        queue_.pop_front();
    emit this->answer(answer, elapsedMs());
    switch (op_) {
    case Op::Expect:
        tryMatch();
        break;
    case Op::Quiet:
        // Waits for the shorter of the silence time and what is left of the limit. With silenceMs
        // 500 and 200 ms left, it waits 200; once the limit has passed, it waits 0 and fires at
        // once.
        timer_->start(static_cast<int>(std::max<qint64>(0, std::min<qint64>(silenceMs_, quietUntil_ - elapsedMs()))));
        break;
    case Op::Antenna:
        if (listed)
            stats_.takeAnswer(QByteArrayView(answer), elapsedMs() - antennaStart_);
        // Silence counts while the test runs; a stop has its own fixed time.
        if (!stopping_)
            timer_->start(antennaTimeoutMs_);
        break;
    default:
        break;
    }
}

bool CoreSession::tryMatch()
{
    // Scans from the oldest answer. With queue [A, B, C] and B matching, A and B are removed and C
    // stays for the next expect.
    for (size_t i = 0; i < queue_.size(); ++i) {
        const QString text = QString::fromLatin1(queue_[i]);
        const QRegularExpressionMatch m = re_.match(text);
        if (!m.hasMatch())
            continue;
        const QByteArray hit = queue_[i];
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        QStringList captures = m.capturedTexts();
        // Drops capture 0, the whole match, leaving only the groups.
        captures.removeFirst();
        // The callback is moved out before clearOp, because clearOp clears expectDone_.
        ExpectDone done = std::move(expectDone_);
        clearOp();
        later([done, hit, captures] { done(true, hit, captures); });
        return true;
    }
    return false;
}

void CoreSession::expect(const QRegularExpression &re, int timeoutMs, ExpectDone done)
{
    clearOp();
    op_ = Op::Expect;
    re_ = re;
    expectDone_ = std::move(done);
    // An answer already in the queue completes the call at once, so the timer is never started;
    // the callback still comes later from the event loop.
    if (tryMatch())
        return;
    // A negative timeout is clamped to 0, so the time-out fires on the next pass of the loop.
    timer_->start(std::max(0, timeoutMs));
}

void CoreSession::sleep(int ms, std::function<void()> done)
{
    clearOp();
    op_ = Op::Sleep;
    plainDone_ = std::move(done);
    timer_->start(std::max(0, ms));
}

void CoreSession::quiet(int silenceMs, int limitMs, std::function<void()> done)
{
    clearOp();
    op_ = Op::Quiet;
    plainDone_ = std::move(done);
    silenceMs_ = std::max(0, silenceMs);
    quietUntil_ = elapsedMs() + std::max(0, limitMs);
    timer_->start(std::min(silenceMs_, std::max(0, limitMs)));
}

void CoreSession::antennaTest(int cycles, const QString &startCommand, int timeoutMs,
                              std::function<void(const AntennaFigures &)> done)
{
    clearOp();
    op_ = Op::Antenna;
    antennaDone_ = std::move(done);
    stats_.reset();
    antennaStart_ = elapsedMs();
    antennaTimeoutMs_ = std::max(1, timeoutMs);
    stopping_ = false;
    antennaFailure_.clear();
    // The connections are kept in antennaLinks_ so that clearOp removes them when the test ends or
    // another operation begins. Reaching the limit switches to the stop phase, and the timer then
    // measures how long the confirmation takes.
    antennaLinks_ << connect(core_, &ConsoleCore::antTestLimitReached, this, [this] {
        stopping_ = true;
        timer_->start(antennaTimeoutMs_);
    });
    // A confirmed stop completes the test with whatever failure has been recorded so far; this is
    // empty on a clean run.
    antennaLinks_ << connect(core_, &ConsoleCore::stopFinished, this, [this] { finishAntenna(antennaFailure_); });
    // The timer is armed before AntTestStart, so silence from the very first command already
    // counts.
    timer_->start(antennaTimeoutMs_);
    try {
        core_->AntTestStart(cycles, startCommand);
    } catch (...) {
        // A failing start leaves no active operation and no connections behind; the done callback
        // is never called.
        clearOp();
        throw;
    }
}

void CoreSession::finishAntenna(const QString &failure)
{
    // The figures are taken before clearOp, while stats_ and antennaStart_ still describe this
    // test.
    AntennaFigures f = antennaFigures(stats_, core_->INV_COUNT, core_->TAG_COUNT, elapsedMs() - antennaStart_);
    f.failure = failure;
    auto done = std::move(antennaDone_);
    clearOp();
    later([done, f] { done(f); });
}

void CoreSession::timedOut()
{
    switch (op_) {
    case Op::Expect: {
        ExpectDone done = std::move(expectDone_);
        clearOp();
        later([done] { done(false, {}, {}); });
        break;
    }
    case Op::Sleep:
    case Op::Quiet: {
        auto done = std::move(plainDone_);
        clearOp();
        later([done] { done(); });
        break;
    }
    case Op::Antenna:
        // The antenna time-out has two stages. On the first, the failure is recorded; if the test
        // was still counting, a stop is sent, and any exception from it is appended to the
        // failure. The timer then gives kStopGraceMs for confirmation. On the second, the failure
        // is already set, so a reset follows and the test ends.
        if (antennaFailure_.isEmpty()) {
            // Silence while counting, or a stop not confirmed: the handshake, and a short
            // while for the confirmation.
            antennaFailure_ = stopping_ ? QStringLiteral("the reader did not confirm the stop (STOP_INVENTORY)")
                                        : QStringLiteral("the reader stopped answering");
            if (!stopping_) {
                stopping_ = true;
                try {
                    core_->StopSequence();
                } catch (const std::exception &e) {
                    antennaFailure_ += QStringLiteral("; ") + QString::fromStdString(e.what());
                }
            }
            timer_->start(kStopGraceMs);
            return;
        }
        // Given up: the handshake ends here.
        core_->StartReset();
        finishAntenna(antennaFailure_);
        break;
    case Op::None:
        break;
    }
}

void CoreSession::cancel()
{
    const bool antenna = op_ == Op::Antenna;
    clearOp();
    // A stop is sent only for an antenna test, and only when core_->STOP_PENDING is not 1.
    // Exceptions are swallowed because cancel also runs from the destructor.
    if (antenna && core_->STOP_PENDING != 1) {
        try {
            core_->StopSequence();
        } catch (...) {
            // Cancelled: nobody is left to tell.
        }
    }
}

} // namespace headless
