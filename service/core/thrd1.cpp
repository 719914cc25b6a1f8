#include "thrd1.h"

#include "PortChoice.h"

#include <QElapsedTimer>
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
    std::memset(SEND_COMMAND_BUF, 0xFF, sizeof SEND_COMMAND_BUF);
}

TMyCOMServiceThread::TMyCOMServiceThread(plat::ISerialIo *io, const QString &portName, QObject *parent)
    : TMyCOMServiceThread(QString(), parent)
{
    hPORT = io;
    commPortName_ = portName;
    commPortStr_ = portName + kLineDefinition;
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
    const bool gone = hPORT && hPORT->isGone();
    if (gone == linkGone())
        return;
    // What was cut by the hang-up is not finished by the bytes of the device that comes back.
    if (gone)
        abandon();
    std::lock_guard<std::mutex> lk(m_);
    linkGone_ = gone;
    rxNotices_.add(commPortName_ + (gone ? QStringLiteral(" disconnected") : QStringLiteral(" reconnected")));
    // Emitted under the lock that the window's handler takes first: the event Qt makes here is
    // then seen to exist before the window frees it, a hand-over a race checker cannot see in Qt.
    emit linkChanged();
}

void TMyCOMServiceThread::wake()
{
    // Under the lock, as linkChanged: PumpWoken() takes it first.
    std::lock_guard<std::mutex> lk(m_);
    if (wakeQueued_)
        return;
    wakeQueued_ = true;
    emit wakePump();
}

void TMyCOMServiceThread::PumpWoken()
{
    std::lock_guard<std::mutex> lk(m_);
    wakeQueued_ = false;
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
        // A read waiting for the board ends, so the frame leaves now.
        if (hPORT)
            hPORT->wake();
    }
    EventSendStrReady.set();
    return true;
}

int TMyCOMServiceThread::pendingCommands() const
{
    std::lock_guard<std::mutex> lk(m_);
    return static_cast<int>(sendQueue_.size());
}

void NoticeQueue::add(const QString &text)
{
    if (!entries_.empty() && entries_.back().text == text)
        ++entries_.back().times;
    else if (static_cast<int>(entries_.size()) < kLimit)
        entries_.push_back({text});
    else
        ++dropped_;
}

QStringList NoticeQueue::take()
{
    QStringList out;
    for (const Entry &e : entries_)
        out << (e.times == 1 ? e.text : QStringLiteral("%1 (%2 times)").arg(e.text).arg(e.times));
    if (dropped_ > 0)
        out << QStringLiteral("%1 more notices not shown").arg(dropped_);
    entries_.clear();
    dropped_ = 0;
    return out;
}

QStringList TMyCOMServiceThread::TakeReceiveNotices()
{
    std::lock_guard<std::mutex> lk(m_);
    return rxNotices_.take();
}

QStringList TMyCOMServiceThread::TakeSendNotices()
{
    std::lock_guard<std::mutex> lk(m_);
    return txNotices_.take();
}

bool TMyCOMServiceThread::TakeAnswer(QByteArray &answer, int waitMs, QStringList *notices)
{
    const bool ready = EventAnswerStrReady.wait(waitMs);
    if (notices)
        *notices += TakeReceiveNotices();
    if (!ready)
        return false;
    answer = QByteArray(reinterpret_cast<const char *>(REC_ANSWER_BUF), ANSWER_BUF_COUNT);
    EventAnswerStrReady.reset();
    EventAnswerStrFree.set();
    return true;
}

bool TMyCOMServiceThread::TakeBlock(QVector<qint16> &words, int waitMs, QStringList *notices)
{
    const bool ready = EventDATAReady.wait(waitMs);
    if (notices)
        *notices += TakeReceiveNotices();
    if (!ready)
        return false;
    const int n = REC_DATA_LENGHT;
    words.resize(n);
    if (n > 0)
        std::copy(REC_DATA_BUF.get(), REC_DATA_BUF.get() + n, words.begin());
    EventDATAReady.reset();
    EventDATAFree.set();
    return true;
}

