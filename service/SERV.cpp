/*
 * Builds the service window: the command combos and buttons, the UID edit rows, the memos for sent
 * and received lines, and the data chart, which stays hidden until the View menu shows it,
 * together with ChartTools. Each command click goes through SendServiceCommand to ServiceCore,
 * which sends the command and returns the line to echo. Timer1, started by the first command,
 * calls core_->PumpStep, whose result fills the memos, the time label and the progress label, and
 * passes each new block to the chart. When the chart's axes change, ticks are placed and the
 * visible range is drawn again; the flags plotting_ and ticking_ stop those handlers from
 * re-entering. Closing the window stops the core, closes Form2 and quits the application.
 */
#include "SERV.h"

#include "COM_PORT_SELECT.h"
#include "ChartPane.h"
#include "ChartTools.h"
#include "ServiceFrames.h"

#include <CaptureControl.h>
#include <ChartMath.h>
#include <Errors.h>
#include <Handler.h>
#include <Widgets.h>

#include <QAction>
#include <QBuffer>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QScopedValueRollback>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Items of the first command combo. The empty entries are blank rows that separate groups, and the
// longer items carry sample values followed by the names of their fields.
const QStringList kSendStrAItems = {
    QStringLiteral("VERSION"),
    QStringLiteral("DATE"),
    QString(),
    QStringLiteral("GET_SNGL_UID"),
    QStringLiteral("WR_SNGL_UID   20  55       ADDR DATA"),
    QStringLiteral("WR8_SNGL_UID  20  11 22 33 44 55 66 77 88        ADDR  DATA DATA DATA"),
    QStringLiteral("RD_SNGL_UID   20             ADDR "),
    QString(),
    QStringLiteral("COLLISION_ARBITRATION  2  10   10    NUM_ID   NUM_TRY  NUM_TRYX"),
    QString(),
    QStringLiteral("RD_CURRENT_UID  0  E0 04 BA 88 99 00 00 00      ADDR  ID"),
    QStringLiteral("WR_CURRENT_UID  0 77   E0 04 BA 88 99 00 00 00      ADDR DATA ID"),
    QStringLiteral("WR8_CURRENT_UID  20  11 22 33 44 55 66 77 88     E0 04 BA 88 99 00 00 00  ADDR DATA8  ID"),
};

// Two-digit address texts; srv::AddressByteFromText reads the one selected each time a command is
// sent.
QStringList addrItems()
{
    return {QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"),
            QStringLiteral("04"), QStringLiteral("05"), QStringLiteral("06")};
}

// One "SET_RF_MHZ  f" item for each whole f from `from` to `to`, both included. For example,
// rfItems(850, 870) gives 21 items, and from > to gives an empty list.
QStringList rfItems(int from, int to)
{
    QStringList l;
    for (int f = from; f <= to; ++f)
        l << QStringLiteral("SET_RF_MHZ  %1").arg(f);
    return l;
}

// Every button is 22 pixels high and placed at its designed x and y; the name becomes its object
// name.
QPushButton *button(QWidget *w, const char *name, const QString &caption, int x, int y, int width)
{
    QPushButton *b = plat::makeButton(w, QString::fromLatin1(name), caption);
    b->setGeometry(x, y, width, 22);
    return b;
}

// Combos are 21 pixels high and open with up to 20 rows before they scroll.
QComboBox *combo(QWidget *w, const char *name, const QString &text, const QStringList &items, int x, int y,
                 int width)
{
    QComboBox *c = plat::makeCombo(w, QString::fromLatin1(name), text, items);
    c->setGeometry(x, y, width, 21);
    c->setMaxVisibleItems(20);
    return c;
}

// Unlike button and combo, this makes its QLineEdit directly and sets the object name itself.
QLineEdit *edit(QWidget *w, const char *name, const QString &text, int x, int y, int width)
{
    auto *e = new QLineEdit(text, w);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, width, 21);
    e->setCursorPosition(0); // show the start of a text wider than its field
    return e;
}

// The client area's fixed size while the chart is hidden; setChartShown goes back to it when the
// chart is hidden again.
constexpr int kClientW = 985;
constexpr int kClientH = 475;
// Where the chart goes when the View menu shows it: just below the client area, tall enough
// to read (the designed 65 pixels leave no room for a plot once axes are drawn), with its
// labels under it.
constexpr int kShownChartTop = 480;
// With the chart shown, the client height becomes 480 + 204 + 56 + 8 = 748.
constexpr int kShownChartH = 204;

} // namespace

