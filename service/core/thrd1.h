#pragma once
// The service thread: owns the port, writes command frames, and hands text answers and
// data blocks over one at a time through its five events. It never waits on a window.
#include "ServiceReceiver.h"

#include <Event.h>
#include <SerialPort.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

// Notices waiting for the window. Until its pump runs they pile up, so a notice equal to the
// one before it only counts, and distinct ones beyond a limit are only counted too.
class NoticeQueue {
public:
    static constexpr int kLimit = 256;
    void add(const QString &text);
    // Every waiting notice in order; one seen n > 1 times in a row ends in " (n times)".
    QStringList take();

private:
    struct Entry {
        QString text;
        quint64 times = 1;
    };
    std::deque<Entry> entries_;
    quint64 dropped_ = 0;
};

// name opened with the service line settings and the thread's read time-outs, for the thread
// to run on; null with *error set when it cannot be opened.
std::unique_ptr<plat::SerialPort> OpenServicePort(const QString &name, QString *error);

class TMyCOMServiceThread : public QThread, public TServiceReceiver {
    Q_OBJECT
public:
    // Frames waiting for the thread; more are refused and the window says so.
    static constexpr int kSendQueueLimit = 64;
    // A quiet line wakes the thread this seldom (bytes, a command, a hang-up and stop() wake
    // it at once); while a block comes, often, so a board that stops mid-block is noticed
    // soon after the cut-off time.
    static constexpr uint32_t kQuietWakeMs = 60000;
    static constexpr uint32_t kBlockWakeMs = 100;
    // How long the thread waits for the window to take an answer or block before it reads on.
    static constexpr int kReadyWaitMs = 50;

    // Opens the port named in "SRV.dat" of choiceFolder (the working folder when empty).
    explicit TMyCOMServiceThread(const QString &choiceFolder = {}, QObject *parent = nullptr);
    // Runs on io instead of a port it opens itself (tests feed it from memory).
    TMyCOMServiceThread(plat::ISerialIo *io, const QString &portName, QObject *parent = nullptr);
    ~TMyCOMServiceThread() override;

    plat::Event EventSendStrReady;
    plat::Event EventAnswerStrReady;
    plat::Event EventDATAReady;
    plat::Event EventDATAFree;
    plat::Event EventAnswerStrFree;

    // Only the window reads and advances it.
    int32_t NUM_COMMAND = 0;

    QString CommPortStr() const;
    QString CommPortName() const;
    bool portOpen() const;
    // The device vanished and has not come back yet.
    bool linkGone() const;
    // What the status label shows: CommPortStr, or "COMn disconnected" while the link is gone.
    QString StatusText() const;

    // Queues address byte + command line for the thread and sets EventSendStrReady.
    // False when the queue is full: the frame is not sent.
    bool PostCommand(uint8_t address, const QByteArray &line);
    int pendingCommands() const;
    // Lines the window shows: refused blocks (receive side) and frames not written (send side).
    QStringList TakeReceiveNotices();
    QStringList TakeSendNotices();
    // The taking side of the hand-over: waits up to waitMs for a text answer (a data block),
    // copies it and releases the thread ("ANSWER STRING READY" reset, "ANSWER STRING FREE"
    // set; "DATA READY", "DATA FREE"). False when none was ready. notices, when given, gets
    // the receive notices, taken after the look and before the release: a notice is added
    // before the thread signals what follows it, so they come in stream order.
    bool TakeAnswer(QByteArray &answer, int waitMs = 0, QStringList *notices = nullptr);
    bool TakeBlock(QVector<qint16> &words, int waitMs = 0, QStringList *notices = nullptr);
    // The block being received, as the thread last saw it: safe from any thread, no lock.
    Progress BlockProgress() const;

    // Why the port could not be opened, as "COMn: reason"; empty while it could.
    QString PortFailure() const;

    // Ends the loop, wakes a read in progress, joins the thread and closes the port.
    void stop();
    // The window's pump has run for the last wakePump(): the next news emits it again.
    void PumpWoken();

signals:
    // An answer, a block, a notice or a block's progress waits for the window. Not emitted
    // again until PumpWoken(), so a busy window gets one queued call, not one per message.
    void wakePump();
    // The device vanished or came back; the notice is among the receive notices.
    void linkChanged();
    // The port could not be opened (PortFailure() says why); the thread goes on without it.
    void portNotOpened();

protected:
    void run() override;

private:
    void openPort();
    void sendStep();
    // Notes a vanished or returned device once per change.
    void checkLink();
    void wake();

    QString choiceFolder_;
    plat::ISerialIo *hPORT = nullptr;
    std::unique_ptr<plat::SerialPort> port_;
    plat::CommTimeouts TimeOuts;
    uint8_t SEND_COMMAND_BUF[1024];

    mutable std::mutex m_;
    QString commPortName_;
    QString commPortStr_;
    bool portOpen_ = false;
    bool linkGone_ = false;
    QString portFailure_;
    std::deque<QByteArray> sendQueue_;
    NoticeQueue rxNotices_;
    NoticeQueue txNotices_;
    bool wakeQueued_ = false;
    std::atomic<uint64_t> progress_{0}; // total << 32 | done
    plat::ExitMark exit_;
};