QString TMyCOMServiceThread::PortFailure() const
{
    std::lock_guard<std::mutex> lk(m_);
    return portFailure_;
}

TServiceReceiver::Progress TMyCOMServiceThread::BlockProgress() const
{
    const uint64_t v = progress_.load(std::memory_order_relaxed);
    return {static_cast<int32_t>(v & 0xFFFFFFFFu), static_cast<int32_t>(v >> 32)};
}

void TMyCOMServiceThread::stop()
{
    requestInterruption();
    // Without a port the thread waits on this event, not on a read that cancel() ends.
    EventSendStrReady.set();
    // The port it reads, its own or one it was given (a run without a window): a quiet read
    // would otherwise hold the stop for up to kQuietWakeMs.
    plat::ISerialIo *port = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_);
        port = hPORT;
    }
    if (port)
        port->cancel();
    if (isRunning() || isFinished())
        wait();
    exit_.joined();
    if (port_)
        port_->close();
}

std::unique_ptr<plat::SerialPort> OpenServicePort(const QString &name, QString *error)
{
    plat::CommTimeouts t;
    t.ReadIntervalTimeout = 1;
    t.ReadTotalTimeoutMultiplier = 1;
    t.ReadTotalTimeoutConstant = 1;
    auto port = std::make_unique<plat::SerialPort>();
    if (!port->open(name, error))
        return nullptr;
    port->setTimeouts(t);
    port->setupComm(4096, 0);
    port->applyDefinition(name + kLineDefinition);
    return port;
}

void TMyCOMServiceThread::openPort()
{
    const QString name = ReadPortChoice(choiceFolder_);
    QString why;
    auto port = OpenServicePort(name, &why);
    const bool ok = port != nullptr;
    std::lock_guard<std::mutex> lk(m_);
    commPortName_ = name;
    commPortStr_ = name + kLineDefinition;
    portOpen_ = ok;
    if (ok) {
        TimeOuts = port->timeouts();
        port_ = std::move(port);
        hPORT = port_.get();
    } else {
        // The reason names the port already when no device stands behind the name.
        const QString prefix = name + QStringLiteral(": ");
        portFailure_ = why.startsWith(prefix) ? why : prefix + why;
        // Emitted under the lock that the handler takes first (PortFailure), as linkChanged.
        // The thread goes on at once: the box is the window's business.
        emit portNotOpened();
    }
}

void TMyCOMServiceThread::sendStep()
{
    EventSendStrReady.reset();
    // Frames posted while the thread was busy wait in order; none replaces another.
    bool failed = false;
    for (;;) {
        QByteArray frame;
        {
            std::lock_guard<std::mutex> lk(m_);
            if (sendQueue_.empty())
                break;
            frame = std::move(sendQueue_.front());
            sendQueue_.pop_front();
        }
        const int n = std::min<int>(frame.size(), static_cast<int>(sizeof SEND_COMMAND_BUF));
        std::memcpy(SEND_COMMAND_BUF, frame.constData(), static_cast<std::size_t>(n));
        const void *semi = std::memchr(SEND_COMMAND_BUF, ';', static_cast<std::size_t>(n));
        if (!semi)
            continue;
        const std::size_t k = static_cast<std::size_t>(static_cast<const uint8_t *>(semi) - SEND_COMMAND_BUF);
        const std::size_t written = hPORT ? hPORT->write(SEND_COMMAND_BUF, k + 1) : 0;
        std::memset(SEND_COMMAND_BUF, 0xFF, sizeof SEND_COMMAND_BUF);
        if (written != k + 1 && portOpen()) {
            std::lock_guard<std::mutex> lk(m_);
            txNotices_.add(QStringLiteral("Not sent (write failed): %1")
                               .arg(QString::fromLatin1(frame.mid(1, static_cast<int>(k)))));
            failed = true;
        }
    }
    if (failed)
        wake();
}

