#include "UnitCOM_A.h"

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

void TCOM_A::run()
{
    const auto ending = exit_.scope();
    // The write members stay as the port object set them, so a write never waits unbounded.
    TimeOuts = hPORT ? hPORT->timeouts() : plat::CommTimeouts{};
    TimeOuts.ReadIntervalTimeout = 1;
    TimeOuts.ReadTotalTimeoutMultiplier = 1;
    TimeOuts.ReadTotalTimeoutConstant = 1;
    ANSWER_BUF_COUNT = 0;
    REC_MODE = rx::Hunting;
    if (hPORT)
        hPORT->setTimeouts(TimeOuts);

    // While an answer waits for the pump, poll the port without blocking: a long read would
    // hide the pump's release, and the next answer could not follow at once.
    plat::CommTimeouts quick = TimeOuts;
    quick.ReadIntervalTimeout = plat::MAXDWORD;
    quick.ReadTotalTimeoutMultiplier = 0;
    quick.ReadTotalTimeoutConstant = 0;
    bool quickMode = false;

    uint8_t chunk[100];
    int mode = REC_MODE;
    auto parse = [&] {
        while (!ring_->empty() && mode != rx::Ready) {
            if (rx::frameByte(ring_->pop(), REC_ANSWER_BUF, ANSWER_BUF_COUNT, mode)) {
                REC_MODE = mode;
                EventAnswerStrReady->set();
            }
        }
        REC_MODE = mode;
    };
    while (!isInterruptionRequested()) {
        if (EventAnswerStrFree->wait(1)) {
            EventAnswerStrFree->reset();
            mode = rx::Hunting;
            // An answer already queued goes to the pump before the next read.
            parse();
        }
        const bool waiting = mode == rx::Ready;
        if (hPORT && waiting != quickMode) {
            quickMode = waiting;
            hPORT->setTimeouts(quickMode ? quick : TimeOuts);
        }
        const std::size_t n = hPORT ? hPORT->read(chunk, sizeof chunk) : 0;
        if (n > 0) {
            const std::size_t lost = ring_->push(chunk, n);
            if (lost)
                LOST_BYTES += lost;
        }
        parse();
        // The port reopens itself inside read() while gone; here only the change is noted.
        if (hPORT && hPORT->isGone() != linkGone()) {
            if (mode == rx::Collecting)
                mode = rx::Hunting; // a frame cut by the hang-up is not finished by the next device
            REC_MODE = mode;
            ++LINK_CHANGES;
        }
        if (!hPORT)
            QThread::msleep(1);
    }
}
