#include "ConsoleCore.h"
#include "ConsoleLogic.h"
#include "Errors.h"
#include "Tmy_COM.h"
#include "UnitCOM_A.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

ConsoleCore::ConsoleCore(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ConsoleCore"));
    auto list = [this](const char *name) { return new plat::LineList(this, QString::fromLatin1(name)); };
    UTIL_SEND = list("UTIL_SEND");
    UTIL_REC = list("UTIL_REC");
    TERMINAL = list("TERMINAL");
    ANT_TEST_TAGS = list("ANT_TEST_TAGS");
    ANT_TEST_info = list("ANT_TEST_info");
    LOG_ALL = list("LOG_ALL");
    LOG_STR = list("LOG_STR");
    LOG_STR_FILTR = list("LOG_STR_FILTR");
    SAW2011_Info = list("SAW2011_Info");
    KAMAZ = list("KAMAZ");
    ANT_TEST_TAGS->setDistinct(true);
    LOG_STR_FILTR->setDistinct(true);

    TimerSTOP = new QTimer(this);
    TimerSTOP->setObjectName(QStringLiteral("TimerSTOP"));
    TimerSTOP->setInterval(100);
    // Errors of a tick are the caller's to show: the window connects it through its wrapper.
}

ConsoleCore::~ConsoleCore() { CloseLink(); }

bool ConsoleCore::linked() const { return my_COM_A && my_COM_A->COM; }

void ConsoleCore::post(plat::LineList *list, const QString &line)
{
    if (QThread::currentThread() == thread())
        list->appendLine(line);
    else
        runOnCoreThread([list, line] { list->appendLine(line); });
}

void ConsoleCore::runOnCoreThread(std::function<void()> f)
{
    // Posted and run under one lock, so the race checker sees the event Qt makes here handed
    // over to this thread (Qt's own locks are invisible to it). The lock is a static one: the
    // function's captures are read only once it is held.
    static std::mutex handOver;
    std::lock_guard<std::mutex> lk(handOver);
    QMetaObject::invokeMethod(
        this,
        [f = std::move(f)] {
            std::lock_guard<std::mutex> lk(handOver);
            f();
        },
        Qt::QueuedConnection);
}

void ConsoleCore::SendStringLine(const QString &NetADDR, const QString &SendStr)
{
    if (!linked())
        return;
    const int addr = plat::StrToInt(NetADDR);
    // A start that may have gone out counts; a stop counts once it went out whole.
    if (SendStr.startsWith(QLatin1String("QELM_EPC_INVENTORY_TIME")))
        inventoryRunning_ = true;
    my_COM_A->SendStrToPort(my_COM_A->COM->hPORT, addr, SendStr);
    if (SendStr == QLatin1String("EPC_STOP"))
        inventoryRunning_ = false;
}

bool ConsoleCore::PumpAnswer(int waitMs)
{
    QByteArray answer;
    if (!my_COM_A->COM->TakeAnswer(answer, waitMs))
        return false;
    TERMINAL->appendHexLine("<< 00", answer);
    const QByteArrayView a(answer);
    HandleInventoryAnswer(a);
    HandleStopInventoryAnswer(a);
    HandleLogAnswer(a);
    // Counted as the receive list shows it: an answer met by a pending stop is not there.
    if (STOP_PENDING != 1)
        TagStatsAll.takeAnswer(a, QDateTime::currentMSecsSinceEpoch());
    return true;
}

void ConsoleCore::PumpStep()
{
    if (!linked())
        return;
    if (const quint64 lost = my_COM_A->COM->LOST_BYTES.exchange(0))
        TERMINAL->appendLine(QStringLiteral("!! %1 received bytes lost: receive buffer full").arg(lost));
    // Every answer that is ready within the budget, so a fast inventory never piles up.
    QElapsedTimer budget;
    budget.start();
    // Only what is ready now: the thread wakes the pump again for the next answer.
    while (linked() && PumpAnswer(0) && budget.elapsed() < kPumpBudgetMs) {
    }
    if (!linked())
        return;
    showLinkChanges();
    // Out of budget with an answer still waiting: the rest after the window's other events.
    if (pumpAwake_ && my_COM_A->COM->EventAnswerStrReady->isSet())
        QMetaObject::invokeMethod(this, &ConsoleCore::onWakePump, Qt::QueuedConnection);
}

void ConsoleCore::setPumpAwake(bool on)
{
    const bool was = pumpAwake_;
    pumpAwake_ = on && linked();
    if (pumpAwake_ && !was)
        QMetaObject::invokeMethod(this, &ConsoleCore::onWakePump, Qt::QueuedConnection);
}

void ConsoleCore::onWakePump()
{
    if (!linked())
        return;
    my_COM_A->COM->wakeTaken();
    if (pumpAwake_)
        PumpStep();
}

void ConsoleCore::showLinkChanges()
{
    TCOM_A *th = my_COM_A->COM;
    const int changes = th->LINK_CHANGES;
    while (th->LINK_SHOWN < changes) {
        const bool gone = ++th->LINK_SHOWN % 2 != 0;
        const QString what = th->CommPort + (gone ? QStringLiteral(" disconnected") : QStringLiteral(" reconnected"));
        TERMINAL->appendLine(QStringLiteral("!! ") + what);
        emit statusTextChanged(gone ? what : my_COM_A->CommPortStr);
    }
}

void ConsoleCore::StartReset()
{
    TimerSTOP->stop();
    STOP_PENDING = 0;
}

void ConsoleCore::StopSequence()
{
    SEND_STRING_COMA(QStringLiteral("EPC_STOP"));
    STOP_PENDING = 1;
    if (!TimerSTOP->isActive())
        TimerSTOP->start();
}

void ConsoleCore::TimerSTOPTimer()
{
    if (STOP_PENDING == 1) {
        SEND_STRING_COMA(QStringLiteral("EPC_STOP"));
        return;
    }
    TimerSTOP->stop();
    emit stopFinished();
}

void ConsoleCore::AntTestStart(int limit, const QString &startCommand)
{
    INV_LIMIT = limit;
    // No start reset here: a stop still pending goes on until the reader confirms it.
    SEND_STRING_COMA(startCommand);
    ANT_TEST_ON = 1;
    INV_COUNT = 0;
    emit invCountChanged(INV_COUNT);
    ANT_TEST_TAGS->clear();
    TAG_COUNT = 0;
    emit tagCountChanged(TAG_COUNT);
}

void ConsoleCore::SawStart(int period)
{
    // First collection one tick after the start, then every period ticks.
    SAW2011_TICK = logic::subWrap(period, 1);
    SAW2011_PERIOD = period;
}

bool ConsoleCore::SawTick() { return logic::saw2011Step(SAW2011_TICK, SAW2011_PERIOD); }

bool ConsoleCore::KamazTick()
{
    --KAMAZ_TICK;
    if (KAMAZ_TICK != 0)
        return false;
    KAMAZ_TICK = 5;
    return true;
}

void ConsoleCore::StopInventory()
{
    if (!inventoryRunning_ || !linked() || my_COM_A->COM->linkGone())
        return;
    inventoryRunning_ = false; // once, whatever the write says
    SEND_STRING_COMA(QStringLiteral("EPC_STOP"));
}

void ConsoleCore::CloseLink()
{
    pumpAwake_ = false;
    TimerSTOP->stop();
    delete my_COM_A;
    my_COM_A = nullptr;
    inventoryRunning_ = false;
}
