// The three handlers every answer goes through: the antenna test's counting and the receive
// list, the stop handshake's confirmation, and the inventory log.
#include "ConsoleCore.h"
#include "ConsoleLogic.h"
#include "Errors.h"


// Every answer passes through these three handlers, which PumpAnswer calls in order. The first
// counts antenna-test cycles and distinct tag answers and fills the receive list. The second
// clears a pending stop once the reader confirms it. The third writes the inventory log.
void ConsoleCore::HandleInventoryAnswer(QByteArrayView answer)
{
    // While a stop is pending, the answer is dropped entirely, including from the receive list.
    if (STOP_PENDING == 1)
        return;
    if (ANT_TEST_ON == 1) {
        const QByteArrayView item2 = GetAnswerItem(2, answer);
        if (item2 == "START_INVENTORY") {
            INV_COUNT = logic::addWrap(INV_COUNT, 1); // wraps as 32-bit, never overflows
            emit invCountChanged(INV_COUNT);
            // StopSequence sets STOP_PENDING, so answers after this point are dropped until the
            // reader confirms the stop.
            if (INV_COUNT >= INV_LIMIT) {
                StopSequence();
                emit antTestLimitReached();
            }
        } else if (item2 == "INV") {
            // appendDistinct reports whether the line was new, so a repeated answer does not raise
            // TAG_COUNT.
            if (ANT_TEST_TAGS->appendDistinct(QString::fromLatin1(answer))) {
                TAG_COUNT = logic::addWrap(TAG_COUNT, 1);
                emit tagCountChanged(TAG_COUNT);
            }
        }
    }
    UTIL_REC->appendLatin1(answer);
}

void ConsoleCore::HandleStopInventoryAnswer(QByteArrayView answer)
{
    // Only the confirmation ends the handshake; TimerSTOP keeps resending until then.
    if (STOP_PENDING == 1 && GetAnswerItem(2, answer) == "STOP_INVENTORY")
        STOP_PENDING = 0;
}

void ConsoleCore::HandleLogAnswer(QByteArrayView answer)
{
    if (!INV_LOG_ON)
        return;
    const QByteArrayView item2 = GetAnswerItem(2, answer);
    if (item2 == "START_INVENTORY")
        LOG_INV_COUNT = logic::addWrap(LOG_INV_COUNT, 1);
    if (item2 != "INV")
        return;
    // The cycle counter is written as 8 upper-case hex digits; for example, 26 becomes "0000001A".
    // It is followed by items 5 and 6.
    const QString line = plat::TimeText() + QStringLiteral("    ")
        + QString::number(static_cast<uint>(LOG_INV_COUNT), 16).toUpper().rightJustified(8, QLatin1Char('0'))
        + QStringLiteral("     ") + QString::fromLatin1(GetAnswerItem(5, answer)) + QStringLiteral("  ")
        + QString::fromLatin1(GetAnswerItem(6, answer));
    LOG_ALL->appendLine(line);
    LOG_STR->appendLatin1(answer);
    const QString text = QString::fromLatin1(answer);
    LOG_STR_FILTR->appendDistinct(text);
    emit logCapacityChanged(LOG_STR_FILTR->count());
}