// TIME_SEND and BEEP_ON are initialised from core_'s fields. Members initialise in declaration
// order, so core_ must be declared before them in the class.
TForm1::TForm1(QWidget *parent, TMyCOMServiceThread *thread, const QString &choiceFolder)
    : QMainWindow(parent), core_(new ServiceCore(thread, choiceFolder, this)), TIME_SEND(core_->TIME_SEND),
      BEEP_ON(core_->BEEP_ON)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Veldor DSP service"));
    // 8 points at 96 dpi.
    setFont(plat::windowsFont(QStringLiteral("MS Sans Serif"), 11));
    // The widgets must exist before FormCreate connects the core's signals and starts it, because
    // those handlers write into them.
    buildWindow();
    FormCreate();
}

// Stop also runs in closeEvent. Calling it here stops the thread as well when the window is
// destroyed without a close event.
TForm1::~TForm1()
{
    core_->Stop();
}

void TForm1::buildWindow()
{
    // Every child is placed at absolute coordinates inside this fixed-size widget.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Form1Client"));
    client_->setFixedSize(kClientW, kClientH);
    setCentralWidget(client_);
    QWidget *w = client_;

    LabelCOM_PORT_STATUS = plat::makeLabel(w, QStringLiteral("LabelCOM_PORT_STATUS"), QStringLiteral("COM:"));
    LabelCOM_PORT_STATUS->move(8, 0);
    LabelCOM_PORT_STATUS->resize(265, 16);
    lbTIME_COMMAND = plat::makeLabel(w, QStringLiteral("lbTIME_COMMAND"), QStringLiteral("00:00:00"));
    lbTIME_COMMAND->move(280, 0);
    lbTIME_COMMAND->resize(120, 16);
    LabelCAPTURE = new QLabel(w);
    LabelCAPTURE->move(410, 0);
    LabelCAPTURE->resize(380, 16);

    SpeedButtonSendA = button(w, "SpeedButtonSendA", QStringLiteral("Send 1"), 8, 32, 49);
    ComboBoxSendStrA = combo(w, "ComboBoxSendStrA", QStringLiteral("VERSION"), kSendStrAItems, 72, 32, 489);
    ComboBoxSelectADDR_A = combo(w, "ComboBoxSelectADDR_A", QStringLiteral("01"), addrItems(), 568, 32, 49);
    SpeedButtonSend2 = button(w, "SpeedButtonSend2", QStringLiteral("Send 2"), 8, 56, 49);
    ComboBoxSendB = combo(w, "ComboBoxSendB", QStringLiteral("SET_RF_MHZ  866"), rfItems(850, 870), 72, 56, 241);
    sbTIMER = button(w, "sbTIMER", QStringLiteral("TIMER"), 800, 24, 65);
    sbBEEP = button(w, "sbBEEP", QStringLiteral("BEEP"), 800, 48, 65);

    const QFont mono = plat::windowsFont(QStringLiteral("Courier New"), 12);
    MemoSendViewA = new plat::Memo(w, QStringLiteral("MemoSendViewA"));
    MemoSendViewA->setGeometry(8, 88, 505, 145);
    MemoSendViewA->setFont(mono);
    MemoRecViewA = new plat::Memo(w, QStringLiteral("MemoRecViewA"));
    MemoRecViewA->setGeometry(520, 88, 409, 145);
    MemoRecViewA->setFont(mono);
    // CaptureControl reports through LabelCAPTURE and is attached to the received-lines memo.
    Capture = new plat::CaptureControl(this, LabelCAPTURE);
    Capture->attach(MemoRecViewA);
    sbSETUP = button(w, "sbSETUP", QStringLiteral("SELECT Serial Port"), 776, 408, 153);

    // The UID rows must exist before the handlers further down are connected to their buttons.
    buildUidArea(w);

    // Built but never shown, as designed.
    SpeedButtonSendB = button(w, "SpeedButtonSendB", QStringLiteral("Send"), 16, 512, 49);
    QStringList bItems = rfItems(860, 870);
    bItems << QString();
    ComboBoxSendStrB = combo(w, "ComboBoxSendStrB", QStringLiteral("SET_RF_MHZ  866"), bItems, 80, 512, 305);
    ComboBoxSelectADDR_B = combo(w, "ComboBoxSelectADDR_B", QStringLiteral("01"), addrItems(), 400, 512, 49);
    sbTransponderA = button(w, "sbTransponderA", QStringLiteral("TRANSPONDER_A"), 8, 632, 105);
    sbTrnsA = button(w, "sbTrnsA", QStringLiteral("TRNS_A"), 8, 656, 73);
    sbTEST = button(w, "sbTEST", QStringLiteral("TEST"), 600, 640, 137);
    // Their y positions of 512 and below already lie past the 475-pixel client height. Hiding them
    // also keeps them out of the layout when the client area grows for the chart.
    for (QWidget *h : std::initializer_list<QWidget *>{SpeedButtonSendB, ComboBoxSendStrB, ComboBoxSelectADDR_B,
                                                       sbTransponderA, sbTrnsA, sbTEST})
        h->setVisible(false);

    // buildChart runs before the flat-button loop below. That way SAVE DATA, and any button
    // ChartTools has put into the client area by then, also gets the hover filter.
    buildChart(w);

    // Timer1 is built stopped; SendServiceCommand starts it with the first command.
    Timer1 = plat::makeTimer(this, QStringLiteral("Timer1"), ServiceCore::kPumpSafetyMs, false);
    // Timer2a repeats the Send 1 command every 200 ms while TIMER is on. Timer3a sends
    // GET_SNGL_UID on each 1000 ms tick.
    Timer2a = plat::makeTimer(this, QStringLiteral("Timer2a"), 200, false);
    Timer3a = plat::makeTimer(this, QStringLiteral("Timer3a"), 1000, false);

    // Below the client area, so the designed controls keep their places.
    lbBLOCK_PROGRESS = new QLabel(this);
    lbBLOCK_PROGRESS->setObjectName(QStringLiteral("lbBLOCK_PROGRESS"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    // A stretch of 1 lets the progress label take the width of the status bar.
    statusBar()->addWidget(lbBLOCK_PROGRESS, 1);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    // The action starts unchecked to match the chart, which buildChart leaves hidden.
    actViewChart = view->addAction(QStringLiteral("&Data chart"));
    actViewChart->setObjectName(QStringLiteral("actViewChart"));
    actViewChart->setCheckable(true);
    actViewChart->setChecked(false);

    plat::connectHandler(SpeedButtonSendA, &QPushButton::clicked, this, [this] { SpeedButtonSendAClick(); });
    plat::connectHandler(SpeedButtonSend2, &QPushButton::clicked, this, [this] { SpeedButtonSend2Click(); });
    plat::connectHandler(SpeedButtonSendB, &QPushButton::clicked, this, [this] { SpeedButtonSendBClick(); });
    plat::connectHandler(sbTransponderA, &QPushButton::clicked, this, [this] { sbTransponderAClick(); });
    plat::connectHandler(sbTrnsA, &QPushButton::clicked, this, [this] { sbTrnsAClick(); });
    plat::connectHandler(sbTEST, &QPushButton::clicked, this, [this] { sbTESTClick(); });
    plat::connectHandler(sbTIMER, &QPushButton::clicked, this, [this] { sbTIMERClick(); });
    plat::connectHandler(sbBEEP, &QPushButton::clicked, this, [this] { sbBEEPClick(); });
    plat::connectHandler(sbSETUP, &QPushButton::clicked, this, [this] { sbSETUPClick(); });
    plat::connectHandler(MemoSendViewA, &plat::Memo::doubleClicked, this, [this] { MemoSendViewADblClick(); });
    plat::connectHandler(MemoRecViewA, &plat::Memo::doubleClicked, this, [this] { MemoRecViewADblClick(); });
    plat::connectHandler(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    plat::connectHandler(Timer2a, &QTimer::timeout, this, [this] { Timer2aTimer(); });
    plat::connectHandler(Timer3a, &QTimer::timeout, this, [this] { Timer3aTimer(); });
    plat::connectHandler(sbGET_SNGL_UID, &QPushButton::clicked, this, [this] { sbGET_SNGL_UIDClick(); });
    plat::connectHandler(sbWR_SINGL_UID, &QPushButton::clicked, this, [this] { sbWR_SINGL_UIDClick(); });
    plat::connectHandler(sbWR8_SNGL_UID, &QPushButton::clicked, this, [this] { sbWR8_SNGL_UIDClick(); });
    plat::connectHandler(sbRD_SNGL_UID, &QPushButton::clicked, this, [this] { sbRD_SNGL_UIDClick(); });
    plat::connectHandler(sbRD_CURRENT_UID, &QPushButton::clicked, this, [this] { sbRD_CURRENT_UIDClick(); });
    plat::connectHandler(sbWR_CURRENT_UID, &QPushButton::clicked, this, [this] { sbWR_CURRENT_UIDClick(); });
    plat::connectHandler(sbWR8_CURRENT_UID, &QPushButton::clicked, this, [this] { sbWR8_CURRENT_UIDClick(); });
    plat::connectHandler(sbCOLLISION_ARBITRATION, &QPushButton::clicked, this,
                         [this] { sbCOLLISION_ARBITRATIONClick(); });
    plat::connectHandler(SpBtnSaveDATA, &QPushButton::clicked, this, [this] { SpBtnSaveDATAClick(); });
    // Flat buttons: the panel shows only under the mouse.
    for (QPushButton *b : client_->findChildren<QPushButton *>()) {
        b->setFlat(true);
        // eventFilter turns the flat look off on Enter and back on on Leave.
        b->installEventFilter(this);
    }
    // The handler reads isChecked() instead of taking the signal's argument.
    plat::connectHandler(actViewChart, &QAction::toggled, this, [this] { setChartShown(actViewChart->isChecked()); });
    // The filter catches double clicks on this field; see eventFilter.
    meRD_CURRENT_UID_UID->installEventFilter(this);
}

void TForm1::buildUidArea(QWidget *w)
{
    // The rows sit 24 pixels apart from y 240, with one row skipped at 336. Each button's handler
    // passes the texts of the edits in its row to a srv text builder.
    sbGET_SNGL_UID = button(w, "sbGET_SNGL_UID", QStringLiteral("GET_SNGL_UID"), 8, 240, 137);

    sbWR_SINGL_UID = button(w, "sbWR_SINGL_UID", QStringLiteral("WR_SNGL_UID"), 8, 264, 137);
    meWR_ADDR = edit(w, "meWR_ADDR", QStringLiteral("20"), 168, 264, 49);
    meWR_DATA = edit(w, "meWR_DATA", QStringLiteral("55"), 240, 264, 41);

    sbWR8_SNGL_UID = button(w, "sbWR8_SNGL_UID", QStringLiteral("WR8_SNGL_UID"), 8, 288, 137);
    meWR8_SNGL_UID_ADDR = edit(w, "meWR8_SNGL_UID_ADDR", QStringLiteral("20"), 168, 288, 49);
    meWR8_SNGL_UID_DATA = edit(w, "meWR8_SNGL_UID_DATA", QStringLiteral("11 22 33 44 55 66 77 88"), 240, 288, 137);

    sbRD_SNGL_UID = button(w, "sbRD_SNGL_UID", QStringLiteral("RD_SNGL_UID"), 8, 312, 137);
    meRD_SNGL_UID_ADDR = edit(w, "meRD_SNGL_UID_ADDR", QStringLiteral("20"), 168, 312, 49);

    sbRD_CURRENT_UID = button(w, "sbRD_CURRENT_UID", QStringLiteral("RD_CURRENT_UID"), 8, 360, 137);
    meRD_CURRENT_UID_ADDR = edit(w, "meRD_CURRENT_UID_ADDR", QStringLiteral("0"), 168, 360, 46);
    meRD_CURRENT_UID_UID = edit(w, "meRD_CURRENT_UID_UID", QStringLiteral("E0 04 42 B3 05 01 00 00"), 400, 360, 137);

    sbWR_CURRENT_UID = button(w, "sbWR_CURRENT_UID", QStringLiteral("WR_CURRENT_UID"), 8, 384, 137);
    meWR_CURRENT_UID_ADDR = edit(w, "meWR_CURRENT_UID_ADDR", QStringLiteral("20"), 168, 384, 49);
    meWR_CURRENT_UID_DATA = edit(w, "meWR_CURRENT_UID_DATA", QStringLiteral("55"), 240, 384, 41);
    meWR_CURRENT_UID_UID = edit(w, "meWR_CURRENT_UID_UID", QStringLiteral("E0 04 42 B3 05 01 00 00"), 400, 384, 137);

    sbWR8_CURRENT_UID = button(w, "sbWR8_CURRENT_UID", QStringLiteral("WR8_CURRENT_UID"), 8, 408, 137);
    meWR8_CURRENT_UID_ADDR = edit(w, "meWR8_CURRENT_UID_ADDR", QStringLiteral("20"), 168, 408, 49);
    meWR8_CURRENT_UID_DATA =
        edit(w, "meWR8_CURRENT_UID_DATA", QStringLiteral("00 11 22 33 44 55 66 77 "), 240, 408, 129);
    meWR8_CURRENT_UID_UID = edit(w, "meWR8_CURRENT_UID_UID", QStringLiteral("E0 04 42 B3 05 01 00 00"), 400, 408, 137);

    sbCOLLISION_ARBITRATION =
        button(w, "sbCOLLISION_ARBITRATION", QStringLiteral("COLLISION_ARBITRATION"), 584, 240, 153);
    meCOLLISION_ARBITRATION_N = edit(w, "meCOLLISION_ARBITRATION_N", QStringLiteral("2"), 752, 240, 33);
    meCOLLISION_ARBITRATION_X = edit(w, "meCOLLISION_ARBITRATION_X", QStringLiteral("20"), 792, 240, 33);
    meCOLLISION_ARBITRATION_Y = edit(w, "meCOLLISION_ARBITRATION_Y", QStringLiteral("20"), 832, 240, 33);
}

// Series1 is attached to both value axes. The axes start at 0..1 and -1..1 until plotBlock sets
// them from a block.
void TForm1::buildChart(QWidget *w)
{
    QChart *chart = makeChart(QStringLiteral("TChart"));
    Series1 = new QLineSeries;
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setName(QStringLiteral("Series1"));
    Series1->setColor(Qt::red);
    Series1->setPointsVisible(false);
    Series1->setPointLabelsVisible(false);
    chart->addSeries(Series1);
    auto *ax = new QValueAxis;
    // Integer labels, because x is a word index and y is a sample value.
    ax->setLabelFormat(QStringLiteral("%d"));
    auto *ay = new QValueAxis;
    ay->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    Series1->attachAxis(ax);
    Series1->attachAxis(ay);
    ax->setRange(0, 1);
    ay->setRange(-1, 1);

    Chart1 = new QChartView(chart, w);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    // Drag a rectangle to zoom in; the right button opens the menu (zoom out, saves).
    Chart1->setRubberBand(QChartView::RectangleRubberBand);
    // The viewport filter swallows the right-button release, so the view's own zoom-out never sees
    // it.
    Chart1->viewport()->installEventFilter(this);
    // Ticks first: they may widen the range, which is then drawn once.
    plat::connectHandler(ax, &QValueAxis::rangeChanged, this, [this] {
        placeTicks();
        plotVisible();
    });
    // A change in y only moves ticks; the words drawn depend on the x range alone.
    plat::connectHandler(ay, &QValueAxis::rangeChanged, this, [this] { placeTicks(); });

    chartMenu_ = new QMenu(this);
    chartMenu_->setObjectName(QStringLiteral("menuChart"));
    // Helper that adds a menu action, names it and connects its triggered signal to the handler.
    auto item = [this](const char *name, const QString &text, auto handler) {
        QAction *a = chartMenu_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        plat::connectHandler(a, &QAction::triggered, this, handler);
    };
    // Zoom out acts on whichever chart is shown, which may be the spectrum or the histogram view.
    item("actChartZoomOut", QStringLiteral("Zoom &out"), [this] { chartTools->shownChart()->zoomOut(); });
    // showWhole returns false on the time view. The window then resets the zoom and plots the
    // whole block again, which also recomputes both axis ranges.
    item("actChartWholeBlock", QStringLiteral("&Whole block"), [this] {
        if (chartTools->showWhole())
            return;
        Chart1->chart()->zoomReset();
        plotBlock();
    });
    chartMenu_->addSeparator();
    item("actChartSaveData", QStringLiteral("Save &data..."), [this] { SpBtnSaveDATAClick(); });
    item("actChartSaveImage", QStringLiteral("Save &image (PNG)..."), [this] { SaveChartImage(); });
    // With CustomContextMenu the view emits customContextMenuRequested, and the menu opens at the
    // cursor.
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    plat::connectHandler(Chart1, &QChartView::customContextMenuRequested, this,
                         [this] { chartMenu_->popup(QCursor::pos()); });
    // Designed place while hidden: y 560, below the 475-pixel client area.
    Chart1->setGeometry(8, 560, 833, 65);
    Chart1->setVisible(false);
    SpBtnSaveDATA = button(w, "SpBtnSaveDATA", QStringLiteral("SAVE DATA"), 856, 560, 81);
    SpBtnSaveDATA->setVisible(false);
    // ChartTools receives the menu so the spectrum and histogram views offer it too.
    chartTools = new ChartTools(this, w, Chart1, Series1, chartMenu_, core_);
}

void TForm1::setChartShown(bool shown)
{
    if (shown) {
        // The client grows before the chart is moved into its new room. On hiding, the chart is
        // moved back first and the client then shrinks.
        client_->setFixedSize(kClientW, kShownChartTop + kShownChartH + ChartTools::kLabelsHeight + 8);
        Chart1->setGeometry(8, kShownChartTop, 833, kShownChartH);
        SpBtnSaveDATA->move(856, kShownChartTop);
    } else {
        Chart1->setGeometry(8, 560, 833, 65);
        SpBtnSaveDATA->move(856, 560);
        client_->setFixedSize(kClientW, kClientH);
    }
    Chart1->setVisible(shown);
    SpBtnSaveDATA->setVisible(shown);
    chartTools->setShown(shown);
    // A changed setChecked emits toggled, which calls back here with the same value. On that
    // second call the check finds nothing to change and stops.
    if (actViewChart->isChecked() != shown)
        actViewChart->setChecked(shown);
    // The fixed-size client area has just changed, so the main window is resized to fit it.
    adjustSize();
}

void TForm1::FormCreate()
{
    // All handlers are connected before core_->Start(), so signals emitted during Start are not
    // missed.
    plat::connectHandler(core_, &ServiceCore::portChoiceUnusable, this, [this] {
        // Said once, here, once the window is up; the thread and Form2 go on with COM1.
        QTimer::singleShot(0, this, [this] {
            plat::guarded([this] {
                plat::messageBox(this, QStringLiteral("\"SRV.dat\" can be neither read nor written; working on COM1."));
            });
        });
    });
    // The thread goes on without its port at once; the box is shown here, on the core's word.
    connect(core_, &ServiceCore::portNotOpened, this, [this](const QString &detail) {
        // Capturing by reference is enough here because guarded runs the lambda before the handler
        // returns.
        plat::guarded([&] { plat::messageBox(this, QStringLiteral("COM порт не открыт"), detail); });
    });
    // A vanished or returned device is shown at once, also before the pump runs.
    plat::connectHandler(core_, &ServiceCore::linkChanged, this, [this] { LinkChanged(); });
    // Answers are held until the first command switches Timer1 on; then each wakes the pump.
    plat::connectHandler(core_, &ServiceCore::pumpReady, this, [this] {
        if (Timer1->isActive())
            Timer1Timer();
    });
    // The thread pointer is taken only after Start.
    core_->Start();
    COMServiceThread = core_->thread();
}

void TForm1::SendServiceCommand(const QString &text, QComboBox *addrSource, bool timed)
{
    // The port status is refreshed before each send.
    LabelCOM_PORT_STATUS->setText(core_->StatusText());
    // With the first command Timer1 starts. The queued pump call runs after this method returns,
    // so the sent line reaches the memo before any held answers.
    if (!Timer1->isActive()) {
        plat::setTimerEnabled(Timer1, true);
        // What was held comes after this command has gone, as the first tick brought it.
        QMetaObject::invokeMethod(this, [this] { plat::guarded([this] { Timer1Timer(); }); }, Qt::QueuedConnection);
    }
    // Commands without an address combo use address byte 1.
    const uint8_t address = addrSource ? srv::AddressByteFromText(addrSource->currentText()) : 1;
    // The last argument says whether the Send 1 combo is on a blank row, and it is passed with
    // every command, not only Send 1. An empty return means there is nothing to echo.
    const QString line =
        core_->SendServiceCommand(text, address, timed, ComboBoxSendStrA->currentText().isEmpty());
    if (!line.isEmpty())
        MemoSendViewA->appendLine(line);
}

void TForm1::SpeedButtonSendAClick()
{
    SendServiceCommand(ComboBoxSendStrA->currentText(), ComboBoxSelectADDR_A, true);
}

void TForm1::SpeedButtonSend2Click()
{
    SendServiceCommand(ComboBoxSendB->currentText(), ComboBoxSelectADDR_A, false);
}

void TForm1::SpeedButtonSendBClick()
{
    SendServiceCommand(ComboBoxSendStrB->currentText(), ComboBoxSelectADDR_B, false);
}

void TForm1::sbTransponderAClick()
{
    SendServiceCommand(QStringLiteral("TRANSPONDER_A"), ComboBoxSelectADDR_A, false);
}

void TForm1::sbTrnsAClick()
{
    SendServiceCommand(QStringLiteral("TRNS_A"), ComboBoxSelectADDR_A, false);
}

void TForm1::sbTESTClick()
{
    SendServiceCommand(QStringLiteral("TEST_1 866"), ComboBoxSelectADDR_A, false);
}

// TIMER toggles Timer2a; its font is red while the repeat is running.
void TForm1::sbTIMERClick()
{
    if (Timer2a->isActive()) {
        plat::setTimerEnabled(Timer2a, false);
        plat::setFontColor(sbTIMER, plat::clBlack);
    } else {
        plat::setTimerEnabled(Timer2a, true);
        plat::setFontColor(sbTIMER, plat::clRed);
    }
}

// Each tick sends the current Send 1 text without timing.
void TForm1::Timer2aTimer()
{
    SendServiceCommand(ComboBoxSendStrA->currentText(), ComboBoxSelectADDR_A, false);
}

void TForm1::Timer3aTimer()
{
    SendServiceCommand(QStringLiteral("GET_SNGL_UID"), ComboBoxSelectADDR_A, false);
}

// Any BEEP_ON other than 1 counts as off and is switched to 1.
void TForm1::sbBEEPClick()
{
    if (BEEP_ON == 1) {
        BEEP_ON = 0;
        plat::setFontColor(sbBEEP, plat::clBlack);
    } else {
        BEEP_ON = 1;
        plat::setFontColor(sbBEEP, plat::clRed);
    }
}

void TForm1::MemoSendViewADblClick()
{
    MemoSendViewA->clearLines();
}

void TForm1::MemoRecViewADblClick()
{
    MemoRecViewA->clearLines();
}

// With no Form2 the button does nothing.
void TForm1::sbSETUPClick()
{
    if (!Form2)
        return;
    Form2->show();
    Form2->raise();
}

// One pump step per call. Sent lines are appended first, then the beep sounds, then received lines
// are appended. The time and progress labels change only when the step brings a value.
void TForm1::Timer1Timer()
{
    const ServiceCore::Pump p = core_->PumpStep();
    for (const QString &l : p.sendLines)
        MemoSendViewA->appendLine(l);
    if (p.beep)
        QApplication::beep();
    for (const QString &l : p.recLines)
        MemoRecViewA->appendLine(l);
    if (!p.timeText.isEmpty())
        lbTIME_COMMAND->setText(p.timeText);
    if (p.newBlock) {
        // ChartTools takes the block before the time chart is plotted from the same lastBlock().
        chartTools->setBlock(lastBlock());
        plotBlock();
    }
    if (p.progress)
        lbBLOCK_PROGRESS->setText(*p.progress);
}

// Notices from the receiving side are shown first, then the status label is refreshed.
void TForm1::LinkChanged()
{
    for (const QString &l : core_->TakeReceiveNotices())
        MemoRecViewA->appendLine(l);
    LabelCOM_PORT_STATUS->setText(core_->StatusText());
}

void TForm1::plotBlock()
{
    const QVector<qint16> &block = lastBlock();
    const int n = static_cast<int>(block.size());
    // The series gets an envelope of at most kChartFullPoints points, however long the block is.
    Series1->replace(chart::EnvelopePoints(block.constData(), n, srv::kChartFullPoints));
    // plotting_ stays true until return, so the rangeChanged handlers fired by setRange place
    // ticks but skip plotVisible.
    const QScopedValueRollback<bool> busy(plotting_, true);
    auto *ax = qobject_cast<QValueAxis *>(Chart1->chart()->axes(Qt::Horizontal).value(0));
    auto *ay = qobject_cast<QValueAxis *>(Chart1->chart()->axes(Qt::Vertical).value(0));
    if (!ax || !ay)
        return;
    // On an empty block these are end iterators, and the n == 0 branch keeps them from being
    // dereferenced.
    const auto [lo, hi] = std::minmax_element(block.cbegin(), block.cend());
    // x spans 0 to n - 1, but at least 0 to 1. For example, a one-word block gets 0..1 before
    // NiceTicks rounds it.
    const chart::AxisTicks tx = chart::NiceTicks(0, std::max(1, n - 1), srv::kChartXIntervals, 1);
    const chart::AxisTicks ty = n == 0 ? chart::NiceTicks(-1, 1, srv::kChartYIntervals, 1)
                                       : chart::NiceTicks(*lo, *hi, srv::kChartYIntervals, 1);
    ax->setRange(tx.min, tx.max);
    ay->setRange(ty.min, ty.max);
    // Run once both ranges are set, so the ticks match the final pair.
    placeTicks();
}

void TForm1::placeTicks()
{
    // Every range, the whole block's or a zoomed one, goes out to whole tick intervals.
    if (ticking_)
        return;
    // placeAxisTicks can widen a range and fire rangeChanged, which calls back here. The flag ends
    // that nesting, and plotVisible also returns while it is set.
    const QScopedValueRollback<bool> busy(ticking_, true);
    for (QAbstractAxis *a : Chart1->chart()->axes())
        if (auto *v = qobject_cast<QValueAxis *>(a))
            placeAxisTicks(v, v->orientation() == Qt::Horizontal ? srv::kChartXIntervals : srv::kChartYIntervals, 1);
}

void TForm1::plotVisible()
{
    // A zoomed-in long block is drawn again from its words in the visible index range, so the
    // detail that the envelope of the whole block leaves out shows up.
    const QVector<qint16> &block = lastBlock();
    const int n = static_cast<int>(block.size());
    auto *ax = qobject_cast<QValueAxis *>(Chart1->chart()->axes(Qt::Horizontal).value(0));
    // Blocks of up to kChartFullPoints words are already drawn in full by plotBlock.
    if (plotting_ || ticking_ || !ax || n <= srv::kChartFullPoints)
        return;
    // The axis range is clamped to word indices. For example, -3.2..120.5 on 100 words gives from
    // 0 and to 99.
    const int from = std::clamp(static_cast<int>(std::floor(ax->min())), 0, n - 1);
    const int to = std::clamp(static_cast<int>(std::ceil(ax->max())), from, n - 1);
    QList<QPointF> pts = chart::EnvelopePoints(block.constData() + from, to - from + 1, srv::kChartFullPoints);
    // Envelope points are counted from the slice's start, so they are shifted back onto block
    // indices.
    for (QPointF &p : pts)
        p.rx() += from;
    Series1->replace(pts);
}

void TForm1::SpBtnSaveDATAClick()
{
    const QString name = plat::saveFileDialog(this, QStringLiteral("Save"), core_->SaveFolder());
    // An empty name means the dialogue was cancelled.
    if (name.isEmpty())
        return;
    core_->SaveData(name);
}

void TForm1::SaveChartImage()
{
    const QString name = plat::saveFileDialog(this, QStringLiteral("Save chart image"), core_->SaveFolder(),
                                              QStringLiteral("PNG images (*.png)"));
    if (name.isEmpty())
        return;
    // The name gets a png suffix through WithSuffix.
    const QString file = ServiceCore::WithSuffix(name, QStringLiteral("png"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Only Chart1, the time chart's view, is grabbed and encoded into memory. An encoding failure
    // throws plat::Error naming the file; otherwise the core writes the bytes.
    if (!Chart1->grab().save(&buffer, "PNG"))
        throw plat::Error(QStringLiteral("Cannot write image \"%1\": the chart could not be encoded").arg(file));
    core_->SaveFile(file, png);
}

void TForm1::sbGET_SNGL_UIDClick()
{
    SendServiceCommand(QStringLiteral("GET_SNGL_UID"), ComboBoxSelectADDR_A, false);
}

void TForm1::sbWR_SINGL_UIDClick()
{
    // No address combo, so the address byte is 1; the command is sent timed.
    SendServiceCommand(srv::WrSnglUidText(meWR_ADDR->text(), meWR_DATA->text()), nullptr, true);
}

void TForm1::sbWR8_SNGL_UIDClick()
{
    SendServiceCommand(srv::Wr8SnglUidText(meWR8_SNGL_UID_ADDR->text(), meWR8_SNGL_UID_DATA->text()), nullptr, true);
}

void TForm1::sbRD_SNGL_UIDClick()
{
    SendServiceCommand(srv::RdSnglUidText(meRD_SNGL_UID_ADDR->text()), nullptr, true);
}

void TForm1::sbRD_CURRENT_UIDClick()
{
    SendServiceCommand(srv::RdCurrentUidText(meRD_CURRENT_UID_ADDR->text(), meRD_CURRENT_UID_UID->text()), nullptr,
                       true);
}

void TForm1::sbWR_CURRENT_UIDClick()
{
    SendServiceCommand(srv::WrCurrentUidText(meWR_CURRENT_UID_ADDR->text(), meWR_CURRENT_UID_DATA->text(),
                                             meWR_CURRENT_UID_UID->text()),
                       nullptr, true);
}

void TForm1::sbWR8_CURRENT_UIDClick()
{
    SendServiceCommand(srv::Wr8CurrentUidText(meWR8_CURRENT_UID_ADDR->text(), meWR8_CURRENT_UID_DATA->text(),
                                              meWR8_CURRENT_UID_UID->text()),
                       nullptr, true);
}

void TForm1::sbCOLLISION_ARBITRATIONClick()
{
    SendServiceCommand(srv::CollisionArbitrationText(meCOLLISION_ARBITRATION_N->text(),
                                                     meCOLLISION_ARBITRATION_X->text(),
                                                     meCOLLISION_ARBITRATION_Y->text()),
                       nullptr, true);
}

void TForm1::meRD_CURRENT_UID_UIDDblClick()
{
    // The read UID is copied into both write rows.
    meWR_CURRENT_UID_UID->setText(meRD_CURRENT_UID_UID->text());
    meWR8_CURRENT_UID_UID->setText(meRD_CURRENT_UID_UID->text());
}

bool TForm1::eventFilter(QObject *watched, QEvent *e)
{
    // Any watched button switches between flat and raised as the mouse enters and leaves.
    if (auto *b = qobject_cast<QPushButton *>(watched)) {
        if (e->type() == QEvent::Enter)
            b->setFlat(false);
        else if (e->type() == QEvent::Leave)
            b->setFlat(true);
    }
    // The right button belongs to the chart's menu, not to the view's own zoom-out.
    if (watched == Chart1->viewport() && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(e)->button() == Qt::RightButton)
        return true;
    // The double click is handled here but not consumed; it still goes on to the base filter.
    if (watched == meRD_CURRENT_UID_UID && e->type() == QEvent::MouseButtonDblClick)
        plat::guarded([this] { meRD_CURRENT_UID_UIDDblClick(); });
    // Only the right-button release on the chart viewport is consumed; every other event reaches
    // the base class.
    return QMainWindow::eventFilter(watched, e);
}

void TForm1::closeEvent(QCloseEvent *e)
{
    // Closing the main window ends the program, Form2 included; the thread stops with it.
    QMainWindow::closeEvent(e);
    // A rejected close leaves the core, Form2 and the application running.
    if (e->isAccepted()) {
        core_->Stop();
        if (Form2)
            Form2->close();
        QApplication::quit();
    }
}
