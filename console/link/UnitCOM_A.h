#pragma once
// The console's receive thread: reads the port, cuts answers out of the byte stream and
// hands them to the GUI one at a time through two events.
#include "AnswerFraming.h"
#include "Event.h"
#include "SerialPort.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

class TCOM_A : public QThread {
    Q_OBJECT
public:
    TCOM_A(plat::ISerialIo *xPort, const QString &PORT, QThread::Priority xPriority = QThread::NormalPriority);
    ~TCOM_A() override;

    // Stops the body and joins it; the port stays open (its owner closes it).
    void stop();

    // The pump's side of the hand-over: waits up to waitMs for an answer, copies it into
    // answer, resets the ready event and frees the buffer for the next one. False when none came.
    bool TakeAnswer(QByteArray &answer, int waitMs);

    std::unique_ptr<plat::Event> EventAnswerStrReady;
    std::unique_ptr<plat::Event> EventAnswerStrFree;
    QString CommPort;
    plat::ISerialIo *hPORT = nullptr;
    plat::CommTimeouts TimeOuts;
    uint8_t REC_ANSWER_BUF[rx::kAnswerBufSize] = {};
    int ANSWER_BUF_COUNT = 0;
    std::atomic<int> REC_MODE{0};

    // Bytes dropped because the ring was full; the pump takes and reports them.
    std::atomic<quint64> LOST_BYTES{0};
    // Times the device vanished or came back: odd while it is gone. The pump shows each
    // change once; LINK_SHOWN is its own count (GUI thread only).
    std::atomic<int> LINK_CHANGES{0};
    int LINK_SHOWN = 0;
    bool linkGone() const { return LINK_CHANGES % 2 != 0; }

    // The pump's side of a wake-up: from here on the thread may emit the next one.
    void wakeTaken();
    // A quiet line wakes the thread this seldom: bytes, a hang-up and stop() wake it at once,
    // and each wake-up of an idle program costs (about half a millisecond of CPU here).
    static constexpr uint32_t kQuietWakeMs = 60000;
    // While an answer waits for the pump, the thread waits this long for its release before
    // it drains the driver's buffer into the ring (a pty holds 4 KB, 0.4 s at the line rate).
    static constexpr int kReadyWaitMs = 50;
    // Bytes taken from the driver in one read at most.
    static constexpr std::size_t kReadChunk = 4096;
    // After a read that emptied the driver, the line's next bytes gather this long before the
    // thread reads again, as in a UART's FIFO or a USB adapter's latency timer: at the line
    // rate the thread then wakes a few hundred times a second, not once per millisecond, for
    // at most this much more latency. A backlog (bytes waiting in the driver, answers waiting
    // in the ring) goes on at once.
    static constexpr unsigned long kGatherUs = 3000;
    // Reads followed by a gather (statistics; tests see a backlog read without one).
    std::atomic<quint64> GATHERS{0};

signals:
    // An answer is ready, bytes were lost or the device vanished or came back: the pump has
    // something to show. Queued to the pump's thread.
    void wakePump();

protected:
    void run() override;

private:
    void wake();

    // Set from wakePump() until the pump takes it; the thread emits no second wake-up meanwhile.
    // Emitted and taken under one lock, so the race checker sees the event Qt makes here
    // handed over (Qt's own locks are invisible to it).
    std::mutex wakeM_;
    bool wakeQueued_ = false;

    std::unique_ptr<rx::ByteRing> ring_;
    plat::ExitMark exit_;
};
