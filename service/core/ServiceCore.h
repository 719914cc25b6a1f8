#pragma once
// The service tool without its window. It owns the service thread, numbers, frames and sends
// the commands, and turns what the thread hands over into what the window shows: the send and
// receive lines, the time since the last timed command, the last block, the block's progress.
// It says what changed by return values and signals and never touches a widget; the window
// reads its boxes, calls it and shows what it returns.
#include "BlockExport.h"
#include "thrd1.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <optional>

class ServiceCore : public QObject {
    Q_OBJECT
public:
    // Answers wake the pump (pumpReady); its timer only stands by in case one were missed,
    // so an idle window costs nothing.
    static constexpr int kPumpSafetyMs = 60000;
    // A block's progress text changes at most this often; its end shows at once.
    static constexpr int kProgressMs = 250;

    // thread: made by the caller (tests feed one from memory); null makes one on the port named
    // in "SRV.dat" of choiceFolder (the working folder when empty). The core owns it.
    explicit ServiceCore(TMyCOMServiceThread *thread = nullptr, const QString &choiceFolder = {},
                         QObject *parent = nullptr);
    ~ServiceCore() override;

    // Reads the port choice (which repairs "SRV.dat"), makes the thread unless one was given and
    // starts it one step above normal priority. Emits portChoiceUnusable first when "SRV.dat" can
    // be neither read nor written: everything then goes on with COM1.
    void Start();
    // Ends the thread and closes its port; also done on destruction.
    void Stop();

    TMyCOMServiceThread *thread() const { return thread_; }
    // CommPortStr, or "COMn disconnected" while the link is gone.
    QString StatusText() const;

    QTime TIME_SEND{0, 0};
    uint8_t BEEP_ON = 0;

    // One command: TIME_SEND when timed; the next number, used up also when sendBoxEmpty (the
    // command box is empty), which ends it there; else the frame with its checksum goes to the
    // thread. Returns the send list's line ("TxD: " + frame, or "Not sent (link busy): " + frame
    // when the thread's queue is full), empty when no frame was made. A text too long for the
    // send buffer raises plat::Error and sends nothing.
    QString SendServiceCommand(const QString &text, uint8_t address, bool timed, bool sendBoxEmpty);

    // What one tick of the answer pump and block step brings.
    struct Pump {
        QStringList sendLines;           // frames the thread could not write
        QStringList recLines;            // notices and the "RxD: " line, in stream order
        bool beep = false;               // BEEP is on and the answer carries "REC_ID"
        QString timeText;                // time since TIME_SEND, when an answer came
        bool newBlock = false;           // lastBlock() is a block just taken
        std::optional<QString> progress; // the block progress text, when it changes
    };
    // At most one answer and one block.
    Pump PumpStep();
    // Notices waiting apart from an answer or block (the device vanished or came back).
    QStringList TakeReceiveNotices();

    // The last block taken, every word.
    const QVector<qint16> &lastBlock() const { return lastBlock_; }
    int beepCount() const { return beepCount_; }

    // Where a save dialogue opens: the folder last chosen for a save while it exists, else the
    // user's home; never the working folder.
    QString SaveFolder() const;
    // name with "." + suffix added when it has no suffix.
    static QString WithSuffix(const QString &name, const QString &suffix);
    // The last block as the data file, name + ".txt" when it has no suffix; whole or not at all.
    void SaveData(const QString &name);
    // bytes as file, whole or not at all; its folder is where the next dialogue opens.
    void SaveFile(const QString &file, const QByteArray &bytes);
    // What the chart shows of the last block, in the format of the name's extension
    // (srv::saveBlockAs), name + ".txt" when it has no suffix; whole or not at all.
    void SaveBlockAs(const QString &name, const srv::BlockSaveOptions &options);

signals:
    // "SRV.dat" can be neither read nor written (said once, from Start()).
    void portChoiceUnusable();
    // The port could not be opened; detail is "COMn: reason". The thread goes on without it.
    void portNotOpened(const QString &detail);
    // The device vanished or came back: the status text and the notices changed.
    void linkChanged();
    // An answer, a block, a notice or a block's progress waits: time for PumpStep().
    void pumpReady();

private:
    std::optional<QString> progressStep();

    TMyCOMServiceThread *thread_;
    QString choiceFolder_;
    QVector<qint16> lastBlock_;
    int beepCount_ = 0;
    QString progressText_;
    QElapsedTimer progressShown_;
    QString saveFolder_;
};
