// The service window on the offscreen platform, its thread fed from memory: layout, numbering,
// address byte, refusals, timers, BEEP, UID buttons, the chart and the save file.
#include <COM_PORT_SELECT.h>
#include <Errors.h>
#include <Handler.h>
#include <SERV.h>
#include <TimestampChoice.h>
#include <ServiceFrames.h>
#include <Widgets.h>
#include <thrd1.h>
#include "FullDisk.h"
#include "ServiceTestSupport.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <QtTest>
#include <condition_variable>
#include <mutex>

namespace {



// Returns the widget's geometry relative to its parent, so the layout checks compare positions
// inside the window's client area as well as sizes.
QRect geo(QWidget *w)
{
    return w->geometry();
}

} // namespace

// Each private slot is one QtTest case, and init and cleanup run around every case, so each case
// starts with a fresh window, service thread, memory-backed port and temporary folder. Slots
// ending in _data supply rows for the case of the same name, which runs once per row.
class TestVeldorForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layout();
    void numberingAndEmptyText();
    void addressByte_data();
    void addressByte();
    void tooLongTextRefused();
    void timersAndToggles();
    void answerPumpBeepAndTime();
    void answersWakeTheWindowWithoutTicks();
    void uidButtons_data();
    void uidButtons();
    void uidDoubleClickCopies();
    void chartAndSave_data();
    void chartAndSave();
    void chartZoomShowsDetail();
    void chartTicks_data();
    void chartTicks();
    void chartMenuSavesImage();
    void buttonsAreFlat();
    void form2OuterSizeAndFont();
    void oversizedBlockShownAsRefused();
    void saveCancelledAndSaveFailing();
    void saveDialogsOpenInLastFolder();
    void blockProgressShownAndCleared();
    void saveOntoFullDiskKeepsEarlierFile();
    void choiceOntoFullDiskKeepsEarlierFile();
    void form2WritesChoice();
    void choiceFileUnusableSaidOnce();
    void listsShareTheTimeChoice();

private:
    // Lines sent, without the address byte, as the board receives them.
    QByteArray waitWire(int bytes);
    // Calls Timer1Timer by hand until cond holds or ten seconds pass. It never fails on its own,
    // so each caller checks the outcome afterwards.
    void pumpUntil(const std::function<bool()> &cond);

    // Its path is the folder handed to TForm1. The choice file SRV.dat and any default save output
    // land there.
    QTemporaryDir *dir_ = nullptr;
    // Created in init before the form that uses it. cleanup deletes the form before it, the
    // reverse of the construction order.
    MemoryIo *io_ = nullptr;
    TForm1 *form_ = nullptr;
    // Texts captured by the error-box and message-box hooks installed in init, in place of
    // dialogs. Each case checks how many arrived and what they name.
    QStringList errors_, boxes_;
    // Previous hooks returned by the setters, put back in cleanup so no case's capturing lambda
    // outlives its case.
    plat::ErrorBoxFn oldErr_;
    plat::MessageBoxFn oldBox_;
};

// Hooks go in before the form is built, so messages raised during construction are captured too.
// choiceFileUnusableSaidOnce depends on that for the form it builds itself.
void TestVeldorForm::init()
{
    errors_.clear();
    boxes_.clear();
    oldErr_ = plat::setErrorBox([this](const QString &m) { errors_ << m; });
    oldBox_ = plat::setMessageBox([this](QWidget *, const QString &m, const QString &) { boxes_ << m; });
    dir_ = new QTemporaryDir;
    io_ = new MemoryIo;
    // The thread reads and writes io_ under the port name "COM2", which the status label later
    // shows. The temporary folder becomes the form's working folder.
    form_ = new TForm1(nullptr, new TMyCOMServiceThread(io_, QStringLiteral("COM2")), dir_->path());
    // Ticks are driven by hand.
    form_->Timer1->setInterval(3600000);
}

// The form goes first, then the port it wrote to, then the folder. Restoring the hooks comes last.
void TestVeldorForm::cleanup()
{
    delete form_;
    delete io_;
    delete dir_;
    plat::setErrorBox(oldErr_);
    plat::setMessageBox(oldBox_);
}

// Polls every 5 ms with the event loop running, so queued signals from the thread get through. It
// returns everything written so far, address byte first, even when fewer than bytes arrived within
// ten seconds. Callers therefore compare the size or content themselves.
QByteArray TestVeldorForm::waitWire(int bytes)
{
    QElapsedTimer t;
    t.start();
    while (io_->written().size() < bytes && t.elapsed() < 10000)
        QTest::qWait(5);
    return io_->written();
}

// Timer1's interval is set to an hour in init, so this loop plays the timer. qWait(2) between
// ticks lets the thread's queued events reach the window.
void TestVeldorForm::pumpUntil(const std::function<bool()> &cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 10000) {
        form_->Timer1Timer();
        QTest::qWait(2);
    }
}

