// ANT_TEST, LOG, SAW2011 and KAMAZ tabs.
#include "ConsoleLogic.h"
#include "Errors.h"
#include "Handler.h"
#include "Unit_main_qelm18.h"

// Handlers of the ANT_TEST, LOG, SAW2011 and KAMAZ tabs: each reads its boxes, calls the core or
// sends a line, and updates buttons, labels and lists. The LOG and KAMAZ starts call StartReset
// and then send InventoryStartCommand, ANT_TEST hands both its limit and that line to the core,
// and all of them stop through StopSequence. The SAW2011 and KAMAZ timers tick in the window, but
// the core's SawTick and KamazTick decide when a collection line is sent or the KAMAZ labels are
// refilled. The SAW2011 read buttons and the collection line go through SendStringLine to the UTIL
// tab's address.
void TFormPLUV::connectMonitorHandlers()
{
    connectClicks({
        {BitBtn_ANT_TEST_START, &TFormPLUV::BitBtn_ANT_TEST_STARTClick},
        {BitBtn_ANT_TEST_STOP, &TFormPLUV::BitBtn_ANT_TEST_STOPClick},
        {BitBtnLOG_INV_START, &TFormPLUV::BitBtnLOG_INV_STARTClick},
        {BitBtnLOG_INV_STOP, &TFormPLUV::BitBtnLOG_INV_STOPClick},
        {BitBtnLOG_SaveFilles, &TFormPLUV::BitBtnLOG_SaveFillesClick},
        {BitBtnSAW2011_COM, &TFormPLUV::BitBtnSAW2011_COMClick},
        {BitBtnSAW2011_COLLECTION, &TFormPLUV::BitBtnSAW2011_COLLECTIONClick},
        {BitBtnTimerSAW2011, &TFormPLUV::BitBtnTimerSAW2011Click},
        {BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF0, &TFormPLUV::BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF0Click},
        {BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF1, &TFormPLUV::BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF1Click},
        {BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF2, &TFormPLUV::BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF2Click},
        {BitBtnKAMAZ_START_INV, &TFormPLUV::BitBtnKAMAZ_START_INVClick},
        {BitBtnKAMAZ_STOP_INV, &TFormPLUV::BitBtnKAMAZ_STOP_INVClick},
    });

    // Each list here is cleared on double-click; the ANT_TEST tag list and LOG_STR_FILTR have
    // further rules noted at their handlers.
    connectDblClicks({
        {MemoANT_TEST_TAGS, &TFormPLUV::MemoANT_TEST_TAGSDblClick},
        {Memo_ANT_TEST_info, &TFormPLUV::Memo_ANT_TEST_infoDblClick},
        {MemoLOG_ALL, &TFormPLUV::MemoLOG_ALLDblClick},
        {MemoLOG_STR, &TFormPLUV::MemoLOG_STRDblClick},
        {MemoLOG_STR_FILTR, &TFormPLUV::MemoLOG_STR_FILTRDblClick},
        {MemoSAW2011_Info, &TFormPLUV::MemoSAW2011_InfoDblClick},
    });

    // Any change of the box, by hand or by INV_START, recolours the log list.
    plat::connectHandler(CheckBoxINV_LOG_ON, &QCheckBox::toggled, this, [this] { CheckBoxINV_LOG_ONClick(); });
    // Timer ticks use plat::connectHandler directly, because connectClicks takes only buttons.
    plat::connectHandler(TimerSAW2011, &QTimer::timeout, this, [this] { TimerSAW2011Timer(); });
    plat::connectHandler(TimerKAMAZ, &QTimer::timeout, this, [this] { TimerKAMAZTimer(); });
}

// ---- ANT_TEST ----

