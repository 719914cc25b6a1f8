#include "UnitCOM_A.h"

#include <vector>

TCOM_A::TCOM_A(plat::ISerialIo *xPort, const QString &PORT, QThread::Priority xPriority)
    : CommPort(PORT), hPORT(xPort), ring_(std::make_unique<rx::ByteRing>())
{
    // Created here so they exist before the pump first waits on them.
    EventAnswerStrReady = std::make_unique<plat::Event>(true, false, QStringLiteral("ANSWER STRING READY") + CommPort);
    EventAnswerStrFree = std::make_unique<plat::Event>(true, false, QStringLiteral("ANSWER STRING FREE") + CommPort);
    setObjectName(QStringLiteral("TCOM_A ") + CommPort);
    start(xPriority);
}

TCOM_A::~TCOM_A() { stop(); }

bool TCOM_A::TakeAnswer(QByteArray &answer, int waitMs)
{
    if (!EventAnswerStrReady->wait(waitMs))
        return false;
    answer = QByteArray(reinterpret_cast<const char *>(REC_ANSWER_BUF), ANSWER_BUF_COUNT);
    EventAnswerStrReady->reset();
    EventAnswerStrFree->set();
    return true;
}

void TCOM_A::stop()
{
    requestInterruption();
    if (hPORT)
        hPORT->cancel();
    wait();
    exit_.joined();
}

void TCOM_A::wake()
{
    // One queued wake-up at a time: the pump takes everything ready when it runs.
    std::lock_guard<std::mutex> lk(wakeM_);
    if (!wakeQueued_) {
        wakeQueued_ = true;
        emit wakePump();
    }
}

void TCOM_A::wakeTaken()
{
    std::lock_guard<std::mutex> lk(wakeM_);
    wakeQueued_ = false;
}

void TCOM_A::run()
{
    const auto ending = exit_.scope();
    // The write members stay as the port object set them, so a write never waits unbounded.
    // Reads take what the driver holds at once, else block until the first bytes come, waking
    // once a minute on a quiet line.
    TimeOuts = hPORT ? hPORT->timeouts() : plat::CommTimeouts{};
    TimeOuts.ReadIntervalTimeout = plat::MAXDWORD;
    TimeOuts.ReadTotalTimeoutMultiplier = plat::MAXDWORD;
    TimeOuts.ReadTotalTimeoutConstant = kQuietWakeMs;
    ANSWER_BUF_COUNT = 0;
    REC_MODE = rx::Hunting;
    if (hPORT)
        hPORT->setTimeouts(TimeOuts);

    // While an answer waits for the pump, the port is read without blocking, so the driver's
    // buffer never fills and the next answer follows the pump's release at once.
    plat::CommTimeouts quick = TimeOuts;
    quick.ReadIntervalTimeout = plat::MAXDWORD;
    quick.ReadTotalTimeoutMultiplier = 0;
    quick.ReadTotalTimeoutConstant = 0;
    bool quickMode = false;

    std::vector<uint8_t> chunk(kReadChunk);
    int mode = REC_MODE;
    auto parse = [&] {
        while (!ring_->empty() && mode != rx::Ready) {
            if (rx::frameByte(ring_->pop(), REC_ANSWER_BUF, ANSWER_BUF_COUNT, mode)) {
                REC_MODE = mode;
                EventAnswerStrReady->set();
                wake();
            }
        }
        REC_MODE = mode;
    };
    while (!isInterruptionRequested()) {
        // A pump that has not released the answer within the wait is slow: the driver is then
        // drained into the ring, so its own smaller buffer never overflows unseen.
        bool slowPump = false;
        if (mode == rx::Ready) {
            if (EventAnswerStrFree->wait(kReadyWaitMs)) {
                EventAnswerStrFree->reset();
                mode = rx::Hunting;
                // An answer already queued goes to the pump before the next read.
                parse();
            } else {
                slowPump = true;
            }
        }
        const bool waiting = mode == rx::Ready;
        if (hPORT && waiting != quickMode) {
            quickMode = waiting;
            hPORT->setTimeouts(quickMode ? quick : TimeOuts);
        }
        std::size_t n = hPORT ? hPORT->read(chunk.data(), chunk.size()) : 0;
        std::size_t got = 0;
        while (n > 0) {
            got += n;
            if (const std::size_t lost = ring_->push(chunk.data(), n)) {
                LOST_BYTES += lost;
                wake();
            }
            n = slowPump && !isInterruptionRequested() ? hPORT->read(chunk.data(), chunk.size()) : 0;
        }
        parse();
        // No pause while behind: bytes waiting in the driver, or more left in the ring than this
        // read brought (answers held up by a slow pump go out one per release, not one per pause).
        if (got > 0 && ring_->used() <= got && !isInterruptionRequested() && hPORT->bytesWaiting() == 0) {
            ++GATHERS;
            QThread::usleep(kGatherUs);
        }
        // The port reopens itself inside read() while gone; here only the change is noted.
        if (hPORT && hPORT->isGone() != linkGone()) {
            if (mode == rx::Collecting)
                mode = rx::Hunting; // a frame cut by the hang-up is not finished by the next device
            REC_MODE = mode;
            ++LINK_CHANGES;
            wake();
        }
        if (!hPORT)
            QThread::msleep(1);
    }
}