// Fixed pixel geometry for the main members, the default contents of the combo boxes, which
// members start hidden, and the timer settings.
void TestVeldorForm::layout()
{
    TForm1 &f = *form_;
    QCOMPARE(f.centralWidget()->size(), QSize(985, 475));
    QCOMPARE(geo(f.SpeedButtonSendA), QRect(8, 32, 49, 22));
    QCOMPARE(geo(f.ComboBoxSendStrA), QRect(72, 32, 489, 21));
    QCOMPARE(geo(f.ComboBoxSelectADDR_A), QRect(568, 32, 49, 21));
    QCOMPARE(geo(f.ComboBoxSendB), QRect(72, 56, 241, 21));
    QCOMPARE(geo(f.MemoSendViewA), QRect(8, 88, 505, 145));
    QCOMPARE(geo(f.MemoRecViewA), QRect(520, 88, 409, 145));
    QCOMPARE(geo(f.sbSETUP), QRect(776, 408, 153, 22));
    QCOMPARE(geo(f.meWR8_CURRENT_UID_DATA), QRect(240, 408, 129, 21));
    QCOMPARE(geo(f.sbCOLLISION_ARBITRATION), QRect(584, 240, 153, 22));
    QCOMPARE(geo(f.Chart1), QRect(8, 560, 833, 65));
    // Command 1 starts on VERSION. Its list of 13 entries includes an empty item at index 7.
    QCOMPARE(f.ComboBoxSendStrA->currentText(), QStringLiteral("VERSION"));
    QCOMPARE(f.ComboBoxSendStrA->count(), 13);
    QCOMPARE(f.ComboBoxSendStrA->itemText(4), QStringLiteral("WR_SNGL_UID   20  55       ADDR DATA"));
    QCOMPARE(f.ComboBoxSendStrA->itemText(6), QStringLiteral("RD_SNGL_UID   20             ADDR "));
    QCOMPARE(f.ComboBoxSendStrA->itemText(7), QString());
    QCOMPARE(f.ComboBoxSendB->count(), 21);
    QCOMPARE(f.ComboBoxSendB->itemText(20), QStringLiteral("SET_RF_MHZ  870"));
    QCOMPARE(f.ComboBoxSendStrB->count(), 12);
    QCOMPARE(f.ComboBoxSelectADDR_A->count(), 7);
    // The second send button, TEST, the chart and the data save button all start hidden. The chart
    // is brought out only through actViewChart.
    for (QWidget *w : {static_cast<QWidget *>(f.SpeedButtonSendB), static_cast<QWidget *>(f.sbTEST),
                       static_cast<QWidget *>(f.Chart1), static_cast<QWidget *>(f.SpBtnSaveDATA)})
        QVERIFY(w->isHidden());
    QCOMPARE(f.Timer1->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(f.Timer2a->interval(), 200);
    // No timer runs before a command is sent. numberingAndEmptyText shows that a send switches
    // Timer1 on.
    QVERIFY(!f.Timer1->isActive() && !f.Timer2a->isActive() && !f.Timer3a->isActive());
    QCOMPARE(f.Timer3a->interval(), 1000);

    // The View entry shows chart and save button and hides them again.
    f.actViewChart->trigger();
    // After the first trigger the central widget must grow at least to the chart's bottom edge.
    // After the second trigger it returns to exactly 985x475.
    QVERIFY(!f.Chart1->isHidden() && !f.SpBtnSaveDATA->isHidden());
    QVERIFY(f.centralWidget()->height() >= f.Chart1->geometry().bottom());
    f.actViewChart->trigger();
    QVERIFY(f.Chart1->isHidden() && f.SpBtnSaveDATA->isHidden());
    QCOMPARE(f.centralWidget()->size(), QSize(985, 475));
}

// Numbering starts at 0, as uidButtons' BuildCommandLine(0, ...) shows, so the first line carries
// number 0. The three calls with an empty command box each still use a number (1, 2, 3) and send
// nothing. The next real send therefore carries 00000004.
void TestVeldorForm::numberingAndEmptyText()
{
    TForm1 &f = *form_;
    f.SpeedButtonSendAClick();
    const QByteArray first = QByteArray::fromHex("013A303030303030303020564552534" "94F4E2020202020203936363B");
    QCOMPARE(waitWire(28), first);
    // The list shows "TxD: " plus the wire bytes without the leading address byte.
    QCOMPARE(f.MemoSendViewA->lines(), QStringList{"TxD: " + QString::fromLatin1(first.mid(1))});
    QCOMPARE(f.LabelCOM_PORT_STATUS->text(), QStringLiteral("COM2: baud=115200 parity=N data=8 stop=2"));
    QVERIFY(f.Timer1->isActive());

    // An empty command box stops every member after numbering.
    f.ComboBoxSendStrA->setEditText(QString());
    // Each of these three calls sends nothing, so the list still holds only the first line.
    f.SpeedButtonSend2Click();
    f.sbRD_SNGL_UIDClick();
    f.Timer2aTimer();
    QCOMPARE(f.MemoSendViewA->count(), 1);
    f.ComboBoxSendStrA->setEditText(QStringLiteral("DATE"));
    // The text sent comes from ComboBoxSendB's default entry, not from the DATE typed into command
    // 1's box, as the next check shows.
    f.SpeedButtonSend2Click();
    QCOMPARE(f.MemoSendViewA->line(1).left(15), QStringLiteral("TxD: :00000004 "));
    QVERIFY(f.MemoSendViewA->line(1).startsWith("TxD: :00000004 SET_RF_MHZ  866 "));
    QVERIFY(errors_.isEmpty());
}

// Each row picks the member to press, the text typed into ComboBoxSelectADDR_A, and the first byte
// expected on the wire. "03" gives 3, while "06" and a typed "7" both give 0. The UID write always
// uses 1 whatever the combo says, and the hidden second send uses 1 while A's combo holds "04".
void TestVeldorForm::addressByte_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("addrText");
    QTest::addColumn<int>("byte");
    QTest::newRow("Send 1 at 03") << "A" << "03" << 3;
    QTest::newRow("Send 1 at 06") << "A" << "06" << 0;
    QTest::newRow("Send 1 at typed 7") << "A" << "7" << 0;
    QTest::newRow("GET_SNGL_UID at 03") << "G" << "03" << 3;
    QTest::newRow("UID write ignores combo") << "W" << "03" << 1;
    QTest::newRow("UID write ignores combo 00") << "W" << "00" << 1;
    QTest::newRow("hidden Send uses its own combo") << "B" << "04" << 1;
}

// The first written byte is the address. Twelve bytes are awaited so that a whole line, not just
// its first byte, has gone out.
void TestVeldorForm::addressByte()
{
    QFETCH(QString, member);
    QFETCH(QString, addrText);
    QFETCH(int, byte);
    TForm1 &f = *form_;
    f.ComboBoxSelectADDR_A->setEditText(addrText);
    if (member == "A")
        f.SpeedButtonSendAClick();
    else if (member == "G")
        f.sbGET_SNGL_UIDClick();
    else if (member == "W")
        f.sbWR_SINGL_UIDClick();
    else
        f.SpeedButtonSendBClick();
    const QByteArray w = waitWire(12);
    QVERIFY(w.size() >= 12);
    QCOMPARE(int(uint8_t(w.at(0))), byte);
}