void TFormPLUV::BitBtn_ANT_TEST_STARTClick()
{
    // The limit is read once at start, so changing the box during a run does not change it.
    const int limit = plat::StrToInt(ComboBox_ANT_TEST_STOP_INV->currentText());
    // Unlike the LOG and KAMAZ starts, this handler calls neither StartReset nor SEND_STRING_COMA;
    // the limit and the start line are both handed to AntTestStart.
    Core->AntTestStart(limit, InventoryStartCommand());
    BitBtn_ANT_TEST_STOP->setEnabled(true);
    // START stays disabled until the core's stopFinished signal, not until STOP is pressed.
    BitBtn_ANT_TEST_START->setEnabled(false);
}

void TFormPLUV::BitBtn_ANT_TEST_STOPClick()
{
    // STOP is disabled at once, but START returns only when the handshake ends.
    StopSequence();
    BitBtn_ANT_TEST_STOP->setEnabled(false);
}

void TFormPLUV::MemoANT_TEST_TAGSDblClick()
{
    // TAG_COUNT stays: counting goes on from it and listed tags count again.
    MemoANT_TEST_TAGS->clearLines();
}

void TFormPLUV::Memo_ANT_TEST_infoDblClick() { Memo_ANT_TEST_info->clearLines(); }

// ---- LOG ----

void TFormPLUV::CheckBoxINV_LOG_ONClick()
{
    // The core's flag and the list colour follow the box together: red while logging is on, black
    // when it is off.
    Core->INV_LOG_ON = CheckBoxINV_LOG_ON->isChecked();
    plat::setFontColor(MemoLOG_ALL, CheckBoxINV_LOG_ON->isChecked() ? plat::clRed : plat::clBlack);
}

void TFormPLUV::BitBtnLOG_INV_STARTClick()
{
    // Ticking the box emits toggled, so CheckBoxINV_LOG_ONClick sets the core's flag before the
    // start line goes out; if the box is already ticked, no signal is emitted and the flag keeps
    // its value.
    CheckBoxINV_LOG_ON->setChecked(true);
    StartReset();
    SEND_STRING_COMA(InventoryStartCommand());
}

void TFormPLUV::BitBtnLOG_INV_STOPClick() { StopSequence(); }

void TFormPLUV::BitBtnLOG_SaveFillesClick()
{
    // The offered name comes from the current time text through logic::logPresetName.
    const QString preset = logic::logPresetName(plat::TimeText());
    const QString base = plat::saveFileDialog(this, QString(), preset);
    // An empty answer from the dialog writes nothing.
    if (base.isEmpty())
        return;
    // B itself is never created; a failing file is closed and reported, earlier ones stay.
    logic::writeLogSet(base, Core->LOG_STR->store(), Core->LOG_STR_FILTR->store(), Core->LOG_ALL->store());
}

void TFormPLUV::MemoLOG_ALLDblClick() { MemoLOG_ALL->clearLines(); }
void TFormPLUV::MemoLOG_STRDblClick() { MemoLOG_STR->clearLines(); }

void TFormPLUV::MemoLOG_STR_FILTRDblClick()
{
    // De-duplication starts again (the list is its own index); the capacity label keeps its
    // text until the next answer.
    MemoLOG_STR_FILTR->clearLines();
}

// ---- SAW2011 ----

void TFormPLUV::BitBtnSAW2011_COMClick()
{
    // The list shows "wait.." before BF_START runs, so that text is in place while it works.
    MemoSAW2011_Info->clearLines();
    MemoSAW2011_Info->appendLine(QStringLiteral("wait.."));
    BF_START();
}

void TFormPLUV::BitBtnSAW2011_COLLECTIONClick()
{
    // The same line as the 433 tab's collection button, sent to the address in the UTIL tab's box.
    const QString line = CollectionCommand();
    SendStringLine(ComboBoxUTIL_ADDR->currentText(), line);
}

