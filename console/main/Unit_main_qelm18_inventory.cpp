// The core's counters on screen, the stop handshake and the 900 tab.
#include "Handler.h"
#include "Unit_main_qelm18.h"

// Wires the 900 tab's buttons to handlers that build a command line from the tab's boxes and pass
// it to SEND_STRING_COMA, and shows the core's counters and stop handshake on screen. Starting and
// stopping inventory go through the core: StartReset comes first, then the start line, and
// StopSequence ends the run. Each TimerSTOP tick is handed to the core's TimerSTOPTimer.
// InventoryStartCommand is shared with the ANT_TEST, LOG and KAMAZ tabs and with scripts, so all
// of them start inventory from the same Q, C and CNTR boxes. The core's signals update labels and
// ANT_TEST buttons, so the screen follows counting done in the core.
void TFormPLUV::connectInventoryHandlers()
{
    // A new 900 tab button needs its pair here as well as its declaration and handler, or clicking
    // it does nothing.
    connectClicks({
        {BitBtnEPC_INIT_LABEL, &TFormPLUV::BitBtnEPC_INIT_LABELClick},
        {BitBtn_QELM_WR_DATA_EPC, &TFormPLUV::BitBtn_QELM_WR_DATA_EPCClick},
        {BitBtn_QELM_WR_DATA_USER, &TFormPLUV::BitBtn_QELM_WR_DATA_USERClick},
        {BitBtn_QELM_RD_DATA_EPC, &TFormPLUV::BitBtn_QELM_RD_DATA_EPCClick},
        {BitBtnQELM_RD_DATA_USER, &TFormPLUV::BitBtnQELM_RD_DATA_USERClick},
        {BitBtnQELM_CURR_WR_DATA_EPC, &TFormPLUV::BitBtnQELM_CURR_WR_DATA_EPCClick},
        {BitBtnQELM_CURR_WR_DATA_USER, &TFormPLUV::BitBtnQELM_CURR_WR_DATA_USERClick},
        {BitBtnQELM_CURR_RD_DATA_EPC, &TFormPLUV::BitBtnQELM_CURR_RD_DATA_EPCClick},
        {BitBtnQELM_CURR_RD_DATA_USER, &TFormPLUV::BitBtnQELM_CURR_RD_DATA_USERClick},
        {BitBtnEPC_INVENTORY_TIME, &TFormPLUV::BitBtnEPC_INVENTORY_TIMEClick},
        {BitBtnQELM_INVENTORY_STOP, &TFormPLUV::BitBtnQELM_INVENTORY_STOPClick},
        {BitBtn900_SET_ATT_OUT, &TFormPLUV::BitBtn900_SET_ATT_OUTClick},
        {BitBtn900_QUERY_ACK, &TFormPLUV::BitBtn900_QUERY_ACKClick},
    });
    // The window owns the timer, but the handshake's logic lives in the core; each tick only
    // forwards.
    plat::connectHandler(TimerSTOP, &QTimer::timeout, this, [this] { TimerSTOPTimer(); });
    // What the core's counting and its stop handshake change on screen.
    connect(Core, &ConsoleCore::invCountChanged, Label_ANT_TEST_INV_COUNT,
            [this](int n) { Label_ANT_TEST_INV_COUNT->setText(QStringLiteral("INV:") + QString::number(n)); });
    // Each label is the connection's context object, so the connection ends when the label is
    // destroyed; each lambda rewrites the whole text, e.g. n = 12 shows "TAGs:12".
    connect(Core, &ConsoleCore::tagCountChanged, LabelANT_TEST_TAG_COUNT,
            [this](int n) { LabelANT_TEST_TAG_COUNT->setText(QStringLiteral("TAGs:") + QString::number(n)); });
    // The value is a qint64, unlike the int counters above; e.g. 4096 shows "CAPACITY: 4096".
    connect(Core, &ConsoleCore::logCapacityChanged, LabelLOG_NUM_INV,
            [this](qint64 n) { LabelLOG_NUM_INV->setText(QStringLiteral("CAPACITY: ") + QString::number(n)); });
    // At the limit only STOP is disabled here; START is enabled again only by stopFinished.
    connect(Core, &ConsoleCore::antTestLimitReached, BitBtn_ANT_TEST_STOP, [this] { BitBtn_ANT_TEST_STOP->setEnabled(false); });
    // START stays disabled from its own click until this signal, so a new ANT_TEST run cannot be
    // started from the button while the stop handshake is still going.
    connect(Core, &ConsoleCore::stopFinished, BitBtn_ANT_TEST_START, [this] { BitBtn_ANT_TEST_START->setEnabled(true); });
}

void TFormPLUV::TimerSTOPTimer() { Core->TimerSTOPTimer(); }

