/*
 * Builds the reader test console's main window and routes its clicks and timer into a ConsoleCore
 * that owns the link and the line lists. The constructor creates the core, lays out the tab pages,
 * makes the timers, wires the handlers, binds each memo to one of the core's lists and then resets
 * the window in FormCreate. A reader search stops any inventory, walks the ports on a worker
 * thread while a local event loop keeps painting, then attaches the result and picks the matching
 * page. TimerMAIN ticks on each whole second, drives the core's pump once a link exists and shows
 * the time. Closing stops the timers, the script, the inventory and the link, in that order.
 */
#include "Unit_main_qelm18.h"

#include "CaptureControl.h"
#include "Errors.h"
#include "FormTAGS.h"
#include "Handler.h"
#include "CoreSession.h"
#include "LuaHost.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <thread>
#include <QTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Entries of the UTIL command box, sent as the box's text with the address box's value; the empty
// strings stand between groups of related commands.
const QStringList kUtilCommands = {
    QStringLiteral("VERSION"),
    QStringLiteral("GET_TEMPERATURE"),
    QStringLiteral("SHT_RH"),
    QStringLiteral("SHT_T_RH"),
    QString(),
    QStringLiteral("SEND_COP_READ_MEMORY  EEEE FEDCBA01  10  0"),
    QStringLiteral("SEND_COP_WR_MEMORY EEEE FEDCBA01  10 0  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"),
    QString(),
    QStringLiteral("SEND_COP_COLLECTION 8 48 11 2000        L L H L"),
    QString(),
    QStringLiteral("SEND_COP_ALL_SLEEP_BUT EEEE FEDCBA01"),
    QStringLiteral("SEND_COP_ALL_SLEEP_BUT EEEE FEDCBA02"),
    QString(),
    QStringLiteral("SEND_COP_READ_USER_ID  EEEE FEDCBA01"),
    QString(),
    QString(),
    QStringLiteral("SEND_COP_ALL_USER_ID_RD"),
    QStringLiteral("SEND_COP_CURR_USER_ID_RD EEEE FEDCBA01"),
    QString(),
    QStringLiteral("SEND_WAKE_UP_IMPULS 2"),
    QStringLiteral("SEND_WAKE_UP_IMPULS 1"),
    QStringLiteral("SEND_WAKE_UP_IMPULS 0"),
    QStringLiteral("GET_ADC "),
    QStringLiteral("GET_SLOT 8"),
    QString(),
    QStringLiteral("MRF49_TRANSMIT_ON"),
    QStringLiteral("MRF49_RECEIVE_ON"),
    QStringLiteral("MRF49_TEST_SEND 10"),
    QStringLiteral("MRF49_SEND_USART_WORDS 1000 5A"),
    QString(),
    QStringLiteral("MRF49_CENTER_FREQUENCY_SET 43392"),
    QStringLiteral("MRF49_CENTER_FREQUENCY_SET 43390"),
    QStringLiteral("MRF49_CENTER_FREQUENCY_SET 43377"),
    QString(),
    QStringLiteral("MRF49_SW_REC_MODE"),
    QStringLiteral("MRF49_SW_SEND_MODE_H"),
    QStringLiteral("MRF49_SW_SEND_MODE_L"),
    QString(),
    QStringLiteral("MRF49_SET_FSK 0"),
    QStringLiteral("MRF49_SET_FSK 1"),
};

// The page is created without a parent; addTab gives it to the tab widget, which owns and deletes
// it. Tabs appear in the order of these calls.
QWidget *makePage(QTabWidget *owner, const QString &name, const QString &caption)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    owner->addTab(page, caption);
    return page;
}

QFont pixelFont(const QString &family, int px, bool bold = false)
{
    return plat::windowsFont(family, px, bold);
}

// A font equal to a default QFont counts as no font, so the memo keeps the one it inherits from
// the window (Tahoma at 11, set in the constructor).
plat::Memo *makeMemo(QWidget *parent, const QString &name, const QFont &font = QFont())
{
    auto *m = new plat::Memo(parent, name);
    if (font != QFont())
        m->setFont(font);
    return m;
}

// Bold Tahoma label for the large counters and readouts; callers pass 18 or 20 where 16 is too
// small.
QLabel *makeBigLabel(QWidget *parent, const QString &name, const QString &caption, int px = 16)
{
    QLabel *l = plat::makeLabel(parent, name, caption);
    l->setFont(pixelFont(QStringLiteral("Tahoma"), px, true));
    return l;
}

} // namespace