void TFormPLUV::BitBtnTimerSAW2011Click()
{
    // One button both starts and stops the timer; an active timer means this click stops it.
    if (TimerSAW2011->isActive()) {
        plat::setTimerEnabled(TimerSAW2011, false);
        MemoSAW2011_Info->appendLine(QStringLiteral("process stop"));
        BitBtnTimerSAW2011->setText(QStringLiteral("TIMER"));
        plat::setFontColor(BitBtnTimerSAW2011, plat::clBlack);
        // The countdown label is blanked so no old count stays after stopping.
        LabelSAW2011TimerCount->setText(QString());
        return;
    }
    // The period from the box reaches SawStart before the timer is enabled, so the first tick
    // already uses it.
    const int P = plat::StrToInt(ComboBoxTomerSAW2011Period->currentText());
    MemoSAW2011_Info->appendLine(QStringLiteral("process start.."));
    MemoSAW2011_Info->appendLine(QStringLiteral("period ") + QString::number(P));
    Core->SawStart(P);
    plat::setTimerEnabled(TimerSAW2011, true);
}

void TFormPLUV::TimerSAW2011Timer()
{
    // A collection line is sent only on ticks where SawTick returns true.
    if (Core->SawTick()) {
        const QString line = CollectionCommand();
        SendStringLine(ComboBoxUTIL_ADDR->currentText(), line);
        MemoSAW2011_Info->appendLine(QStringLiteral("collection.."));
    }
    // The button's colour flips between red and black on each tick while the timer runs.
    plat::setFontColor(BitBtnTimerSAW2011,
                       plat::fontColor(BitBtnTimerSAW2011) == plat::clRed ? plat::clBlack : plat::clRed);
    // The remaining count is PERIOD minus TICK through logic::subWrap; e.g. PERIOD 10 and TICK 3
    // show 7.
    LabelSAW2011TimerCount->setText(QString::number(logic::subWrap(Core->SAW2011_PERIOD, Core->SAW2011_TICK)));
}

void TFormPLUV::sendSawRead(QPushButton *button, const QString &line)
{
    SendStringLine(ComboBoxUTIL_ADDR->currentText(), line);
    // Green marks a button whose read line was sent; nothing in this code sets it back.
    plat::setFontColor(button, plat::clGreen);
}

void TFormPLUV::BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF0Click()
{
    sendSawRead(BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF0, QStringLiteral("SEND_COP_READ_USER_ID EEEE FEDCBAF0 "));
}

void TFormPLUV::BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF1Click()
{
    sendSawRead(BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF1, QStringLiteral("SEND_COP_READ_USER_ID EEEE FEDCBAF1 "));
}

void TFormPLUV::BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF2Click()
{
    sendSawRead(BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF2, QStringLiteral("SEND_COP_READ_USER_ID EEEE FEDCBAF2 "));
}

void TFormPLUV::MemoSAW2011_InfoDblClick() { MemoSAW2011_Info->clearLines(); }

// ---- KAMAZ ----

void TFormPLUV::BitBtnKAMAZ_START_INVClick()
{
    StartReset();
    SEND_STRING_COMA(InventoryStartCommand());
    // The buttons swap and TimerKAMAZ starts only after the start line is sent; KamazStart comes
    // last.
    BitBtnKAMAZ_START_INV->setEnabled(false);
    BitBtnKAMAZ_STOP_INV->setEnabled(true);
    plat::setTimerEnabled(TimerKAMAZ, true);
    Core->KamazStart();
}

void TFormPLUV::BitBtnKAMAZ_STOP_INVClick()
{
    StopSequence();
    BitBtnKAMAZ_START_INV->setEnabled(true);
    BitBtnKAMAZ_STOP_INV->setEnabled(false);
    plat::setTimerEnabled(TimerKAMAZ, false);
}

void TFormPLUV::TimerKAMAZTimer()
{
    // On false the five labels keep their current text.
    if (!Core->KamazTick())
        return;
    const QStringList titles = logic::kamazTitles();
    QLabel *labels[] = {LabelKAMAZ_DATE, LabelKAMAZ_Time, LabelKAMAZ_Rota, LabelKAMAZ_AVTO, LabelKAMAZ_REG_SIGN};
    // titles must hold at least five entries; they fill the labels in array order.
    for (int i = 0; i < 5; ++i)
        labels[i]->setText(titles.at(i));
}