// Built from the boxes' current text with no check; e.g. Q 4, C 1 and CNTR 100 give
// "QELM_EPC_INVENTORY_TIME 4 1 100".
QString TFormPLUV::InventoryStartCommand() const
{
    return QStringLiteral("QELM_EPC_INVENTORY_TIME ") + ComboBoxEPC_INVENTORY_TIME_Q->currentText() + QLatin1Char(' ')
        + ComboBoxEPC_INVENTORY_TIME_C->currentText() + QLatin1Char(' ') + ComboBoxEPC_INVENTORY_TIME_CNTR->currentText();
}

// Only forwards to the core; each start on these tabs calls it before sending
// InventoryStartCommand.
void TFormPLUV::StartReset() { Core->StartReset(); }

void TFormPLUV::StopSequence() { Core->StopSequence(); }

void TFormPLUV::BitBtnEPC_INIT_LABELClick()
{
    // Both words are sent as typed, separated by one space.
    SEND_STRING_COMA(QStringLiteral("QELM_INIT_LABEL ") + ComboBox_EPC_INIT_LABEL_W1->currentText() + QLatin1Char(' ')
                     + ComboBox_EPC_INIT_LABEL_W2->currentText());
}

void TFormPLUV::BitBtn_QELM_WR_DATA_EPCClick()
{
    SEND_STRING_COMA(QStringLiteral("QELM_WR_DATA_EPC ") + ComboBox_QELM_WR_DATA_EPC_P->currentText() + QLatin1Char(' ')
                     + ComboBoxQELM_WR_DATA_EPC_DATA->currentText());
}

void TFormPLUV::BitBtn_QELM_WR_DATA_USERClick()
{
    SEND_STRING_COMA(QStringLiteral("QELM_WR_DATA_USER ") + ComboBox_QELM_WR_DATA_USER_P->currentText() + QLatin1Char(' ')
                     + ComboBoxQELM_WR_DATA_USER_DATA->currentText());
}

// The two plain reads send the command word and a trailing space, with no argument.
void TFormPLUV::BitBtn_QELM_RD_DATA_EPCClick() { SEND_STRING_COMA(QStringLiteral("QELM_RD_DATA_EPC ")); }

void TFormPLUV::BitBtnQELM_RD_DATA_USERClick() { SEND_STRING_COMA(QStringLiteral("QELM_RD_DATA_USER ")); }

void TFormPLUV::BitBtnQELM_CURR_WR_DATA_EPCClick()
{
    SEND_STRING_COMA(QStringLiteral("QELM_CURR_WR_DATA_EPC ") + ComboBoxQELM_CURR_WR_DATA_EPC_M->currentText()
                     + QLatin1Char(' ') + ComboBoxQELM_CURR_WR_DATA_EPC_P->currentText() + QLatin1Char(' ')
                     + ComboBoxQELM_CURR_WR_DATA_EPC_W->currentText());
}

// Uses the same M, P and W boxes as the EPC write; only the command word differs.
void TFormPLUV::BitBtnQELM_CURR_WR_DATA_USERClick()
{
    SEND_STRING_COMA(QStringLiteral("QELM_CURR_WR_DATA_USER ") + ComboBoxQELM_CURR_WR_DATA_EPC_M->currentText()
                     + QLatin1Char(' ') + ComboBoxQELM_CURR_WR_DATA_EPC_P->currentText() + QLatin1Char(' ')
                     + ComboBoxQELM_CURR_WR_DATA_EPC_W->currentText());
}

// Both CURR reads send only the M box, shared with the CURR writes.
void TFormPLUV::BitBtnQELM_CURR_RD_DATA_EPCClick()
{
    SEND_STRING_COMA(QStringLiteral("QELM_CURR_RD_DATA_EPC ") + ComboBoxQELM_CURR_WR_DATA_EPC_M->currentText());
}

void TFormPLUV::BitBtnQELM_CURR_RD_DATA_USERClick()
{
    SEND_STRING_COMA(QStringLiteral("QELM_CURR_RD_DATA_USER ") + ComboBoxQELM_CURR_WR_DATA_EPC_M->currentText());
}

void TFormPLUV::BitBtnEPC_INVENTORY_TIMEClick()
{
    // StartReset runs before the start line is sent, the same order that the LOG and KAMAZ starts
    // keep.
    StartReset();
    SEND_STRING_COMA(InventoryStartCommand());
}

// Stopping is left wholly to the core's handshake; no button state changes here, unlike the
// ANT_TEST and KAMAZ stops.
void TFormPLUV::BitBtnQELM_INVENTORY_STOPClick() { StopSequence(); }

void TFormPLUV::BitBtn900_SET_ATT_OUTClick()
{
    SEND_STRING_COMA(QStringLiteral("SET_ATT_OUT ") + ComboBox900_SET_ATT_OUT->currentText());
}

// A fixed line with no box input.
void TFormPLUV::BitBtn900_QUERY_ACKClick() { SEND_STRING_COMA(QStringLiteral("F_TST_EPC_0_QUERY_ACK ")); }