// A 1004-character text is refused with one error naming its length, and nothing appears in the
// list. A 1003-character text goes out as exactly 1024 bytes, address byte included.
void TestVeldorForm::tooLongTextRefused()
{
    TForm1 &f = *form_;
    f.ComboBoxSendStrA->setEditText(QString(1004, 'X'));
    // The refused click is run through plat::guarded, as every call expected to raise an error is
    // in these cases.
    plat::guarded([&] { f.SpeedButtonSendAClick(); });
    QCOMPARE(errors_.size(), 1);
    QVERIFY(errors_[0].contains("1004"));
    QCOMPARE(f.MemoSendViewA->count(), 0);
    // 1003 characters still fit.
    f.ComboBoxSendStrA->setEditText(QString(1003, 'X'));
    f.SpeedButtonSendAClick();
    const QByteArray w = waitWire(1024);
    QCOMPARE(w.size(), 1024);
    // The refused text used number 0, so this line carries 00000001.
    QVERIFY(w.startsWith("\x01:00000001 XXX"));
    QCOMPARE(f.MemoSendViewA->count(), 1);
}

// sbTIMER starts and stops Timer2a and turns its font red and black. Each Timer2aTimer call sends
// one numbered line, numbered 0 and 1 here.
void TestVeldorForm::timersAndToggles()
{
    TForm1 &f = *form_;
    f.sbTIMERClick();
    QVERIFY(f.Timer2a->isActive());
    QCOMPARE(plat::fontColor(f.sbTIMER), plat::clRed);
    f.Timer2aTimer();
    f.Timer2aTimer();
    QCOMPARE(f.MemoSendViewA->count(), 2);
    QVERIFY(f.MemoSendViewA->line(1).startsWith("TxD: :00000001 VERSION "));
    f.sbTIMERClick();
    QVERIFY(!f.Timer2a->isActive());
    QCOMPARE(plat::fontColor(f.sbTIMER), plat::clBlack);

    // sbBEEP flips BEEP_ON between 1 and 0 and colours its font the same way sbTIMER does.
    f.sbBEEPClick();
    QCOMPARE(int(f.BEEP_ON), 1);
    QCOMPARE(plat::fontColor(f.sbBEEP), plat::clRed);
    f.sbBEEPClick();
    QCOMPARE(int(f.BEEP_ON), 0);
    QCOMPARE(plat::fontColor(f.sbBEEP), plat::clBlack);

    f.MemoRecViewA->appendLine("x");
    // Each double click clears only its own list: the send list empties while the receive list
    // keeps its one line until its own double click.
    f.MemoSendViewADblClick();
    QCOMPARE(f.MemoSendViewA->count(), 0);
    QCOMPARE(f.MemoRecViewA->count(), 1);
    f.MemoRecViewADblClick();
    QCOMPARE(f.MemoRecViewA->count(), 0);

    // Hidden members send their fixed texts.
    f.sbTESTClick();
    f.sbTransponderAClick();
    f.sbTrnsAClick();
    // Timer3aTimer sends GET_SNGL_UID. Clearing the list did not reset numbering, so these four
    // lines continue at 2 through 5 after the two timed sends.
    f.Timer3aTimer();
    QVERIFY(f.MemoSendViewA->line(0).startsWith("TxD: :00000002 TEST_1 866 "));
    QVERIFY(f.MemoSendViewA->line(1).startsWith("TxD: :00000003 TRANSPONDER_A "));
    QVERIFY(f.MemoSendViewA->line(2).startsWith("TxD: :00000004 TRNS_A "));
    QVERIFY(f.MemoSendViewA->line(3).startsWith("TxD: :00000005 GET_SNGL_UID "));
}

// An answer fed before any command is held until the first send starts Timer1. Beeping is on, yet
// later answers leave the beep count at 1. Stray bytes between frames are dropped.
void TestVeldorForm::answerPumpBeepAndTime()
{
    TForm1 &f = *form_;
    // An answer that came before any command waits until the pump starts.
    io_->feed(":00000000 REC_ID E004;");
    QTest::qWait(100);
    QCOMPARE(f.MemoRecViewA->count(), 0);
    f.sbBEEPClick();
    f.SpeedButtonSendAClick();
    pumpUntil([&] { return f.MemoRecViewA->count() == 1; });
    QCOMPARE(f.MemoRecViewA->line(0), QStringLiteral("RxD: :00000000 REC_ID E004;"));
    QCOMPARE(f.beepCount(), 1);
    // The \x05 and "noise" bytes between the two frames never reach the list. ":REC_ID 00000001;"
    // is shown as received even though its number does not lead.
    io_->feed(":REC_ID 00000001;\x05noise:00000002 ANSWER;");
    pumpUntil([&] { return f.MemoRecViewA->count() == 3; });
    QCOMPARE(f.MemoRecViewA->line(1), QStringLiteral("RxD: :REC_ID 00000001;"));
    QCOMPARE(f.MemoRecViewA->line(2), QStringLiteral("RxD: :00000002 ANSWER;"));
    QCOMPARE(f.beepCount(), 1);
    // Elapsed since the timed Send 1: well under a minute.
    QVERIFY2(f.lbTIME_COMMAND->text().contains(QRegularExpression("^0?0:00:0\\d")), qPrintable(f.lbTIME_COMMAND->text()));
}