// The core must exist before buildLayout and showCore, which take its timer, lists and status
// signal; the handlers are wired only after buildLayout, because they need the widget pointers it
// fills.
TFormPLUV::TFormPLUV(QWidget *parent) : QWidget(parent)
{
    Core = new ConsoleCore(this);
    setObjectName(QStringLiteral("FormPLUV"));
    setWindowTitle(QStringLiteral("qelm18 - RFID reader test console"));
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    resize(892, 470);
    buildLayout();

    // Whatever interval this starts with, each tick sets the next one so that it lands on the next
    // whole second (see TimerMAINTimer).
    TimerMAIN = plat::makeTimer(this, QStringLiteral("TimerMAIN"), 10, true);
    // A coarse timer may fire up to 5 % early, before the second changes: a second tick then.
    TimerMAIN->setTimerType(Qt::PreciseTimer);
    Timer433 = plat::makeTimer(this, QStringLiteral("Timer433"), 2000, false);
    // The stop timer belongs to the core; holding it here lets closeEvent stop it together with
    // the window's own timers.
    TimerSTOP = Core->TimerSTOP;
    TimerSAW2011 = plat::makeTimer(this, QStringLiteral("TimerSAW2011"), 1000, false);
    TimerKAMAZ = plat::makeTimer(this, QStringLiteral("TimerKAMAZ"), 1000, false);

    connectCoreHandlers();
    connectInventoryHandlers();
    connectTagsHandlers();
    connectMonitorHandlers();
    connectTagViewHandlers();
    connectScriptHandlers();
    // Needs LabelCAPTURE and MemoTERMINAL, both made in buildLayout, so it comes after the layout
    // is built.
    Capture = new plat::CaptureControl(this, LabelCAPTURE);
    Capture->attach(MemoTERMINAL);
    showCore();
    // Runs last, when every widget and connection exists, so it resets a complete window.
    plat::guarded([this] { FormCreate(); });
}

TFormPLUV::~TFormPLUV()
{
    // The tag window reads the core's statistics and a script works on the core: they go
    // first, then the link.
    delete Script;
    Script = nullptr;
    delete ScriptSession;
    ScriptSession = nullptr;
    delete FormTAGS;
    FormTAGS = nullptr;
    // The link closes after everything that uses it is gone.
    Core->CloseLink();
}

// Binds each memo to the core line list of the same role, so lines the core adds show up in that
// memo; the pairs are fixed here and not changed later.
void TFormPLUV::showCore()
{
    const std::pair<plat::Memo *, plat::LineList *> views[] = {
        {MemoUTIL_SEND, Core->UTIL_SEND},         {MemoUTIL_REC, Core->UTIL_REC},
        {MemoTERMINAL, Core->TERMINAL},           {MemoANT_TEST_TAGS, Core->ANT_TEST_TAGS},
        {Memo_ANT_TEST_info, Core->ANT_TEST_info}, {MemoLOG_ALL, Core->LOG_ALL},
        {MemoLOG_STR, Core->LOG_STR},             {MemoLOG_STR_FILTR, Core->LOG_STR_FILTR},
        {MemoSAW2011_Info, Core->SAW2011_Info},   {MemoKAMAZ, Core->KAMAZ},
    };
    for (const auto &[memo, list] : views)
        memo->setList(list);
    // The status label follows the core's status text; showDetectResult also writes it directly
    // after a search.
    connect(Core, &ConsoleCore::statusTextChanged, LabelCOM_PORT_STATUS, &QLabel::setText);
    // The address the core's own lines (the stop handshake) go to is the one in the box.
    Core->Address = ComboBoxUTIL_ADDR->currentText();
    // The lambda's context is the core, so the connection ends when the core is destroyed.
    connect(ComboBoxUTIL_ADDR, &QComboBox::currentTextChanged, Core, [this](const QString &t) { Core->Address = t; });
}

// The order matters: stopped timers can no longer tick into the core, the script stops before the
// inventory it may be driving, and the link closes last.
void TFormPLUV::closeEvent(QCloseEvent *e)
{
    // Every receive thread is stopped and joined and its port closed before the window goes.
    for (QTimer *t : {TimerMAIN, Timer433, TimerSTOP, TimerSAW2011, TimerKAMAZ})
        t->stop();
    StopScript();
    plat::guarded([this] { Core->StopInventory(); });
    Core->CloseLink();
    QWidget::closeEvent(e);
}

// Only a double click on the title is acted on; the event still goes on to the base filter, which
// does not consume it.
bool TFormPLUV::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LabelTitle && event->type() == QEvent::MouseButtonDblClick)
        plat::guarded([this] { LabelTitleDblClick(); });
    return QWidget::eventFilter(watched, event);
}

