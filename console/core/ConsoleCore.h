#pragma once
// The console without its window: the link to the reader, the detection walk, the send
// operation, the answer pump and its three handlers with their counters, the stop handshake,
// and the lists as line stores. It reports through its stores, its signals and return values;
// a window, a headless run or a script shows it.
#include "AnswerItems.h"
#include "LineList.h"
#include "TagStats.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>

class QTimer;
class Tmy_COM;

// What the walk of COM1..COM20 found.
struct DetectResult {
    bool found = false;
    QString port;       // "COM3"
    QString model;      // "VRX900-15"
    QString definition; // "COM3: baud=115200 parity=N data=8 stop=2"
    QString foundLine;  // "VRX900-15 found COM3: baud=115200 parity=N data=8 stop=2"
    rx::ReaderPage page = rx::ReaderPage::P900;
    std::exception_ptr error; // what stopped the walk, if anything
};

class ConsoleCore : public QObject {
    Q_OBJECT
public:
    explicit ConsoleCore(QObject *parent = nullptr);
    ~ConsoleCore() override;

    // Longest time one pump step spends taking answers before it yields.
    static constexpr int kPumpBudgetMs = 5;

    // ---- Lists ----
    plat::LineList *UTIL_SEND;
    plat::LineList *UTIL_REC;
    plat::LineList *TERMINAL;
    plat::LineList *ANT_TEST_TAGS; // distinct
    plat::LineList *ANT_TEST_info;
    plat::LineList *LOG_ALL;
    plat::LineList *LOG_STR;
    plat::LineList *LOG_STR_FILTR; // distinct
    plat::LineList *SAW2011_Info;
    plat::LineList *KAMAZ;

    // ---- Monitoring state ----
    int STOP_PENDING = 0;
    int ANT_TEST_ON = 0;
    int INV_COUNT = 0;
    int TAG_COUNT = 0;
    int INV_LIMIT = 0;
    int LOG_INV_COUNT = 0;
    int SAW2011_TICK = 0;
    int SAW2011_PERIOD = 0;
    int KAMAZ_TICK = 0;
    // Inventory answers go to the LOG lists while on (the window's "INV LOG ON").
    bool INV_LOG_ON = false;
    // The bus address text of lines the core sends by itself (the stop handshake's "EPC_STOP").
    QString Address = QStringLiteral("01");
    // Statistics of every "INV" answer listed, for the tag view and the antenna test's report.
    tags::TagStats TagStatsAll;

    // Repeats "EPC_STOP" every 100 ms while a stop is pending.
    QTimer *TimerSTOP;

    // ---- Link ----
    Tmy_COM *portObject() const { return my_COM_A; }
    // True while a reader was found and its receive thread runs.
    bool linked() const;

    // ---- Detection ----
    // Lets go of the current link (an inventory this console started is stopped first) and
    // prepares the port object for a walk. On the core's thread.
    void PrepareDetect();
    // The walk of COM1..COM20: the "Port COMn check.." line, the probes through the send
    // path, a line for a port that refuses its settings or access. Stops at the first reader.
    // May run on another thread while the core's thread waits: its lines then reach the
    // lists in order through the core's thread.
    DetectResult WalkPorts();
    // Takes the walk's result on the core's thread: starts the receive thread and lists the
    // found line, or lets the port object go and says no reader was found.
    void Attach(const DetectResult &r);
    // All three in one, on the core's thread (no window to keep painting).
    DetectResult Detect();

    // ---- Sending ----
    // One numbered command line to the reader at the address typed as NetADDR; raises the
    // reason when it did not go out whole. Nothing without a link.
    void SendStringLine(const QString &NetADDR, const QString &SendStr);
    void SEND_STRING_COMA(const QString &str) { SendStringLine(Address, str); }

    // ---- Pump ----
    // One answer when one is ready within waitMs, through the handlers. False when none came.
    bool PumpAnswer(int waitMs);
    // Lost bytes, every answer ready within the budget, the link's changes.
    void PumpStep();
    // While on, the receive thread's wake-ups run the pump step as soon as an answer is
    // ready; off, answers wait for PumpStep(). Off again when the link goes.
    void setPumpAwake(bool on);
    bool pumpAwake() const { return pumpAwake_; }

    // ---- Handlers ----
    void HandleInventoryAnswer(QByteArrayView answer);
    void HandleStopInventoryAnswer(QByteArrayView answer);
    void HandleLogAnswer(QByteArrayView answer);
    // Text forms for tests and scripts; the text is the answer's bytes one character each.
    void HandleInventoryAnswer(const QString &answer) { HandleInventoryAnswer(QByteArrayView(answer.toLatin1())); }
    void HandleStopInventoryAnswer(const QString &answer) { HandleStopInventoryAnswer(QByteArrayView(answer.toLatin1())); }
    void HandleLogAnswer(const QString &answer) { HandleLogAnswer(QByteArrayView(answer.toLatin1())); }

    // ---- Stop handshake and inventories ----
    void StartReset();
    void StopSequence();
    void TimerSTOPTimer();
    // The antenna test: limit of inventory cycles, the line that starts the inventory.
    void AntTestStart(int limit, const QString &startCommand);

    // ---- SAW2011 and KAMAZ schedules ----
    void SawStart(int period);
    // One tick; true when a collection is due (the caller sends it).
    bool SawTick();
    void KamazStart() { KAMAZ_TICK = 5; }
    // One tick; true when the display's titles are due.
    bool KamazTick();

    // Runs f on the core's thread after what is queued there, from any thread.
    void runOnCoreThread(std::function<void()> f);

    // Sends "EPC_STOP" once when an inventory this console started still runs, so the reader
    // does not flood whoever opens the port next.
    void StopInventory();
    // Lets the link and the port object go.
    void CloseLink();

signals:
    void invCountChanged(int count);
    void tagCountChanged(int count);
    void logCapacityChanged(qint64 count);
    // The antenna test met its limit: the stop handshake runs.
    void antTestLimitReached();
    // The reader confirmed the stop; the handshake ended.
    void stopFinished();
    // The link's status text: the definition, or "COMn disconnected" while the device is gone.
    void statusTextChanged(const QString &text);

private:
    // Appends to list on the core's thread, in order, from whichever thread calls.
    void post(plat::LineList *list, const QString &line);
    void showLinkChanges();

    void onWakePump();

    Tmy_COM *my_COM_A = nullptr;
    bool pumpAwake_ = false;
    // An inventory start went out and no "EPC_STOP" since.
    bool inventoryRunning_ = false;
};