void TestVeldorForm::answersWakeTheWindowWithoutTicks()
{
    // Timer1 never ticks here (an hour): what comes is shown through the thread's wake-up alone.
    TForm1 &f = *form_;
    // Fed before any command, so nothing may be shown yet, as the next comparison checks.
    io_->feed(":00000000 HELD;");
    QTest::qWait(300);
    QCOMPARE(f.MemoRecViewA->count(), 0); // held until the first command switches Timer1 on
    f.SpeedButtonSendAClick();
    // Nothing here calls Timer1Timer and its interval is an hour. The answers can only reach the
    // list through the thread waking the window.
    QTRY_COMPARE_WITH_TIMEOUT(f.MemoRecViewA->lines(), QStringList{"RxD: :00000000 HELD;"}, 10000);
    io_->feed(":00000001 ONE;:00000002 TWO;");
    QTRY_COMPARE_WITH_TIMEOUT(f.MemoRecViewA->count(), 3, 10000);
    QCOMPARE(f.MemoRecViewA->line(1), QStringLiteral("RxD: :00000001 ONE;"));
    QCOMPARE(f.MemoRecViewA->line(2), QStringLiteral("RxD: :00000002 TWO;"));
    // A block and its end of progress, the same way.
    io_->feed(blockBytes(QVector<quint16>(100, 7)));
    QTRY_COMPARE_WITH_TIMEOUT(f.lastBlock().size(), 100, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.lbBLOCK_PROGRESS->text().isEmpty(), 10000);
    // The interval is unchanged, so no shortened timer produced the results above.
    QCOMPARE(f.Timer1->interval(), 3600000);
}

// Each row gives a button's object name, the command text it must send, and whether pressing it
// sets TIME_SEND.
void TestVeldorForm::uidButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("timed");
    // The UID text the current-UID commands are expected to carry in this freshly built window.
    const QString uid = QStringLiteral("E0 04 42 B3 05 01 00 00");
    QTest::newRow("GET") << "sbGET_SNGL_UID" << "GET_SNGL_UID" << false;
    QTest::newRow("WR") << "sbWR_SINGL_UID" << "WR_SNGL_UID 20 55" << true;
    QTest::newRow("WR8") << "sbWR8_SNGL_UID" << "WR8_SNGL_UID 20 11 22 33 44 55 66 77 88" << true;
    QTest::newRow("RD") << "sbRD_SNGL_UID" << "RD_SNGL_UID 20" << true;
    QTest::newRow("RD_CURRENT") << "sbRD_CURRENT_UID" << "RD_CURRENT_UID 0  " + uid << true;
    QTest::newRow("WR_CURRENT") << "sbWR_CURRENT_UID" << "WR_CURRENT_UID 20  55  " + uid << true;
    QTest::newRow("WR8_CURRENT") << "sbWR8_CURRENT_UID" << "WR8_CURRENT_UID 20  00 11 22 33 44 55 66 77   " + uid
                                 << true;
    QTest::newRow("COLLISION") << "sbCOLLISION_ARBITRATION" << "COLLISION_ARBITRATION 2  20  20" << true;
}

// TIME_SEND is reset to midnight so any change afterwards shows that the button timed its command.
// Every case has a new form, so the line carries number 0.
void TestVeldorForm::uidButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, timed);
    TForm1 &f = *form_;
    f.TIME_SEND = QTime(0, 0);
    auto *b = f.findChild<QPushButton *>(button);
    QVERIFY(b);
    b->click();
    const QByteArray line = srv::BuildCommandLine(0, text.toLatin1());
    QCOMPARE(f.MemoSendViewA->lines(), QStringList{"TxD: " + QString::fromLatin1(line)});
    // One extra byte is awaited for the address byte, which mid(1) strips before comparing.
    QCOMPARE(waitWire(static_cast<int>(line.size()) + 1).mid(1), line);
    QCOMPARE(f.TIME_SEND != QTime(0, 0), timed);
}

// Double-clicking the read-current UID field copies its text into both write-current UID fields
// and sends nothing, neither to the list nor to the port.
void TestVeldorForm::uidDoubleClickCopies()
{
    TForm1 &f = *form_;
    f.meRD_CURRENT_UID_UID->setText("11 22 33 44 55 66 77 88");
    QTest::mouseDClick(f.meRD_CURRENT_UID_UID, Qt::LeftButton);
    QCOMPARE(f.meWR_CURRENT_UID_UID->text(), QStringLiteral("11 22 33 44 55 66 77 88"));
    QCOMPARE(f.meWR8_CURRENT_UID_UID->text(), QStringLiteral("11 22 33 44 55 66 77 88"));
    QCOMPARE(f.MemoSendViewA->count(), 0);
    QVERIFY(io_->written().isEmpty());
}

// Words are shown as signed 16-bit values: 0xFFFF becomes -1, 0x1234 becomes 4660 and 0x8000
// becomes -32768. The file starts with a header line, then each value with a leading space, a
// comma and CRLF. A later block replaces an earlier one, and answers after a block are still
// shown.
void TestVeldorForm::chartAndSave_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("three words") << blockBytes({0x0001, 0xFFFF, 0x1234}) << QList<QPointF>{{0, 1}, {1, -1}, {2, 4660}}
                                 << QByteArray("DATA FROM BLACKFIN MEMORY\r\n 1,\r\n -1,\r\n 4660,\r\n");
    QTest::newRow("empty block") << blockBytes({}) << QList<QPointF>{} << QByteArray("DATA FROM BLACKFIN MEMORY\r\n");
    QTest::newRow("two blocks, the second wins") << (blockBytes({5, 6, 7}) + blockBytes({0x8000}))
                                                 << QList<QPointF>{{0, -32768}}
                                                 << QByteArray("DATA FROM BLACKFIN MEMORY\r\n -32768,\r\n");
    QTest::newRow("answers after the block") << (blockBytes({2}) + QByteArray(":00000001 X;"))
                                             << QList<QPointF>{{0, 2}}
                                             << QByteArray("DATA FROM BLACKFIN MEMORY\r\n 2,\r\n");
}

void TestVeldorForm::chartAndSave()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QPointF>, points);
    QFETCH(QByteArray, file);
    TForm1 &f = *form_;
    // A leftover point that must be gone once the new block is drawn.
    f.Series1->append(99, 99); // an earlier picture is cleared
    io_->feed(stream);
    // With two or more '>' in the stream, the pump also waits until the first word is -32768. This
    // keeps the earlier block from being taken for the result.
    const int blocks = static_cast<int>(stream.count('>'));
    pumpUntil([&] {
        return f.lastBlock().size() == points.size() && f.Series1->points() == points &&
               (blocks < 2 || f.lastBlock().value(0) == -32768) && (!stream.contains(':') || f.MemoRecViewA->count() == 1);
    });
    QCOMPARE(f.Series1->points(), points);

    const QString name = dir_->filePath("block");
    // The dialog answers a name without a suffix, and the saved file appears with ".txt" added.
    auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return name; });
    f.SpBtnSaveDATAClick();
    plat::setSaveDialog(old);
    QFile saved(name + ".txt");
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), file);
    QVERIFY(errors_.isEmpty());
}