void TFormPLUV::buildLayout()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    outer->addWidget(PageControl1);

    TabSheetTITLE = makePage(PageControl1, QStringLiteral("TabSheetTITLE"), QStringLiteral("QELM-18"));
    TabSheetUTIL = makePage(PageControl1, QStringLiteral("TabSheetUTIL"), QStringLiteral("UTIL"));
    TabSheetTERMINAL = makePage(PageControl1, QStringLiteral("TabSheetTERMINAL"), QStringLiteral("TRM"));
    TabSheet_ANT_TEST = makePage(PageControl1, QStringLiteral("TabSheet_ANT_TEST"), QStringLiteral("ANT_TEST"));
    TabSheetLOG = makePage(PageControl1, QStringLiteral("TabSheetLOG"), QStringLiteral("LOG"));
    TabSheetSAW2011 = makePage(PageControl1, QStringLiteral("TabSheetSAW2011"), QStringLiteral("SAW2011"));
    TabSheetKAMAZ = makePage(PageControl1, QStringLiteral("TabSheetKAMAZ"), QStringLiteral("KAMAZ"));

    auto *titleLayout = new QVBoxLayout(TabSheetTITLE);
    LabelTitle = plat::makeLabel(TabSheetTITLE, QStringLiteral("LabelTitle"), QStringLiteral("QELM-18 RFID reader test console"));
    LabelTitle->setFont(pixelFont(QStringLiteral("Tahoma"), 29, true));
    LabelTitle->setAlignment(Qt::AlignCenter);
    // Sends the title's events through eventFilter, where a double click reveals the pages
    // FormCreate hides.
    LabelTitle->installEventFilter(this);
    titleLayout->addWidget(LabelTitle);

    buildTabUTIL();

    auto *trm = new QVBoxLayout(TabSheetTERMINAL);
    MemoTERMINAL = makeMemo(TabSheetTERMINAL, QStringLiteral("MemoTERMINAL"), pixelFont(QStringLiteral("Courier New"), 11));
    // The hint is kept but not shown, as on the bench tool it replaces.
    MemoTERMINAL->setProperty("hint", QStringLiteral("Double Click for clear.."));
    trm->addWidget(MemoTERMINAL);
    // A checkable action: its toggled state is passed straight to the terminal memo on each
    // change, and the memo's context menu shares the same action.
    ActionTERMINAL_TEXT = new QAction(QStringLiteral("Text beside hex"), this);
    ActionTERMINAL_TEXT->setObjectName(QStringLiteral("ActionTERMINAL_TEXT"));
    ActionTERMINAL_TEXT->setCheckable(true);
    ActionTERMINAL_TEXT->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    addAction(ActionTERMINAL_TEXT); // the shortcut works on every page
    MemoTERMINAL->addContextAction(ActionTERMINAL_TEXT);
    plat::connectHandler(ActionTERMINAL_TEXT, &QAction::toggled, this,
                         [this] { MemoTERMINAL->setTextBesideHex(ActionTERMINAL_TEXT->isChecked()); });
    LabelCAPTURE = new QLabel(TabSheetTERMINAL);
    trm->addWidget(LabelCAPTURE);

    buildTabANT_TEST();
    buildTabLOG();
    buildTabSAW2011();
    buildTabKAMAZ();
}