void TMyCOMServiceThread::run()
{
    const auto ending = exit_.scope();
    if (!hPORT)
        openPort();
    resetReceiver();
    // Reads take what the driver holds at once, else the first bytes that come: one call per
    // burst, and a quiet line costs one wake-up a minute. While a message waits for the window
    // they only take what is there, so the driver's buffer never fills.
    plat::CommTimeouts quiet = hPORT ? hPORT->timeouts() : plat::CommTimeouts{};
    quiet.ReadIntervalTimeout = plat::MAXDWORD;
    quiet.ReadTotalTimeoutMultiplier = plat::MAXDWORD;
    quiet.ReadTotalTimeoutConstant = kQuietWakeMs;
    plat::CommTimeouts block = quiet;
    block.ReadTotalTimeoutConstant = kBlockWakeMs;
    plat::CommTimeouts quick = quiet;
    quick.ReadTotalTimeoutMultiplier = 0;
    quick.ReadTotalTimeoutConstant = 0;
    const plat::CommTimeouts *applied = nullptr;
    auto use = [&](const plat::CommTimeouts &t) {
        if (applied != &t && hPORT) {
            hPORT->setTimeouts(t);
            TimeOuts = t;
        }
        applied = &t;
    };

    std::vector<uint8_t> chunk(10000);
    QElapsedTimer clock;
    clock.start();
    Progress shown;

    // Runs the byte rules over what the ring holds; true when the window has news.
    auto parseRing = [&] {
        bool news = false;
        for (;;) {
            const Result r = parse();
            if (r == Result::AnswerReady) {
                EventAnswerStrReady.set();
                news = true;
            } else if (r == Result::DataReady) {
                EventDATAReady.set();
                news = true;
            } else if (r == Result::BlockRefused) {
                std::lock_guard<std::mutex> lk(m_);
                rxNotices_.add(QStringLiteral("Data block of %1 words refused: more than %2 words")
                                   .arg(refusedWords())
                                   .arg(kDataBufWords));
                news = true;
                continue;
            }
            return news;
        }
    };

    while (!isInterruptionRequested()) {
        sendStep();
        if (REC_MODE == TextDone || REC_MODE == DataDone) {
            plat::Event &freed = REC_MODE == TextDone ? EventAnswerStrFree : EventDATAFree;
            if (freed.wait(kReadyWaitMs)) {
                freed.reset();
                release();
                // A message already in the ring goes to the window before a read that may wait.
                if (parseRing())
                    wake();
            }
        }
        const bool waiting = REC_MODE == TextDone || REC_MODE == DataDone;
        const bool inBlock = REC_MODE == Header || REC_MODE == Data || discarding();
        use(waiting ? quick : inBlock ? block : quiet);
        const std::size_t want = std::min(chunk.size(), ringFree());
        std::size_t got = 0;
        if (want > 0 && hPORT)
            got = hPORT->read(chunk.data(), want);
        else if (!waiting)
            EventSendStrReady.wait(static_cast<int>(kQuietWakeMs)); // no port: only commands to refuse
        ringFill(chunk.data(), got);
        bool news = parseRing();
        if (want > 0 && noteRead(got, clock.elapsed()) == Result::BlockCutOff) {
            std::lock_guard<std::mutex> lk(m_);
            rxNotices_.add(cutTotal() < 0 ? QStringLiteral("Data block cut off in its header")
                                          : QStringLiteral("Data block cut off after %1 of %2 words")
                                                .arg(cutWords())
                                                .arg(cutTotal()));
            news = true;
        }
        const Progress p = blockProgress();
        progress_.store(static_cast<uint64_t>(static_cast<uint32_t>(p.total)) << 32 | static_cast<uint32_t>(p.done),
                        std::memory_order_relaxed);
        if (p.done != shown.done || p.total != shown.total) {
            shown = p;
            news = true;
        }
        if (news)
            wake();
        // While gone, read() waits for the device and reopens it; here only the change is told.
        checkLink();
    }
    progress_.store(0, std::memory_order_relaxed);
}