// The chart zooms with a rectangle rubber band. A 50000-word block is thinned to at most
// kChartFullPoints points, but a narrow range shows every word of it.
void TestVeldorForm::chartZoomShowsDetail()
{
    TForm1 &f = *form_;
    QCOMPARE(f.Chart1->rubberBand(), QChartView::RectangleRubberBand);
    // A block too long to draw point for point: zooming in shows every word of the range.
    QVector<quint16> w(50000);
    for (int i = 0; i < w.size(); ++i)
        w[i] = static_cast<quint16>((i * 37) % 1001);
    io_->feed(blockBytes(w));
    pumpUntil([&] { return f.lastBlock().size() == w.size(); });
    QVERIFY(f.Series1->count() <= srv::kChartFullPoints);
    auto *ax = qobject_cast<QValueAxis *>(f.Chart1->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(ax);
    // The range 20000.5..20099.5 covers words 20001 to 20099. The series must hold 20000 through
    // 20100, one word beyond each edge, which makes 101 points.
    ax->setRange(20000.5, 20099.5);
    QList<QPointF> detail;
    for (int i = 20000; i <= 20100; ++i)
        detail.append(QPointF(i, w[i]));
    QCOMPARE(f.Series1->points(), detail);
    // Zoomed out again: the whole block, within the point budget, from end to end.
    f.Chart1->chart()->zoomReset();
    // The range is set explicitly after zoomReset. The thinned series must still start at word 0
    // and end within 20 words of the last one.
    ax->setRange(0, w.size() - 1);
    QVERIFY(f.Series1->count() <= srv::kChartFullPoints);
    QCOMPARE(f.Series1->points().first().x(), 0.0);
    QVERIFY(f.Series1->points().last().x() > w.size() - 20);
}

// Each row gives a block, the expected x and y tick values for the whole block, an optional zoom
// range, and the x ticks expected within that zoom.
void TestVeldorForm::chartTicks_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<QList<double>>("xTicks");
    QTest::addColumn<QList<double>>("yTicks");
    QTest::addColumn<QList<double>>("zoomX"); // a rubber band's range, or none
    QTest::addColumn<QList<double>>("zoomedXTicks");
    QVector<quint16> mixed(1000);
    for (int i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<quint16>(static_cast<qint16>(i % 2 ? 13276 - i : -68 + i));
    QTest::newRow("block from -68 to 13276")
        << mixed << QList<double>{0, 200, 400, 600, 800, 1000} << QList<double>{-5000, 0, 5000, 10000, 15000}
        << QList<double>{301.7, 398.2} << QList<double>{300, 320, 340, 360, 380, 400};
    // 300 words of 100 put the x ticks at 0..300 in steps of 50, past the last index 299. The y
    // ticks run 0..100 in steps of 20.
    QTest::newRow("flat block") << QVector<quint16>(300, 100) << QList<double>{0, 50, 100, 150, 200, 250, 300}
                                << QList<double>{0, 20, 40, 60, 80, 100} << QList<double>{} << QList<double>{};
    QVector<quint16> big(1000001);
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<quint16>(static_cast<qint16>((i % 65536) - 32768));
    QTest::newRow("1 000 001-word block")
        << big << QList<double>{0, 200000, 400000, 600000, 800000, 1000000}
        << QList<double>{-40000, -20000, 0, 20000, 40000} << QList<double>{20000.5, 20099.5}
        << QList<double>{20000, 20020, 20040, 20060, 20080, 20100};
}

// Checks the fixed-tick positions the form chooses for the whole block, for a zoomed range, and
// again after zooming back out.
void TestVeldorForm::chartTicks()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(QList<double>, xTicks);
    QFETCH(QList<double>, yTicks);
    QFETCH(QList<double>, zoomX);
    QFETCH(QList<double>, zoomedXTicks);
    TForm1 &f = *form_;
    auto *ax = qobject_cast<QValueAxis *>(f.Chart1->chart()->axes(Qt::Horizontal).value(0));
    auto *ay = qobject_cast<QValueAxis *>(f.Chart1->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(ax && ay);
    // The values at which the axis draws its ticks and labels.
    auto ticks = [](QValueAxis *a) {
        QList<double> t;
        for (int i = 0; i < a->tickCount(); ++i)
            t << a->min() + i * (a->max() - a->min()) / (a->tickCount() - 1);
        return t;
    };
    io_->feed(blockBytes(words));
    pumpUntil([&] { return f.lastBlock().size() == words.size(); });
    QCOMPARE(f.lastBlock().size(), words.size());
    QCOMPARE(ax->tickType(), QValueAxis::TicksFixed);
    QCOMPARE(ticks(ax), xTicks);
    QCOMPARE(ticks(ay), yTicks);
    if (zoomX.isEmpty())
        return;
    // A zoom of 301.7..398.2 must come out with ticks every 20 from 300 to 400.
    ax->setRange(zoomX[0], zoomX[1]);
    QCOMPARE(ticks(ax), zoomedXTicks);
    // Back to the whole block: its own ticks again.
    f.Chart1->chart()->zoomReset();
    // The first row's range is set to 0..999 here, yet its ticks must again read 0..1000. The
    // range ends on round values rather than the raw last index.
    ax->setRange(0, words.size() - 1);
    QCOMPARE(ticks(ax), xTicks);
}

// Covers the chart's context menu and its four entries, the whole-block reset, and saving the
// chart both as a PNG image and as text.
void TestVeldorForm::chartMenuSavesImage()
{
    TForm1 &f = *form_;
    f.actViewChart->trigger();
    QVector<quint16> w(500);
    for (int i = 0; i < w.size(); ++i)
        w[i] = static_cast<quint16>(i * 50);
    io_->feed(blockBytes(w));
    pumpUntil([&] { return f.lastBlock().size() == w.size(); });

    // The menu comes up on the chart; the right button no longer zooms out by itself.
    auto *ax = qobject_cast<QValueAxis *>(f.Chart1->chart()->axes(Qt::Horizontal).value(0));
    ax->setRange(100, 200);
    // A right-button release, so the button is RightButton and the held-buttons state is NoButton.
    // The range must stay at 100..200 afterwards.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 50), f.Chart1->viewport()->mapToGlobal(QPointF(50, 50)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.Chart1->viewport(), &release);
    QCOMPARE(ax->min(), 100.0);
    QCOMPARE(ax->max(), 200.0);
    // Emitted directly, as the view does for a right click, since its context menu policy sends
    // this signal.
    emit f.Chart1->customContextMenuRequested(QPoint(50, 50));
    QTRY_VERIFY(f.chartMenu()->isVisible());
    f.chartMenu()->hide();
    QStringList entries;
    for (QAction *a : f.chartMenu()->actions())
        if (!a->isSeparator())
            entries << a->objectName();
    QCOMPARE(entries, (QStringList{"actChartZoomOut", "actChartWholeBlock", "actChartSaveData", "actChartSaveImage"}));
    f.findChild<QAction *>("actChartWholeBlock")->trigger();
    // For 500 words (last index 499), the whole-block entry shows the axis up to 500.
    QCOMPARE(ax->max(), 500.0);

    // The image: cancelled writes nothing; a name without suffix gets ".png".
    QString answer, filterSeen;
    // The hook records the filter offered and returns whatever answer holds at the time. An empty
    // answer acts as a cancel.
    auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &filter) {
        filterSeen = filter;
        return answer;
    });
    f.findChild<QAction *>("actChartSaveImage")->trigger();
    QVERIFY(filterSeen.contains("*.png"));
    QCOMPARE(QDir(dir_->path()).entryList({"*.png"}, QDir::Files), QStringList());
    answer = dir_->filePath("chart");
    f.findChild<QAction *>("actChartSaveImage")->trigger();
    QImage img(dir_->filePath("chart.png"), "PNG");
    QVERIFY(!img.isNull());
    // The image is taken at the device pixel ratio, so dividing by it must give the chart's
    // logical size.
    QCOMPARE(img.size() / img.devicePixelRatio(), f.Chart1->size());
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Counts strongly red pixels. More than 100 of them means the series was drawn into
            // the image.
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    QVERIFY2(red > 100, "the red series is in the image");
    // The text save sits beside it and writes what the button writes.
    answer = dir_->filePath("data.txt");
    f.findChild<QAction *>("actChartSaveData")->trigger();
    QFile data(answer);
    QVERIFY(data.open(QIODevice::ReadOnly));
    QCOMPARE(data.readAll(), srv::SaveFileText(f.lastBlock().constData(), static_cast<int>(f.lastBlock().size())));
    // A folder that does not exist: one error, no file.
    answer = dir_->filePath("no/such/chart.png");
    f.findChild<QAction *>("actChartSaveImage")->trigger();
    plat::setSaveDialog(old);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("chart.png"), qPrintable(errors_[0]));
}