void TFormPLUV::buildTabUTIL()
{
    auto *v = new QVBoxLayout(TabSheetUTIL);
    v->setContentsMargins(4, 4, 4, 4);
    auto *row = new QHBoxLayout;
    BitBtnUTIL_SEND_COMMAND = plat::makeButton(TabSheetUTIL, QStringLiteral("BitBtnUTIL_SEND_COMMAND"), QStringLiteral("SEND"));
    ComboBoxUTIL_COMMAND = plat::makeCombo(TabSheetUTIL, QStringLiteral("ComboBoxUTIL_COMMAND"), QStringLiteral("VERSION"), kUtilCommands);
    // Address box, 01 to 09 with 01 preselected; showCore keeps the core's address equal to its
    // text.
    ComboBoxUTIL_ADDR = plat::makeCombo(TabSheetUTIL, QStringLiteral("ComboBoxUTIL_ADDR"), QStringLiteral("01"),
                                        {"01", "02", "03", "04", "05", "06", "07", "08", "09"});
    // Starts at "----" and shows a port name only after a successful search writes it into the
    // edit field.
    cbCOMPORT = plat::makeCombo(TabSheetUTIL, QStringLiteral("cbCOMPORT"), QStringLiteral("----"),
                                {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"});
    LabelCOM_PORT_STATUS = plat::makeLabel(TabSheetUTIL, QStringLiteral("LabelCOM_PORT_STATUS"), QStringLiteral("STATUS"));
    BitBtnUTIL_FIND_COM = plat::makeButton(TabSheetUTIL, QStringLiteral("BitBtnUTIL_FIND_COM"), QStringLiteral("COM"));
    BitBtnUTIL_FIND_COM->setToolTip(QStringLiteral("reader search"));
    ComboBoxUTIL_ADDR->setMinimumWidth(50);
    // Room for a whole definition text without widening the window.
    LabelCOM_PORT_STATUS->setFixedWidth(LabelCOM_PORT_STATUS->fontMetrics().horizontalAdvance(
                                            QStringLiteral("COM20: baud=115200 parity=N data=8 stop=2"))
                                        + 8);
    cbCOMPORT->setMinimumWidth(70);
    row->addWidget(BitBtnUTIL_SEND_COMMAND);
    row->addWidget(ComboBoxUTIL_COMMAND, 1);
    row->addWidget(ComboBoxUTIL_ADDR);
    row->addWidget(cbCOMPORT);
    row->addWidget(LabelCOM_PORT_STATUS);
    row->addWidget(BitBtnUTIL_FIND_COM);
    v->addLayout(row);

    auto *lists = new QHBoxLayout;
    const QFont listFont = pixelFont(QStringLiteral("Courier New"), 9);
    MemoUTIL_SEND = makeMemo(TabSheetUTIL, QStringLiteral("MemoUTIL_SEND"), listFont);
    MemoUTIL_REC = makeMemo(TabSheetUTIL, QStringLiteral("MemoUTIL_REC"), listFont);
    lists->addWidget(MemoUTIL_SEND);
    lists->addWidget(MemoUTIL_REC);
    v->addLayout(lists, 1);

    // One sub-page per reader kind; showDetectResult brings forward the one matching the detected
    // reader, and FormCreate starts on the 900 page.
    PageControl2 = new QTabWidget(TabSheetUTIL);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    TabSheet433 = makePage(PageControl2, QStringLiteral("TabSheet433"), QStringLiteral("433"));
    TabSheet900 = makePage(PageControl2, QStringLiteral("TabSheet900"), QStringLiteral("900"));
    TabSheetWG = makePage(PageControl2, QStringLiteral("TabSheetWG"), QStringLiteral("Wiegand"));
    TabSheetALPHA = makePage(PageControl2, QStringLiteral("TabSheetALPHA"), QStringLiteral("ALPHA"));
    TabSheetTqz = makePage(PageControl2, QStringLiteral("TabSheetTqz"), QStringLiteral("K4000"));
    buildTab433(TabSheet433);
    buildTab900(TabSheet900);
    buildTabWG(TabSheetWG);
    buildTabALPHA(TabSheetALPHA);
    v->addWidget(PageControl2, 1);
}

// The 900 page is a grid of command buttons with their parameter boxes beside them; rows are
// counted by r, so a row is added by placing widgets and then incrementing it.
void TFormPLUV::buildTab900(QWidget *page)
{
    auto *g = new QGridLayout(page);
    g->setContentsMargins(4, 4, 4, 4);
    // Creates the button into the member passed by reference and returns it, so creation, storage
    // and placement happen in one call; a null hint leaves the button without a tooltip.
    auto btn = [&](QPushButton *&b, const char *name, const char *caption, const char *hint) {
        b = plat::makeButton(page, QString::fromLatin1(name), QString::fromLatin1(caption));
        if (hint)
            b->setToolTip(QString::fromLatin1(hint));
        return b;
    };
    // Same pattern as btn for combo boxes, with a minimum width of 60 so a four-digit hex value
    // stays readable.
    auto box = [&](QComboBox *&c, const char *name, const char *text, const QStringList &items, const char *hint) {
        c = plat::makeCombo(page, QString::fromLatin1(name), QString::fromLatin1(text), items);
        if (hint)
            c->setToolTip(QString::fromLatin1(hint));
        c->setMinimumWidth(60);
        return c;
    };
    // Word addresses offered for the two single-tag write commands.
    const QStringList p15 = {"1", "2", "3", "4", "5"};
    int r = 0;
    g->addWidget(btn(BitBtnEPC_INIT_LABEL, "BitBtnEPC_INIT_LABEL", "INIT_LABEL", "initialise the tag (the only tag in the field)"), r, 0);
    g->addWidget(box(ComboBox_EPC_INIT_LABEL_W1, "ComboBox_EPC_INIT_LABEL_W1", "3008", {}, "manufacturer code 0000..FFFF"), r, 1);
    g->addWidget(box(ComboBox_EPC_INIT_LABEL_W2, "ComboBox_EPC_INIT_LABEL_W2", "0000", {}, "tag number 0000..FFFF"), r, 2);
    g->addWidget(btn(BitBtnEPC_INVENTORY_TIME, "BitBtnEPC_INVENTORY_TIME", "EPC_INVENTORY_TIME", "start INVENTORY mode"), r, 4);
    g->addWidget(box(ComboBoxEPC_INVENTORY_TIME_Q, "ComboBoxEPC_INVENTORY_TIME_Q", "20", {}, nullptr), r, 5);
    g->addWidget(box(ComboBoxEPC_INVENTORY_TIME_C, "ComboBoxEPC_INVENTORY_TIME_C", "5", {}, nullptr), r, 6);
    g->addWidget(box(ComboBoxEPC_INVENTORY_TIME_CNTR, "ComboBoxEPC_INVENTORY_TIME_CNTR", "15", {}, nullptr), r, 7);
    ++r;
    g->addWidget(btn(BitBtn_QELM_WR_DATA_EPC, "BitBtn_QELM_WR_DATA_EPC", "WR_DATA_EPC", "write a data word into the EPC area (the only tag in the field)"), r, 0);
    g->addWidget(box(ComboBox_QELM_WR_DATA_EPC_P, "ComboBox_QELM_WR_DATA_EPC_P", "1", p15, "address of the data word"), r, 1);
    g->addWidget(box(ComboBoxQELM_WR_DATA_EPC_DATA, "ComboBoxQELM_WR_DATA_EPC_DATA", "0000", {}, "word to write"), r, 2);
    g->addWidget(btn(BitBtnQELM_INVENTORY_STOP, "BitBtnQELM_INVENTORY_STOP", "INVENTORY_STOP", "stop INVENTORY mode"), r, 4);
    CheckBoxINV_LOG_ON = new QCheckBox(QStringLiteral("INV LOG ON"), page);
    CheckBoxINV_LOG_ON->setObjectName(QStringLiteral("CheckBoxINV_LOG_ON"));
    CheckBoxINV_LOG_ON->setToolTip(QStringLiteral("log inventory answers on the LOG tab"));
    // Spans columns 5 to 7, under the three inventory parameter boxes.
    g->addWidget(CheckBoxINV_LOG_ON, r, 5, 1, 3);
    ++r;
    g->addWidget(btn(BitBtn_QELM_WR_DATA_USER, "BitBtn_QELM_WR_DATA_USER", "WR_DATA_USER", "write a data word into the USER area (the only tag in the field)"), r, 0);
    g->addWidget(box(ComboBox_QELM_WR_DATA_USER_P, "ComboBox_QELM_WR_DATA_USER_P", "1", p15, "address of the data word"), r, 1);
    g->addWidget(box(ComboBoxQELM_WR_DATA_USER_DATA, "ComboBoxQELM_WR_DATA_USER_DATA", "0000", {}, "word to write"), r, 2);
    g->addWidget(btn(BitBtn900_SET_ATT_OUT, "BitBtn900_SET_ATT_OUT", "SET_ATT_OUT", nullptr), r, 4);
    g->addWidget(box(ComboBox900_SET_ATT_OUT, "ComboBox900_SET_ATT_OUT", "10", {}, nullptr), r, 5);
    ++r;
    g->addWidget(btn(BitBtn_QELM_RD_DATA_EPC, "BitBtn_QELM_RD_DATA_EPC", "RD_DATA_EPC", "read the tag's EPC area (the only tag in the field)"), r, 0);
    g->addWidget(btn(BitBtnQELM_RD_DATA_USER, "BitBtnQELM_RD_DATA_USER", "RD_DATA_USER", "read the tag's USER area (the only tag in the field)"), r, 1, 1, 2);
    g->addWidget(btn(BitBtn900_QUERY_ACK, "BitBtn900_QUERY_ACK", "QUERY_ACK", nullptr), r, 4);
    ++r;
    g->addWidget(btn(BitBtnQELM_CURR_WR_DATA_EPC, "BitBtnQELM_CURR_WR_DATA_EPC", "CURR_WR_DATA_EPC", "write a word into the EPC area of the tag with a given number"), r, 0);
    g->addWidget(box(ComboBoxQELM_CURR_WR_DATA_EPC_M, "ComboBoxQELM_CURR_WR_DATA_EPC_M", "0001", {}, "tag number"), r, 1);
    g->addWidget(box(ComboBoxQELM_CURR_WR_DATA_EPC_P, "ComboBoxQELM_CURR_WR_DATA_EPC_P", "1", {}, "number (address) of the word to write"), r, 2);
    g->addWidget(box(ComboBoxQELM_CURR_WR_DATA_EPC_W, "ComboBoxQELM_CURR_WR_DATA_EPC_W", "1234", {}, "word to write"), r, 3);
    g->addWidget(btn(BitBtnQELM_CURR_RD_DATA_EPC, "BitBtnQELM_CURR_RD_DATA_EPC", "CURR_RD_DATA_EPC", "read the EPC area of a given tag"), r, 4);
    ++r;
    g->addWidget(btn(BitBtnQELM_CURR_WR_DATA_USER, "BitBtnQELM_CURR_WR_DATA_USER", "CURR_WR_DATA_USER", "write a word into the USER area of the tag with a given number"), r, 0);
    g->addWidget(btn(BitBtnQELM_CURR_RD_DATA_USER, "BitBtnQELM_CURR_RD_DATA_USER", "CURR_RD_DATA_USER", "read the USER area of a given tag"), r, 4);
    // The empty row below the last one and column 8 absorb the spare space, so the grid stays
    // packed in the top-left corner.
    g->setRowStretch(r + 1, 1);
    g->setColumnStretch(8, 1);
}

// A column of controls on the left and the tag list on the right, where the stretch factor 1 gives
// the tag list the spare width.
void TFormPLUV::buildTabANT_TEST()
{
    QWidget *p = TabSheet_ANT_TEST;
    auto *h = new QHBoxLayout(p);
    auto *left = new QVBoxLayout;
    BitBtn_ANT_TEST_dev_found = plat::makeButton(p, QStringLiteral("BitBtn_ANT_TEST_dev_found"), QStringLiteral("COM"));
    BitBtn_ANT_TEST_START = plat::makeButton(p, QStringLiteral("BitBtn_ANT_TEST_START"), QStringLiteral("START"));
    BitBtn_ANT_TEST_STOP = plat::makeButton(p, QStringLiteral("BitBtn_ANT_TEST_STOP"), QStringLiteral("STOP"));
    ComboBox_ANT_TEST_STOP_INV = plat::makeCombo(p, QStringLiteral("ComboBox_ANT_TEST_STOP_INV"), QStringLiteral("5"));
    Label_ANT_TEST_INV_COUNT = plat::makeLabel(p, QStringLiteral("Label_ANT_TEST_INV_COUNT"), QStringLiteral("INV:"));
    LabelANT_TEST_TAG_COUNT = makeBigLabel(p, QStringLiteral("LabelANT_TEST_TAG_COUNT"), QStringLiteral("TAGs:"), 20);
    Label_ANT_TEST_TIME = plat::makeLabel(p, QStringLiteral("Label_ANT_TEST_TIME"), QString());
    Memo_ANT_TEST_info = makeMemo(p, QStringLiteral("Memo_ANT_TEST_info"));
    left->addWidget(BitBtn_ANT_TEST_dev_found);
    left->addWidget(BitBtn_ANT_TEST_START);
    left->addWidget(BitBtn_ANT_TEST_STOP);
    left->addWidget(ComboBox_ANT_TEST_STOP_INV);
    left->addWidget(Label_ANT_TEST_INV_COUNT);
    left->addWidget(LabelANT_TEST_TAG_COUNT);
    left->addWidget(Label_ANT_TEST_TIME);
    left->addWidget(Memo_ANT_TEST_info, 1);
    h->addLayout(left);
    MemoANT_TEST_TAGS = makeMemo(p, QStringLiteral("MemoANT_TEST_TAGS"), pixelFont(QStringLiteral("Courier New"), 11));
    h->addWidget(MemoANT_TEST_TAGS, 1);
}

// A row of buttons and a capacity label above three side-by-side log lists that share the height.
void TFormPLUV::buildTabLOG()
{
    QWidget *p = TabSheetLOG;
    auto *v = new QVBoxLayout(p);
    auto *row = new QHBoxLayout;
    BitBtnLOG_INV_START = plat::makeButton(p, QStringLiteral("BitBtnLOG_INV_START"), QStringLiteral("INV_START"));
    BitBtnLOG_INV_STOP = plat::makeButton(p, QStringLiteral("BitBtnLOG_INV_STOP"), QStringLiteral("INV_STOP"));
    BitBtnLOG_SaveFilles = plat::makeButton(p, QStringLiteral("BitBtnLOG_SaveFilles"), QStringLiteral("SAVE"));
    LabelLOG_NUM_INV = plat::makeLabel(p, QStringLiteral("LabelLOG_NUM_INV"), QStringLiteral("CAPACITY:"));
    row->addWidget(BitBtnLOG_INV_START);
    row->addWidget(BitBtnLOG_INV_STOP);
    row->addWidget(BitBtnLOG_SaveFilles);
    row->addWidget(LabelLOG_NUM_INV);
    row->addStretch(1);
    v->addLayout(row);
    auto *lists = new QHBoxLayout;
    MemoLOG_ALL = makeMemo(p, QStringLiteral("MemoLOG_ALL"));
    MemoLOG_STR = makeMemo(p, QStringLiteral("MemoLOG_STR"));
    MemoLOG_STR_FILTR = makeMemo(p, QStringLiteral("MemoLOG_STR_FILTR"));
    lists->addWidget(MemoLOG_ALL);
    lists->addWidget(MemoLOG_STR);
    lists->addWidget(MemoLOG_STR_FILTR);
    v->addLayout(lists, 1);
}

void TFormPLUV::buildTabSAW2011()
{
    QWidget *p = TabSheetSAW2011;
    auto *h = new QHBoxLayout(p);
    auto *g = new QGridLayout;
    BitBtnSAW2011_COM = plat::makeButton(p, QStringLiteral("BitBtnSAW2011_COM"), QStringLiteral("COM"));
    BitBtnSAW2011_COLLECTION = plat::makeButton(p, QStringLiteral("BitBtnSAW2011_COLLECTION"), QStringLiteral("COLLECTION"));
    BitBtnTimerSAW2011 = plat::makeButton(p, QStringLiteral("BitBtnTimerSAW2011"), QStringLiteral("TIMER"));
    ComboBoxTomerSAW2011Period = plat::makeCombo(p, QStringLiteral("ComboBoxTomerSAW2011Period"), QStringLiteral("60"),
                                                 {"60", "120", "180", "300", "600"});
    LabelSAW2011TimerCount = makeBigLabel(p, QStringLiteral("LabelSAW2011TimerCount"), QStringLiteral("cntr"), 20);
    g->addWidget(BitBtnSAW2011_COM, 0, 0);
    g->addWidget(BitBtnSAW2011_COLLECTION, 1, 0);
    g->addWidget(BitBtnTimerSAW2011, 2, 0);
    g->addWidget(ComboBoxTomerSAW2011Period, 2, 1);
    g->addWidget(LabelSAW2011TimerCount, 3, 0, 1, 2);
    // Pointers to the member pointers let one loop fill three named members. For i = 0 the tag is
    // "FEDCBAF0", the button is named "BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF0" with caption
    // "SEND_COP_READ_USER_ID EEEE FEDCBAF0", and it sits in row 4 with LabelSAW2011_0 beside it.
    QPushButton **readButtons[] = {&BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF0, &BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF1,
                                   &BitBtnSEND_COP_READ_USER_ID_EEEE_FEDCBAF2};
    QLabel **readLabels[] = {&LabelSAW2011_0, &LabelSAW2011_1, &LabelSAW2011_2};
    for (int i = 0; i < 3; ++i) {
        const QString tag = QStringLiteral("FEDCBAF%1").arg(i);
        *readButtons[i] = plat::makeButton(p, QStringLiteral("BitBtnSEND_COP_READ_USER_ID_EEEE_") + tag,
                                           QStringLiteral("SEND_COP_READ_USER_ID EEEE ") + tag);
        *readLabels[i] = makeBigLabel(p, QStringLiteral("LabelSAW2011_%1").arg(i), QStringLiteral("Lab"), 20);
        g->addWidget(*readButtons[i], 4 + i, 0);
        g->addWidget(*readLabels[i], 4 + i, 1);
    }
    // Row 7 is the first free row after the three read rows (4 to 6); stretching it keeps the grid
    // at the top.
    g->setRowStretch(7, 1);
    h->addLayout(g);
    MemoSAW2011_Info = makeMemo(p, QStringLiteral("MemoSAW2011_Info"), pixelFont(QStringLiteral("Courier New"), 11));
    h->addWidget(MemoSAW2011_Info, 1);
}

void TFormPLUV::buildTabKAMAZ()
{
    QWidget *p = TabSheetKAMAZ;
    auto *h = new QHBoxLayout(p);
    auto *left = new QVBoxLayout;
    BitBtnKAMAZ_START_INV = plat::makeButton(p, QStringLiteral("BitBtnKAMAZ_START_INV"), QStringLiteral("START"));
    BitBtnKAMAZ_STOP_INV = plat::makeButton(p, QStringLiteral("BitBtnKAMAZ_STOP_INV"), QStringLiteral("STOP"));
    left->addWidget(BitBtnKAMAZ_START_INV);
    left->addWidget(BitBtnKAMAZ_STOP_INV);
    // The member pointers and object names pair up by index, so both arrays must keep the same
    // order and length of five.
    QLabel **labels[] = {&LabelKAMAZ_DATE, &LabelKAMAZ_Time, &LabelKAMAZ_Rota, &LabelKAMAZ_AVTO, &LabelKAMAZ_REG_SIGN};
    const char *names[] = {"LabelKAMAZ_DATE", "LabelKAMAZ_Time", "LabelKAMAZ_Rota", "LabelKAMAZ_AVTO", "LabelKAMAZ_REG_SIGN"};
    for (int i = 0; i < 5; ++i) {
        *labels[i] = makeBigLabel(p, QString::fromLatin1(names[i]), QStringLiteral(":"), 18);
        left->addWidget(*labels[i]);
    }
    left->addStretch(1);
    h->addLayout(left, 1);
    MemoKAMAZ = makeMemo(p, QStringLiteral("MemoKAMAZ"));
    h->addWidget(MemoKAMAZ, 1);
}

void TFormPLUV::connectClicks(std::initializer_list<std::pair<QPushButton *, Handler>> clicks)
{
    // The handler is copied into the lambda because the initializer list and its pairs are gone
    // once this call returns; each click then calls that member function on this window.
    for (const auto &[button, handler] : clicks)
        plat::connectHandler(button, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
}

void TFormPLUV::connectDblClicks(std::initializer_list<std::pair<plat::Memo *, Handler>> lists)
{
    for (const auto &[memo, handler] : lists)
        plat::connectHandler(memo, &plat::Memo::doubleClicked, this, [this, h = handler] { (this->*h)(); });
}

void TFormPLUV::connectCoreHandlers()
{
    // Double-clicking one of these three memos clears it.
    connectDblClicks({
        {MemoUTIL_SEND, &TFormPLUV::MemoUTIL_SENDDblClick},
        {MemoUTIL_REC, &TFormPLUV::MemoUTIL_RECDblClick},
        {MemoTERMINAL, &TFormPLUV::MemoTERMINALDblClick},
    });
    connectClicks({
        {BitBtnUTIL_FIND_COM, &TFormPLUV::BitBtnUTIL_FIND_COMClick},
        {BitBtn_ANT_TEST_dev_found, &TFormPLUV::BitBtn_ANT_TEST_dev_foundClick},
        {BitBtnUTIL_SEND_COMMAND, &TFormPLUV::BitBtnUTIL_SEND_COMMANDClick},
    });
    // Connected here, so ticks reach TimerMAINTimer only after the constructor has wired every
    // handler.
    plat::connectHandler(TimerMAIN, &QTimer::timeout, this, [this] { TimerMAINTimer(); });
}

void TFormPLUV::FormCreate()
{
    // Leaves only the title, UTIL and terminal pages in the tab bar; a double click on the title
    // brings the others back.
    for (QWidget *page : {TabSheet_ANT_TEST, TabSheetLOG, TabSheetSAW2011, TabSheetKAMAZ})
        PageControl1->setTabVisible(PageControl1->indexOf(page), false);
    PageControl1->setCurrentWidget(TabSheetUTIL);
    PageControl2->setCurrentWidget(TabSheet900);
    MemoUTIL_SEND->clearLines();
    MemoUTIL_REC->clearLines();
    MemoTERMINAL->clearLines();
    Memo_ANT_TEST_info->clearLines();
    // The antenna test and KAMAZ buttons start disabled; showDetectResult enables them only for a
    // 900 MHz reader.
    BitBtn_ANT_TEST_START->setEnabled(false);
    BitBtn_ANT_TEST_STOP->setEnabled(false);
    Label_ANT_TEST_INV_COUNT->setText(QString());
    MemoANT_TEST_TAGS->clearLines();
    LabelANT_TEST_TAG_COUNT->setText(QString());
    MemoLOG_ALL->clearLines();
    MemoLOG_STR->clearLines();
    MemoLOG_STR_FILTR->clearLines();
    MemoSAW2011_Info->clearLines();
    LabelSAW2011TimerCount->setText(QString());
    LabelSAW2011_0->setText(QString());
    LabelSAW2011_1->setText(QString());
    LabelSAW2011_2->setText(QString());
    MemoKAMAZ->clearLines();
    // The KAMAZ buttons wait for a 900 MHz reader.
    BitBtnKAMAZ_START_INV->setEnabled(false);
    BitBtnKAMAZ_STOP_INV->setEnabled(false);
}

void TFormPLUV::LabelTitleDblClick()
{
    // UTIL is in this list although FormCreate never hides it; showing an already visible tab has
    // no effect.
    for (QWidget *page : {TabSheetUTIL, TabSheet_ANT_TEST, TabSheetLOG, TabSheetSAW2011, TabSheetKAMAZ})
        PageControl1->setTabVisible(PageControl1->indexOf(page), true);
}

void TFormPLUV::MemoUTIL_SENDDblClick() { MemoUTIL_SEND->clearLines(); }
void TFormPLUV::MemoUTIL_RECDblClick() { MemoUTIL_REC->clearLines(); }
void TFormPLUV::MemoTERMINALDblClick() { MemoTERMINAL->clearLines(); }

void TFormPLUV::BitBtnUTIL_FIND_COMClick() { BF_START(); }
void TFormPLUV::BitBtn_ANT_TEST_dev_foundClick() { BF_START(); }

// Both the UTIL and the antenna test COM buttons start a search here. An attached port may still
// be running an inventory, which is stopped before the walk probes the ports.
void TFormPLUV::BF_START()
{
    if (Core->portObject())
        plat::guarded([this] { Core->StopInventory(); });
    Core->PrepareDetect();
    // walkWhileShowing holds this timer if it is active and restarts it at this one-second
    // interval after the walk.
    TimerMAIN->setInterval(1000);
    const DetectResult r = walkWhileShowing();
    Core->Attach(r);
    showDetectResult(r);
}

DetectResult TFormPLUV::walkWhileShowing()
{
    // The walk takes seconds on silent ports. The window paints each probe line as it goes
    // out, takes no command meanwhile (input waits until the walk ends, as it did when the
    // walk held this thread) and its timers hold still.
    QList<QTimer *> held;
    // Only active timers named "Timer..." are stopped, and only those are restarted afterwards, so
    // a timer that was off stays off.
    for (QTimer *t : findChildren<QTimer *>()) {
        if (t->isActive() && t->objectName().startsWith(QLatin1String("Timer"))) {
            held.append(t);
            t->stop();
        }
    }
    DetectResult r;
    QEventLoop loop;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The quit is queued behind the walk's lines, so every line is listed before the result.
    std::thread walker([this, &r, &loop] {
        r = Core->WalkPorts();
        // The quit is posted through the core rather than called from this thread, so the loop
        // runs on until the walk's queued lines have been handled.
        Core->runOnCoreThread([&loop] { loop.quit(); });
    });
    // Paints and handles queued events but drops keyboard and mouse input until the walk posts its
    // quit.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // By now the walk has returned and written r; the join ends the thread and makes that write
    // visible before r is read.
    walker.join();
    QGuiApplication::restoreOverrideCursor();
    for (QTimer *t : held)
        plat::setTimerEnabled(t, true);
    return r;
}

// A failed search goes back to the title page and turns the SAW2011 COM button red. A found reader
// selects its sub-page, restarts the clock timer and fills the status label and the port box.
void TFormPLUV::showDetectResult(const DetectResult &r)
{
    if (!r.found) {
        PageControl1->setCurrentWidget(TabSheetTITLE);
        plat::setFontColor(BitBtnSAW2011_COM, plat::clRed);
        return;
    }
    const bool is900 = r.page == rx::ReaderPage::P900;
    // For a 900 MHz reader the antenna test COM button shows the found port and is disabled, and
    // START becomes usable.
    if (is900) {
        BitBtn_ANT_TEST_START->setEnabled(true);
        BitBtn_ANT_TEST_dev_found->setText(r.port);
        BitBtn_ANT_TEST_dev_found->setEnabled(false);
    }
    // Pages by reader kind: P900 to the 900 page, P433 to the 433 page, WG to Wiegand, and any
    // other kind to the K4000 page.
    QWidget *page = is900                                ? TabSheet900
        : r.page == rx::ReaderPage::P433                 ? TabSheet433
        : r.page == rx::ReaderPage::WG                   ? TabSheetWG
                                                         : TabSheetTqz;
    PageControl2->setCurrentWidget(page);
    TimerMAIN->setInterval(1000);
    plat::setTimerEnabled(TimerMAIN, true);
    LabelCOM_PORT_STATUS->setText(r.definition);
    cbCOMPORT->setEditText(r.port);
    if (is900)
        BitBtnKAMAZ_START_INV->setEnabled(true);
    // Only this exact model name turns the button green; any other model leaves its colour as it
    // was.
    if (r.model == QLatin1String("VRX433-SAW"))
        plat::setFontColor(BitBtnSAW2011_COM, plat::clGreen);
}

void TFormPLUV::TimerMAINTimer()
{
    // The first tick after a detection lets answers wake the pump; until then (the first
    // second) they wait. Later ticks are the clock's alone.
    if (Core->linked()) {
        // Set on every tick, but only the first one after a link exists changes anything; PumpStep
        // then does the pump's work for this tick.
        Core->setPumpAwake(true);
        Core->PumpStep();
    }
    // One reading for the text and the next tick: two could straddle a second, and the label
    // would then show the old second until the tick after.
    const QTime now = plat::LocalTimeNow();
    Label_ANT_TEST_TIME->setText(plat::TimeText(now));
    // The next tick on the next second, when the clock's text changes.
    TimerMAIN->setInterval(1000 - now.msec());
}

// Every send from this window goes through here to the core, which owns the link.
void TFormPLUV::SendStringLine(const QString &NetADDR, const QString &SendStr)
{
    Core->SendStringLine(NetADDR, SendStr);
}

// Sends to whatever address the UTIL address box shows at that moment.
void TFormPLUV::SEND_STRING_COMA(const QString &str)
{
    SendStringLine(ComboBoxUTIL_ADDR->currentText(), str);
}

void TFormPLUV::BitBtnUTIL_SEND_COMMANDClick()
{
    // The box's current text, so a command edited by hand is sent as edited.
    const QString command = ComboBoxUTIL_COMMAND->currentText();
    const QString addr = ComboBoxUTIL_ADDR->currentText();
    SendStringLine(addr, command);
}
