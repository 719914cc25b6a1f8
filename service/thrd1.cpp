/*
 * Runs the service port on its own thread and carries data both ways between it and the window.
 * Commands pass from PostCommand through the locked queue to sendStep, which writes each frame up
 * to and including its first ';'. Bytes pass from read through the ring to parse, which sets the
 * ready events; the thread goes back to Idle once the window sets the matching free event. The
 * mutex m_ guards the port names, the open and gone flags, the queue and both notice lists. It is
 * also held while the window takes notices, so a notice is always queued before the event it comes
 * ahead of.
 */
#include "thrd1.h"

#include "COM_PORT_SELECT.h"

#include <Handler.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {
const QString kLineDefinition = QStringLiteral(": baud=115200 parity=N data=8 stop=2");
}

TMyCOMServiceThread::TMyCOMServiceThread(const QString &choiceFolder, QObject *parent)
    : QThread(parent),
      EventSendStrReady(false, false, QStringLiteral("DATA_FOR_SEND_READY")),
      EventAnswerStrReady(true, false, QStringLiteral("ANSWER STRING READY")),
      EventDATAReady(true, false, QStringLiteral("DATA READY")),
      EventDATAFree(true, false, QStringLiteral("DATA FREE")),
      EventAnswerStrFree(true, false, QStringLiteral("ANSWER STRING FREE")),
      choiceFolder_(choiceFolder)
{
    // The buffer holds 0xFF between frames, so bytes left over from a longer frame never come
    // after the ';' of a shorter one.
    std::memset(SEND_COMMAND_BUF, 0xFF, sizeof SEND_COMMAND_BUF);
}

TMyCOMServiceThread::TMyCOMServiceThread(plat::ISerialIo *io, const QString &portName, QObject *parent)
    : TMyCOMServiceThread(QString(), parent)
{
    hPORT = io;
    commPortName_ = portName;
    commPortStr_ = portName + kLineDefinition;
    // With a given io the thread never opens a port itself, so a null io leaves it running without
    // one.
    portOpen_ = io != nullptr;
}

TMyCOMServiceThread::~TMyCOMServiceThread()
{
    stop();
}

QString TMyCOMServiceThread::CommPortStr() const
{
    std::lock_guard<std::mutex> lk(m_);
    return commPortStr_;
}

QString TMyCOMServiceThread::CommPortName() const
{
    std::lock_guard<std::mutex> lk(m_);
    return commPortName_;
}

bool TMyCOMServiceThread::portOpen() const
{
    std::lock_guard<std::mutex> lk(m_);
    return portOpen_;
}

bool TMyCOMServiceThread::linkGone() const
{
    std::lock_guard<std::mutex> lk(m_);
    return linkGone_;
}

QString TMyCOMServiceThread::StatusText() const
{
    std::lock_guard<std::mutex> lk(m_);
    return linkGone_ ? commPortName_ + QStringLiteral(" disconnected") : commPortStr_;
}

void TMyCOMServiceThread::checkLink()
{
    // The link check is made outside the lock; only the change is compared and stored under it, so
    // each disconnect and each reconnect queues a single notice.
    const bool gone = hPORT && hPORT->isGone();
    {
        std::lock_guard<std::mutex> lk(m_);
        if (gone == linkGone_)
            return;
        linkGone_ = gone;
        rxNotices_ << commPortName_ + (gone ? QStringLiteral(" disconnected") : QStringLiteral(" reconnected"));
    }
    // What was cut by the hang-up is not finished by the bytes of the device that comes back.
    if (gone && (REC_MODE == Text || REC_MODE == Header || REC_MODE == Data))
        release();
    // Emitted after the lock is released, so a handler that calls StatusText or TakeReceiveNotices
    // does not block on m_.
    emit linkChanged();
}

bool TMyCOMServiceThread::PostCommand(uint8_t address, const QByteArray &line)
{
    {
        std::lock_guard<std::mutex> lk(m_);
        if (static_cast<int>(sendQueue_.size()) >= kSendQueueLimit)
            return false;
        QByteArray frame;
        frame.reserve(line.size() + 1);
        frame += static_cast<char>(address);
        frame += line;
        sendQueue_.push_back(std::move(frame));
    }
    // Set outside the lock; sendStep drains the whole queue on one wake, however many frames were
    // posted.
    EventSendStrReady.set();
    return true;
}

int TMyCOMServiceThread::pendingCommands() const
{
    std::lock_guard<std::mutex> lk(m_);
    return static_cast<int>(sendQueue_.size());
}

QStringList TMyCOMServiceThread::TakeReceiveNotices()
{
    std::lock_guard<std::mutex> lk(m_);
    QStringList out;
    // The swap hands over every notice and empties the list in one locked step.
    out.swap(rxNotices_);
    return out;
}

QStringList TMyCOMServiceThread::TakeSendNotices()
{
    std::lock_guard<std::mutex> lk(m_);
    QStringList out;
    out.swap(txNotices_);
    return out;
}

void TMyCOMServiceThread::stop()
{
    requestInterruption();
    // Ends the wait loop in showPortError, so a box left open does not hold up the join.
    boxClosed_->set();
    plat::SerialPort *port = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_);
        // Only a port this object opened itself is cancelled; a given io is not.
        port = port_.get();
    }
    if (port)
        port->cancel();
    if (isRunning() || isFinished())
        wait();
    {
        std::lock_guard<std::mutex> lk(exitM_);
        (void)exited_;
    }
    if (port_)
        port_->close();
}