// Every QPushButton found under the window must be flat, 23 in all.
void TestVeldorForm::buttonsAreFlat()
{
    TForm1 &f = *form_;
    const QList<QPushButton *> buttons = f.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 23); // 18 of the window, 5 beside its chart
    for (QPushButton *b : buttons)
        QVERIFY2(b->isFlat(), qPrintable(b->objectName()));
    // Raised under the mouse only, as a flat speed button is.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    // Entering the button raises it and leaving flattens it again, as the next checks require.
    QApplication::sendEvent(f.sbTIMER, &enter);
    QVERIFY(!f.sbTIMER->isFlat());
    QApplication::sendEvent(f.sbTIMER, &leave);
    QVERIFY(f.sbTIMER->isFlat());
}

// Form2 uses the main window's font and an outer size of 425x256, with the client area being that
// size minus the frame margins.
void TestVeldorForm::form2OuterSizeAndFont()
{
    QTemporaryDir dir;
    TForm2 form2(nullptr, dir.path());
    QCOMPARE(form2.font(), form_->font());
    form2.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form2));
    const QMargins frame = form2.windowHandle()->frameMargins();
    QCOMPARE(form2.frameGeometry().size(), QSize(425, 256));
    QCOMPARE(form2.size(), QSize(425 - frame.left() - frame.right(), 256 - frame.top() - frame.bottom()));
    // A window manager's frame (the offscreen platform draws none): the inside gives way.
    QCOMPARE(TForm2::clientSizeFor(QMargins(4, 23, 4, 4)), QSize(417, 229));
}

void TestVeldorForm::oversizedBlockShownAsRefused()
{
    TForm1 &f = *form_;
    // What comes right after the header is taken for its words; once the line has been quiet
    // for the cut-off time, answers are shown again.
    io_->feed(QByteArray(">\x42\x42\x0f\x00", 5) + ":00000001 INSIDE;");
    // The first line shown is the refusal message, not INSIDE, because INSIDE was consumed as
    // block words.
    pumpUntil([&] { return f.MemoRecViewA->count() == 1; });
    // Three cut-off periods of silence let the receiver give up on the block before the next
    // answer is fed.
    QTest::qWait(3 * TServiceReceiver::kCutOffMs);
    io_->feed(":00000002 AFTER;");
    pumpUntil([&] { return f.MemoRecViewA->count() == 2; });
    QCOMPARE(f.MemoRecViewA->lines(),
             (QStringList{"Data block of 1000002 words refused: more than 1000001 words", "RxD: :00000002 AFTER;"}));
    QVERIFY(f.lastBlock().isEmpty());
}

