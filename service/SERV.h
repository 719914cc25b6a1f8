#pragma once
// The service tool's main window: it shows a ServiceCore. Its handlers read the boxes, call the
// core (commands, answer pump, block step, saves) and show what it returns; the chart draws
// the last block.
#include "ServiceCore.h"

#include <QMainWindow>
#include <QTime>
#include <QVector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class ChartTools;
class TForm2;
namespace plat { class CaptureControl; class Memo; }
QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace srv {
// Blocks up to this many words are drawn point for point, longer ones as their envelope.
constexpr int kChartFullPoints = 8192;
// About this many tick intervals on the index and on the value axis.
constexpr int kChartXIntervals = 8;
constexpr int kChartYIntervals = 5;
}

class TForm1 : public QMainWindow {
    Q_OBJECT
    // First: the references below are bound to it.
    ServiceCore *core_;

public:
    // thread: a service thread made by the caller (tests); null makes the program's own.
    // choiceFolder: where "SRV.dat" lives; the working folder when empty.
    explicit TForm1(QWidget *parent = nullptr, TMyCOMServiceThread *thread = nullptr,
                    const QString &choiceFolder = {});
    ~TForm1() override;

    ServiceCore *core() const { return core_; }
    // The core's thread and state, under the names the window has always had.
    TMyCOMServiceThread *COMServiceThread = nullptr;
    TForm2 *Form2 = nullptr;
    QTime &TIME_SEND;
    uint8_t &BEEP_ON;

    QLabel *LabelCOM_PORT_STATUS;
    QLabel *lbTIME_COMMAND;
    QLabel *lbBLOCK_PROGRESS;
    QLabel *LabelCAPTURE = nullptr;          // where the capture goes and its size
    plat::CaptureControl *Capture = nullptr; // "Capture to file…", "Stop capture", Ctrl+Shift+R
    QPushButton *SpeedButtonSendA;
    QComboBox *ComboBoxSendStrA;
    QComboBox *ComboBoxSelectADDR_A;
    QPushButton *SpeedButtonSend2;
    QComboBox *ComboBoxSendB;
    QPushButton *sbTIMER;
    QPushButton *sbBEEP;
    plat::Memo *MemoSendViewA;
    plat::Memo *MemoRecViewA;
    QPushButton *sbSETUP;

    QPushButton *sbGET_SNGL_UID;
    QPushButton *sbWR_SINGL_UID;
    QLineEdit *meWR_ADDR;
    QLineEdit *meWR_DATA;
    QPushButton *sbWR8_SNGL_UID;
    QLineEdit *meWR8_SNGL_UID_ADDR;
    QLineEdit *meWR8_SNGL_UID_DATA;
    QPushButton *sbRD_SNGL_UID;
    QLineEdit *meRD_SNGL_UID_ADDR;
    QPushButton *sbRD_CURRENT_UID;
    QLineEdit *meRD_CURRENT_UID_ADDR;
    QLineEdit *meRD_CURRENT_UID_UID;
    QPushButton *sbWR_CURRENT_UID;
    QLineEdit *meWR_CURRENT_UID_ADDR;
    QLineEdit *meWR_CURRENT_UID_DATA;
    QLineEdit *meWR_CURRENT_UID_UID;
    QPushButton *sbWR8_CURRENT_UID;
    QLineEdit *meWR8_CURRENT_UID_ADDR;
    QLineEdit *meWR8_CURRENT_UID_DATA;
    QLineEdit *meWR8_CURRENT_UID_UID;
    QPushButton *sbCOLLISION_ARBITRATION;
    QLineEdit *meCOLLISION_ARBITRATION_N;
    QLineEdit *meCOLLISION_ARBITRATION_X;
    QLineEdit *meCOLLISION_ARBITRATION_Y;

    QPushButton *SpeedButtonSendB;
    QComboBox *ComboBoxSendStrB;
    QComboBox *ComboBoxSelectADDR_B;
    QPushButton *sbTransponderA;
    QPushButton *sbTrnsA;
    QPushButton *sbTEST;

    QChartView *Chart1;
    QLineSeries *Series1;
    QPushButton *SpBtnSaveDATA;
    QAction *actViewChart;
    // Views, figures, cursors and exports beside and under the chart.
    ChartTools *chartTools = nullptr;

    QTimer *Timer1;
    QTimer *Timer2a;
    QTimer *Timer3a;

    // addrSource null: the fixed address byte 1.
    void SendServiceCommand(const QString &text, QComboBox *addrSource, bool timed);

    void FormCreate();
    void SpeedButtonSendAClick();
    void SpeedButtonSend2Click();
    void SpeedButtonSendBClick();
    void sbTransponderAClick();
    void sbTrnsAClick();
    void sbTESTClick();
    void sbTIMERClick();
    void Timer2aTimer();
    void Timer3aTimer();
    void Timer1Timer();
    // The service thread saw its device vanish or come back.
    void LinkChanged();
    void sbBEEPClick();
    void MemoSendViewADblClick();
    void MemoRecViewADblClick();
    void sbSETUPClick();

    void sbGET_SNGL_UIDClick();
    void sbWR_SINGL_UIDClick();
    void sbWR8_SNGL_UIDClick();
    void sbRD_SNGL_UIDClick();
    void sbRD_CURRENT_UIDClick();
    void sbWR_CURRENT_UIDClick();
    void sbWR8_CURRENT_UIDClick();
    void sbCOLLISION_ARBITRATIONClick();
    void meRD_CURRENT_UID_UIDDblClick();

    void SpBtnSaveDATAClick();
    void setChartShown(bool shown);
    // The chart as a PNG image, through the save dialogue.
    void SaveChartImage();
    QMenu *chartMenu() const { return chartMenu_; }

    // The last block taken, every word (what a save writes).
    const QVector<qint16> &lastBlock() const { return core_->lastBlock(); }
    int beepCount() const { return core_->beepCount(); }

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildWindow();
    void buildUidArea(QWidget *w);
    void buildChart(QWidget *w);
    void plotBlock();
    void plotVisible();
    void placeTicks();

    QWidget *client_ = nullptr;
    QMenu *chartMenu_ = nullptr;
    bool plotting_ = false;
    bool ticking_ = false;
};