void TMyCOMServiceThread::showPortError()
{
    // The box belongs to the GUI thread; this thread waits until it is closed, but gives up
    // when asked to end so closing the program never hangs on it.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Reset before the call is queued, so a set left over from an earlier box or from stop() does
    // not end the wait at once.
    boxClosed_->reset();
    // The lambda keeps its own share of the event, so the box can still set it after this object
    // is gone.
    std::shared_ptr<plat::Event> closed = boxClosed_;
    QMetaObject::invokeMethod(
        app,
        [closed] {
            plat::guarded([] { plat::messageBox(nullptr, QStringLiteral("COM порт не открыт")); });
            closed->set();
        },
        Qt::QueuedConnection);
    // Polls every 50 ms so that a requested interruption ends the wait even while the box stays
    // open.
    while (!isInterruptionRequested() && !boxClosed_->wait(50)) {
    }
}

void TMyCOMServiceThread::openPort()
{
    const QString name = ReadPortChoice(choiceFolder_);
    TimeOuts = plat::CommTimeouts{};
    TimeOuts.ReadIntervalTimeout = 1;
    TimeOuts.ReadTotalTimeoutMultiplier = 1;
    TimeOuts.ReadTotalTimeoutConstant = 1;

    auto port = std::make_unique<plat::SerialPort>();
    // On failure the unopened port is dropped and hPORT stays null, so run() goes on with no port:
    // reads are skipped and it sleeps 1 ms a turn.
    const bool ok = port->open(name);
    {
        std::lock_guard<std::mutex> lk(m_);
        commPortName_ = name;
        commPortStr_ = name + kLineDefinition;
        portOpen_ = ok;
        if (ok) {
            port_ = std::move(port);
            hPORT = port_.get();
        }
    }
    if (!ok) {
        showPortError();
        return;
    }
    // Set after the lock is released; applyDefinition gets the name plus the line settings, such
    // as "COM3: baud=115200 parity=N data=8 stop=2".
    port_->setTimeouts(TimeOuts);
    port_->setupComm(4096, 0);
    port_->applyDefinition(CommPortStr());
}

void TMyCOMServiceThread::sendStep()
{
    // A 1 ms look for posted commands, so each turn of the loop costs at most this much when none
    // are waiting.
    if (!EventSendStrReady.wait(1))
        return;
    // Frames posted while the thread was busy wait in order; none replaces another.
    for (;;) {
        QByteArray frame;
        {
            std::lock_guard<std::mutex> lk(m_);
            if (sendQueue_.empty())
                break;
            frame = std::move(sendQueue_.front());
            sendQueue_.pop_front();
        }
        // For address 0x05 and "RD 1;", n is 6 and ';' is at index 5, so k is 5 and 6 bytes are
        // written. A frame with no ';' in its first 1024 bytes is dropped.
        const int n = std::min<int>(frame.size(), static_cast<int>(sizeof SEND_COMMAND_BUF));
        std::memcpy(SEND_COMMAND_BUF, frame.constData(), static_cast<std::size_t>(n));
        const void *semi = std::memchr(SEND_COMMAND_BUF, ';', static_cast<std::size_t>(n));
        if (!semi)
            continue;
        const std::size_t k = static_cast<std::size_t>(static_cast<const uint8_t *>(semi) - SEND_COMMAND_BUF);
        const std::size_t written = hPORT ? hPORT->write(SEND_COMMAND_BUF, k + 1) : 0;
        std::memset(SEND_COMMAND_BUF, 0xFF, sizeof SEND_COMMAND_BUF);
        // A write failure is noted only while the port counts as open. The notice shows the frame
        // without its address byte, as "RD 1;".
        if (written != k + 1 && portOpen()) {
            std::lock_guard<std::mutex> lk(m_);
            txNotices_ << QStringLiteral("Not sent (write failed): %1")
                              .arg(QString::fromLatin1(frame.mid(1, static_cast<int>(k))));
        }
    }
}

void TMyCOMServiceThread::run()
{
    if (!hPORT)
        openPort();
    resetReceiver();
    std::vector<uint8_t> chunk(10000);

    while (!isInterruptionRequested()) {
        sendStep();
        // Each free event goes back to Idle, which lets parse() go on to the next message that is
        // waiting in the ring.
        if (EventAnswerStrFree.wait(1)) {
            EventAnswerStrFree.reset();
            release();
        }
        if (EventDATAFree.wait(1)) {
            EventDATAFree.reset();
            release();
        }
        // Large reads only while a data block comes in; otherwise each read asks for at most 50
        // bytes. Both are capped by the ring's free space, and a full ring sleeps 1 ms instead.
        std::size_t want = REC_MODE == Data ? 10000 : 50;
        want = std::min(want, ringFree());
        std::size_t got = 0;
        if (want > 0 && hPORT)
            got = hPORT->read(chunk.data(), want);
        else
            msleep(1);
        ringFill(chunk.data(), got);

        for (;;) {
            const Result r = parse();
            if (r == Result::AnswerReady) {
                EventAnswerStrReady.set();
            } else if (r == Result::DataReady) {
                EventDATAReady.set();
            } else if (r == Result::BlockRefused) {
                std::lock_guard<std::mutex> lk(m_);
                rxNotices_ << QStringLiteral("Data block of %1 words refused: more than %2 words")
                                  .arg(refusedWords())
                                  .arg(kDataBufWords);
                // After a refusal, parsing goes on at once so the skip and any message behind it
                // are handled in this same turn.
                continue;
            }
            break;
        }
        // While gone, read() waits for the device and reopens it; here only the change is told.
        checkLink();
    }
    std::lock_guard<std::mutex> lk(exitM_);
    exited_ = true;
}