// A cancelled save writes nothing: the folder still holds only SRV.dat, the choice file the form
// keeps there. A write that fails part-way and a folder that does not exist each raise one error.
void TestVeldorForm::saveCancelledAndSaveFailing()
{
    TForm1 &f = *form_;
    io_->feed(blockBytes({1, 2, 3}));
    pumpUntil([&] { return f.lastBlock().size() == 3; });
    auto old = plat::setSaveDialog([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    f.SpBtnSaveDATAClick();
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"SRV.dat"});

    // A disk that fills up part-way, through a link so the name keeps its extension: an
    // error, the file closed, and the device itself never removed.
    const QString full = dir_->filePath("full.txt");
    // /dev/full reports no space on every write. The link gives it a .txt name inside the
    // temporary folder.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
    plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return full; });
    plat::guarded([&] { f.SpBtnSaveDATAClick(); });
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("full.txt") && errors_[0].contains("closed"), qPrintable(errors_[0]));
    // The device must still exist after the failed save.
    QVERIFY(QFileInfo::exists(QStringLiteral("/dev/full")));
    plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) {
        return dir_->filePath("no/such/dir/x.txt");
    });
    plat::guarded([&] { f.SpBtnSaveDATAClick(); });
    QCOMPARE(errors_.size(), 2);
    plat::setSaveDialog(old);
}

// The folder offered by the save dialogs starts at the home folder. It moves only when a folder is
// actually chosen and is shared by the data and image saves. The expected list is: three times
// home (a cancel, a missing folder, then the full disk), then other after the full-disk attempt,
// then dir_ after the image was written there.
void TestVeldorForm::saveDialogsOpenInLastFolder()
{
    TForm1 &f = *form_;
    f.actViewChart->trigger();
    io_->feed(blockBytes({1, 2, 3}));
    pumpUntil([&] { return f.lastBlock().size() == 3; });
    QStringList opened;
    QString answer;
    auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &initial, const QString &) {
        opened << initial;
        return answer;
    });
    QTemporaryDir other;
    auto saveData = [&] { plat::guarded([&] { f.SpBtnSaveDATAClick(); }); };
    auto saveImage = [&] { plat::guarded([&] { f.findChild<QAction *>("actChartSaveImage")->trigger(); }); };
    // The first save opens in the home folder, never in the working one; neither a cancelled
    // save nor a folder that does not exist moves it.
    saveData();
    answer = other.filePath("no/such/chart.png");
    saveImage();
    // A folder chosen moves it, also when the write then fails (a disk that is full), and for
    // both kinds of save.
    const QString full = other.filePath("full.txt");
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
    answer = full;
    saveData();
    answer = dir_->filePath("chart.png");
    saveImage();
    answer.clear();
    saveData();
    plat::setSaveDialog(old);
    QCOMPARE(opened, (QStringList{QDir::homePath(), QDir::homePath(), QDir::homePath(), other.path(), dir_->path()}));
    // Two errors: one for the missing folder, one for the full disk.
    QCOMPARE(errors_.size(), 2);
    QVERIFY(QFileInfo::exists(dir_->filePath("chart.png")));
}

// The progress label sits in the status bar. It shows words received, percent and estimated
// seconds left while a block arrives, and is cleared as soon as the block is taken.
void TestVeldorForm::blockProgressShownAndCleared()
{
    TForm1 &f = *form_;
    QCOMPARE(f.lbBLOCK_PROGRESS->objectName(), QStringLiteral("lbBLOCK_PROGRESS"));
    QCOMPARE(f.lbBLOCK_PROGRESS->parentWidget(), f.statusBar());
    QVERIFY(f.lbBLOCK_PROGRESS->text().isEmpty());
    const QVector<quint16> w(20000, 0x0102);
    const QByteArray bytes = blockBytes(w);
    io_->feed(bytes.left(5)); // the count only
    pumpUntil([&] { return !f.lbBLOCK_PROGRESS->text().isEmpty(); });
    QCOMPARE(f.lbBLOCK_PROGRESS->text(), QStringLiteral("Data block: 0 of 20000 words, 0 %, 4 s left"));
    // 5000 words of two bytes each, a quarter of 20000, so the label shows 25 %.
    io_->feed(bytes.mid(5, 2 * 5000));
    pumpUntil([&] { return f.lbBLOCK_PROGRESS->text().contains(" 5000 of"); });
    QCOMPARE(f.lbBLOCK_PROGRESS->text(), QStringLiteral("Data block: 5000 of 20000 words, 25 %, 3 s left"));
    QVERIFY(f.lastBlock().isEmpty());
    io_->feed(bytes.mid(5 + 2 * 5000));
    pumpUntil([&] { return f.lastBlock().size() == w.size(); });
    QVERIFY(f.lbBLOCK_PROGRESS->text().isEmpty()); // cleared with the block taken, at once
    // A refused block shows no progress at all.
    io_->feed(blockBytes({}, 2000000));
    pumpUntil([&] { return f.MemoRecViewA->count() == 1; });
    f.Timer1Timer();
    QVERIFY(f.lbBLOCK_PROGRESS->text().isEmpty());
}

// A failed save onto a full disk keeps the earlier file byte for byte, raises one error naming it,
// and leaves no other file behind on the disk.
void TestVeldorForm::saveOntoFullDiskKeepsEarlierFile()
{
    TForm1 &f = *form_;
    FullDisk disk;
    const QString name = disk.filePath("block.txt");
    auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return name; });
    io_->feed(blockBytes({1, 2, 3}));
    pumpUntil([&] { return f.lastBlock().size() == 3; });
    f.SpBtnSaveDATAClick();
    QFile earlier(name);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    const QByteArray before = earlier.readAll();
    earlier.close();
    QCOMPARE(before, QByteArray("DATA FROM BLACKFIN MEMORY\r\n 1,\r\n 2,\r\n 3,\r\n"));

    // 20 000 words are about 180 KB: more than the disk takes.
    QVector<quint16> w(20000);
    for (int i = 0; i < w.size(); ++i)
        w[i] = static_cast<quint16>(i * 3);
    io_->feed(blockBytes(w));
    pumpUntil([&] { return f.lastBlock().size() == w.size(); });
    // The 20000-word block is read before the disk is limited, so only the save runs short of
    // space.
    disk.limitFiles();
    plat::guarded([&] { f.SpBtnSaveDATAClick(); });
    disk.release();
    plat::setSaveDialog(old);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("block.txt") && errors_[0].contains("Nothing was replaced"), qPrintable(errors_[0]));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), before);
    QCOMPARE(disk.files(), QStringList{"block.txt"});
}

// Form2 reads COM4 from an existing SRV.dat. While the disk is full, edits raise one error and
// leave the file unchanged. A good write after release re-arms the message, so the next failure is
// reported again.
void TestVeldorForm::choiceOntoFullDiskKeepsEarlierFile()
{
    FullDisk disk;
    const QString path = disk.filePath("SRV.dat");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("COM4\r\n");
    }
    auto fileText = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    TForm2 form2(nullptr, disk.path());
    QCOMPARE(form2.cbSelectCOM_PORT->currentText(), QStringLiteral("COM4"));
    disk.fill();
    form2.cbSelectCOM_PORT->setEditText("COM5");
    form2.cbSelectCOM_PORT->setEditText("COM6");
    // Two edits while full, but only one error.
    QCOMPARE(errors_.size(), 1); // once, not at every keystroke
    QVERIFY2(errors_[0].contains("SRV.dat"), qPrintable(errors_[0]));
    QCOMPARE(fileText(), QByteArray("COM4\r\n"));
    QCOMPARE(disk.files(), QStringList{"SRV.dat"});
    disk.release();
    form2.cbSelectCOM_PORT->setEditText("COM7");
    QCOMPARE(fileText(), QByteArray("COM7\r\n"));
    disk.fill();
    form2.cbSelectCOM_PORT->setEditText("COM8"); // failing again after a good write: said again
    disk.release();
    QCOMPARE(errors_.size(), 2);
    QCOMPARE(fileText(), QByteArray("COM7\r\n"));
}

// Form2 starts on COM1 with 10 entries and writes every change at once as the name plus CRLF. A
// new Form2 on the same folder shows COM1 rather than the stored COM12.
void TestVeldorForm::form2WritesChoice()
{
    QTemporaryDir dir;
    TForm2 form2(nullptr, dir.path());
    QCOMPARE(form2.objectName(), QStringLiteral("Form2"));
    QCOMPARE(form2.cbSelectCOM_PORT->currentText(), QStringLiteral("COM1"));
    QCOMPARE(form2.cbSelectCOM_PORT->count(), 10);
    QCOMPARE(form2.cbSelectCOM_PORT->geometry(), QRect(192, 16, 145, 21));
    auto fileText = [&] {
        QFile f(dir.filePath("SRV.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    QCOMPARE(fileText(), QByteArray("COM1\r\n"));
    form2.cbSelectCOM_PORT->setCurrentIndex(4);
    QCOMPARE(fileText(), QByteArray("COM5\r\n"));
    form2.cbSelectCOM_PORT->setEditText("COM12");
    QCOMPARE(fileText(), QByteArray("COM12\r\n"));
    // Next start: repaired to COM1.
    TForm2 again(nullptr, dir.path());
    QCOMPARE(again.cbSelectCOM_PORT->currentText(), QStringLiteral("COM1"));

    // sbSETUP shows Form2 without blocking.
    form_->Form2 = &form2;
    form_->sbSETUPClick();
    QVERIFY(form2.isVisible());
    form_->Form2 = nullptr;
}

// The form's folder does not exist, so the choice file cannot be used. Exactly one message naming
// SRV.dat arrives, and none more after another 100 ms. form is declared after io, so it is
// destroyed first.
void TestVeldorForm::choiceFileUnusableSaidOnce()
{
    QTemporaryDir dir;
    MemoryIo io;
    TForm1 form(nullptr, new TMyCOMServiceThread(&io, QStringLiteral("COM1")), dir.filePath("missing/folder"));
    QTRY_COMPARE(boxes_.size(), 1);
    QVERIFY(boxes_[0].contains("SRV.dat"));
    QTest::qWait(100);
    QCOMPARE(boxes_.size(), 1);
}

// Both lists show the one time choice of the program; Ctrl+Shift+T from either list.
void TestVeldorForm::listsShareTheTimeChoice()
{
    // The window is shown and made active so the key clicks reach whichever list has focus.
    TForm1 &f = *form_;
    f.show();
    QApplication::setActiveWindow(&f);
    QVERIFY(QTest::qWaitForWindowActive(&f));
    plat::TimestampChoice *times = plat::TimestampChoice::instance();
    QCOMPARE(times->mode(), plat::TimeMode::None);
    // A line time-stamped 1.5 s after program start, in microseconds, as the margin text later
    // shows.
    f.MemoRecViewA->list()->appendLine(QStringLiteral("RxD: :00000001 OK;"), plat::programStartUs() + 1500000);
    f.MemoRecViewA->setFocus();
    // The shortcut on the receive list moves the shared mode from None to TimeOfDay, and the send
    // list reports that mode too.
    QTest::keyClick(f.MemoRecViewA, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.MemoSendViewA->timeMode(), plat::TimeMode::TimeOfDay);
    f.MemoSendViewA->setFocus();
    QTest::keyClick(f.MemoSendViewA, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    // Pressing it again, from the send list, moves the shared mode to SinceStart, seen by the
    // receive list.
    QCOMPARE(f.MemoRecViewA->timeMode(), plat::TimeMode::SinceStart);
    QCOMPARE(f.MemoRecViewA->marginText(0), QStringLiteral("1.500"));
    // The stamp appears only in the margin. The line text is unchanged.
    QCOMPARE(f.MemoRecViewA->line(0), QStringLiteral("RxD: :00000001 OK;"));
    // Nothing remembered: this program never said where (its main() does).
    times->setMode(plat::TimeMode::None);
}

// Builds the application object QtTest needs for widgets and runs every slot of TestVeldorForm in
// declaration order.
QTEST_MAIN(TestVeldorForm)
#include "tst_veldor_form.moc"
