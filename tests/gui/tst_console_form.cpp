// The console window's start-up state, its list and title double clicks, detection while the
// window paints, and the 900 tab's command lines on the wire.
#include "ConsoleFixture.h"

#include <QLineEdit>
#include <QGuiApplication>
#include <QMouseEvent>

using sim::Kind;

namespace {

void doubleClick(QWidget *w)
{
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QStringList visibleTabs(QTabWidget *t)
{
    QStringList out;
    for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i))
            out << t->widget(i)->objectName();
    return out;
}

} // namespace

class TestConsoleCore : public QObject {
    Q_OBJECT
private slots:
    void startUpState()
    {
        ConsoleBench b;
        TFormPLUV &f = b.open();
        QCOMPARE(visibleTabs(f.PageControl1), QStringList({"TabSheetTITLE", "TabSheetUTIL", "TabSheetTERMINAL"}));
        QCOMPARE(f.PageControl1->currentWidget(), f.TabSheetUTIL);
        QCOMPARE(f.PageControl2->currentWidget(), f.TabSheet900);
        QCOMPARE(f.ComboBoxUTIL_COMMAND->currentText(), QStringLiteral("VERSION"));
        QCOMPARE(f.ComboBoxUTIL_COMMAND->count(), 40);
        QCOMPARE(f.ComboBoxUTIL_COMMAND->itemText(5), QStringLiteral("SEND_COP_READ_MEMORY  EEEE FEDCBA01  10  0"));
        QCOMPARE(f.ComboBoxUTIL_COMMAND->itemText(22), QStringLiteral("GET_ADC "));
        QCOMPARE(f.ComboBoxUTIL_COMMAND->itemText(4), QString());
        QCOMPARE(f.ComboBoxUTIL_ADDR->currentText(), QStringLiteral("01"));
        QCOMPARE(f.ComboBoxUTIL_ADDR->count(), 9);
        QCOMPARE(f.cbCOMPORT->currentText(), QStringLiteral("----"));
        QCOMPARE(f.cbCOMPORT->itemText(8), QStringLiteral("COM9"));
        QCOMPARE(f.LabelCOM_PORT_STATUS->text(), QStringLiteral("STATUS"));
        QCOMPARE(f.BitBtnUTIL_FIND_COM->text(), QStringLiteral("COM"));
        QCOMPARE(f.BitBtnUTIL_FIND_COM->toolTip(), QStringLiteral("reader search"));
        QStringList pages2;
        for (int i = 0; i < f.PageControl2->count(); ++i)
            pages2 << f.PageControl2->tabText(i);
        QCOMPARE(pages2.mid(0, 4), QStringList({"433", "900", "Wiegand", "ALPHA"}));
        for (plat::Memo *m : f.findChildren<plat::Memo *>())
            QVERIFY2(m->count() == 0, qPrintable(m->objectName()));
        QVERIFY(f.portObject() == nullptr);
        const std::pair<const char *, int> timers[] = {
            {"TimerMAIN", 10}, {"Timer433", 2000}, {"TimerSTOP", 100}, {"TimerSAW2011", 1000}, {"TimerKAMAZ", 1000}};
        for (const auto &[name, interval] : timers) {
            auto *t = f.findChild<QTimer *>(QString::fromLatin1(name));
            QVERIFY2(t, name);
            QCOMPARE(t->interval(), interval);
            QCOMPARE(t->isActive(), QByteArray(name) == "TimerMAIN");
        }
        QVERIFY(!f.BitBtn_ANT_TEST_START->isEnabled());
        QVERIFY(!f.BitBtn_ANT_TEST_STOP->isEnabled());
        QVERIFY(!f.BitBtnKAMAZ_START_INV->isEnabled());
        QVERIFY(!f.BitBtnKAMAZ_STOP_INV->isEnabled());
        QVERIFY(f.Label_ANT_TEST_INV_COUNT->text().isEmpty());
        QVERIFY(f.LabelSAW2011TimerCount->text().isEmpty());
        QVERIFY(!f.CheckBoxINV_LOG_ON->isChecked());

        // The clock runs before any detection.
        f.TimerMAINTimer();
        QVERIFY(!f.Label_ANT_TEST_TIME->text().isEmpty());
    }

    // The walk runs off the window's thread: its lines are listed while it goes on, the cursor
    // says it is busy, and the window's timers hold still until it ends.
    void detectionKeepsPainting()
    {
        ConsoleBench b;
        b.addPort(1, Kind::Silent);
        b.addPort(2, Kind::Vrx900);
        TFormPLUV &f = b.open();
        plat::setTimerEnabled(f.TimerSAW2011, true);
        int held = 0;
        for (QTimer *t : {f.TimerMAIN, f.TimerSAW2011})
            connect(t, &QTimer::timeout, this, [&held] { ++held; });
        bool returned = false;
        QStringList seen;
        bool busy = false;
        QTimer watch; // not one of the window's timers
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (returned || !seen.isEmpty())
                return;
            if (f.MemoUTIL_SEND->count() > 0)
                seen = f.MemoUTIL_SEND->lines();
            busy = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        watch.start();
        f.BF_START();
        returned = true;
        QVERIFY2(!seen.isEmpty(), "no line was listed during the walk");
        QCOMPARE(seen.first(), QStringLiteral("Port COM1 check.."));
        QVERIFY(busy);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(held, 0);
        QVERIFY(f.TimerMAIN->isActive());
        QVERIFY(f.TimerSAW2011->isActive());
        QCOMPARE(f.MemoUTIL_REC->lines(), QStringList{QStringLiteral("VRX900-15 found COM2: baud=115200 parity=N data=8 stop=2")});
    }

    // Answers on the wire, pumped by the window, give the lists the bare core gives for the
    // same frames: the window only shows the core.
    void windowListsWhatTheCoreGives()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Wiegand);
        f.CheckBoxINV_LOG_ON->setChecked(true);
        const QByteArray wire = ":00000001 START_INVENTORY 1;:00000001 INV 1 2 E1 -41;\x01 noise"
                                ":00000001 INV 1 2 E2 -48;:00000001 INV 1 2 E1 -41;:00000002 OK \xE9;";
        ConsoleCore bare;
        bare.INV_LOG_ON = true;
        uint8_t buf[rx::kAnswerBufSize];
        int count = 0, mode = rx::Hunting;
        for (char c : wire)
            if (rx::frameByte(static_cast<uint8_t>(c), buf, count, mode)) {
                const QByteArrayView a(reinterpret_cast<const char *>(buf), count);
                bare.HandleInventoryAnswer(a);
                bare.HandleStopInventoryAnswer(a);
                bare.HandleLogAnswer(a);
                mode = rx::Hunting;
            }
        QCOMPARE(bare.UTIL_REC->count(), 5);
        const int before = f.MemoUTIL_REC->count();
        b.sim.inject(1, wire);
        QVERIFY(b.pumpUntil([&] { return f.MemoUTIL_REC->count() == before + 5; }));
        QCOMPARE(f.MemoUTIL_REC->lines().mid(before), bare.UTIL_REC->lines());
        QCOMPARE(f.MemoLOG_STR->lines(), bare.LOG_STR->lines());
        QCOMPARE(f.MemoLOG_STR_FILTR->lines(), bare.LOG_STR_FILTR->lines());
        QCOMPARE(f.MemoLOG_ALL->count(), bare.LOG_ALL->count());
        QCOMPARE(f.LabelLOG_NUM_INV->text(), QStringLiteral("CAPACITY: 2"));
    }

    void titleDoubleClickShowsTheHiddenTabs()
    {
        ConsoleBench b;
        TFormPLUV &f = b.open();
        f.PageControl1->setCurrentWidget(f.TabSheetTERMINAL);
        doubleClick(f.LabelTitle);
        const QStringList all = {"TabSheetTITLE", "TabSheetUTIL", "TabSheetTERMINAL", "TabSheet_ANT_TEST",
                                 "TabSheetLOG",   "TabSheetSAW2011", "TabSheetKAMAZ"};
        QCOMPARE(visibleTabs(f.PageControl1), all);
        QCOMPARE(f.PageControl1->currentWidget(), f.TabSheetTERMINAL);
        doubleClick(f.LabelTitle);
        QCOMPARE(visibleTabs(f.PageControl1), all);
    }

    void listDoubleClickClearsOnlyThatList()
    {
        ConsoleBench b;
        TFormPLUV &f = b.open();
        for (plat::Memo *m : {f.MemoUTIL_SEND, f.MemoUTIL_REC, f.MemoTERMINAL})
            m->appendLine(QStringLiteral("x"));
        doubleClick(f.MemoUTIL_REC->viewport());
        QCOMPARE(f.MemoUTIL_REC->count(), 0);
        QCOMPARE(f.MemoUTIL_SEND->count(), 1);
        doubleClick(f.MemoTERMINAL->viewport());
        QCOMPARE(f.MemoTERMINAL->count(), 0);
        doubleClick(f.MemoUTIL_SEND->viewport());
        doubleClick(f.MemoUTIL_SEND->viewport());
        QCOMPARE(f.MemoUTIL_SEND->count(), 0);
    }

    // Each 900 tab button's line as it reaches the reader; boxes as given in the row.
    void lines900_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("edits"); // box=text pairs applied before the click
        QTest::addColumn<QString>("line");
        using S = QStringList;
        QTest::newRow("INIT_LABEL") << "BitBtnEPC_INIT_LABEL" << S{} << "QELM_INIT_LABEL 3008 0000";
        QTest::newRow("WR_DATA_EPC") << "BitBtn_QELM_WR_DATA_EPC" << S{} << "QELM_WR_DATA_EPC 1 0000";
        QTest::newRow("WR_DATA_USER") << "BitBtn_QELM_WR_DATA_USER" << S{} << "QELM_WR_DATA_USER 1 0000";
        QTest::newRow("RD_DATA_EPC") << "BitBtn_QELM_RD_DATA_EPC" << S{} << "QELM_RD_DATA_EPC ";
        QTest::newRow("RD_DATA_USER") << "BitBtnQELM_RD_DATA_USER" << S{} << "QELM_RD_DATA_USER ";
        QTest::newRow("CURR_WR_DATA_EPC") << "BitBtnQELM_CURR_WR_DATA_EPC" << S{} << "QELM_CURR_WR_DATA_EPC 0001 1 1234";
        QTest::newRow("CURR_WR_DATA_USER") << "BitBtnQELM_CURR_WR_DATA_USER" << S{} << "QELM_CURR_WR_DATA_USER 0001 1 1234";
        QTest::newRow("CURR_RD_DATA_EPC") << "BitBtnQELM_CURR_RD_DATA_EPC" << S{} << "QELM_CURR_RD_DATA_EPC 0001";
        QTest::newRow("CURR_RD_DATA_USER") << "BitBtnQELM_CURR_RD_DATA_USER" << S{} << "QELM_CURR_RD_DATA_USER 0001";
        QTest::newRow("EPC_INVENTORY_TIME") << "BitBtnEPC_INVENTORY_TIME" << S{} << "QELM_EPC_INVENTORY_TIME 20 5 15";
        QTest::newRow("INVENTORY_STOP") << "BitBtnQELM_INVENTORY_STOP" << S{} << "EPC_STOP";
        QTest::newRow("SET_ATT_OUT") << "BitBtn900_SET_ATT_OUT" << S{} << "SET_ATT_OUT 10";
        QTest::newRow("QUERY_ACK") << "BitBtn900_QUERY_ACK" << S{} << "F_TST_EPC_0_QUERY_ACK ";
        QTest::newRow("W2 empty") << "BitBtnEPC_INIT_LABEL" << S{"ComboBox_EPC_INIT_LABEL_W2="} << "QELM_INIT_LABEL 3008 ";
        QTest::newRow("inventory boxes empty")
            << "BitBtnEPC_INVENTORY_TIME"
            << S{"ComboBoxEPC_INVENTORY_TIME_Q=", "ComboBoxEPC_INVENTORY_TIME_C=", "ComboBoxEPC_INVENTORY_TIME_CNTR="}
            << "QELM_EPC_INVENTORY_TIME   ";
        QTest::newRow("typed blanks") << "BitBtn900_SET_ATT_OUT" << S{"ComboBox900_SET_ATT_OUT=12 34"} << "SET_ATT_OUT 12 34";
        QTest::newRow("case kept") << "BitBtn_QELM_WR_DATA_EPC" << S{"ComboBoxQELM_WR_DATA_EPC_DATA= abCd "}
                                   << "QELM_WR_DATA_EPC 1  abCd ";
        QTest::newRow("chosen item") << "BitBtn_QELM_WR_DATA_USER" << S{"ComboBox_QELM_WR_DATA_USER_P=#4"}
                                     << "QELM_WR_DATA_USER 5 0000";
        QTest::newRow("CURR boxes serve all four") << "BitBtnQELM_CURR_RD_DATA_USER"
                                                   << S{"ComboBoxQELM_CURR_WR_DATA_EPC_M=00FF"} << "QELM_CURR_RD_DATA_USER 00FF";
    }
    void lines900()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, edits);
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        QVERIFY(f.portObject());
        for (const QString &e : edits) {
            const int eq = e.indexOf('=');
            auto *box = f.findChild<QComboBox *>(e.left(eq));
            QVERIFY2(box, qPrintable(e));
            const QString text = e.mid(eq + 1);
            if (text.startsWith('#'))
                box->setCurrentIndex(text.mid(1).toInt());
            else
                box->setEditText(text);
        }
        QTEST(b.clickAndTake(button), "line");
        QVERIFY(b.errors.isEmpty());
    }

    // Two stops in a row: both sent, the flag stays set and the timer keeps its period.
    void secondStopKeepsTheHandshake()
    {
        ConsoleBench b;
        TFormPLUV &f = b.open();
        f.BitBtnQELM_INVENTORY_STOP->click(); // no link: flag and timer change all the same
        QCOMPARE(f.Core->STOP_PENDING, 1);
        QVERIFY(f.TimerSTOP->isActive());
        const int id = f.TimerSTOP->timerId();
        f.BitBtnQELM_INVENTORY_STOP->click();
        QCOMPARE(f.Core->STOP_PENDING, 1);
        QCOMPARE(f.TimerSTOP->timerId(), id); // enabling an enabled timer does not restart it
        f.BitBtnEPC_INVENTORY_TIME->click();
        QCOMPARE(f.Core->STOP_PENDING, 0);
        QVERIFY(!f.TimerSTOP->isActive());
    }

    // A bad address ends INVENTORY_STOP at the send: the flag and the timer stay as they were.
    void badAddressStopsBeforeTheFlag()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        f.ComboBoxUTIL_ADDR->setEditText(QStringLiteral("zz"));
        f.BitBtnQELM_INVENTORY_STOP->click();
        QCOMPARE(b.errors, QStringList{QStringLiteral("'zz' is not a valid integer value")});
        QCOMPARE(f.Core->STOP_PENDING, 0);
        QVERIFY(!f.TimerSTOP->isActive());
    }

    // The answer handlers on their own: what reaches the lists, and what is counted.
    void inventoryHandlers()
    {
        ConsoleBench b;
        TFormPLUV &f = b.open();
        auto feed = [&](const QString &a) {
            f.Core->HandleInventoryAnswer(a);
            f.Core->HandleStopInventoryAnswer(a);
            f.Core->HandleLogAnswer(a);
        };
        f.CheckBoxINV_LOG_ON->setChecked(true);
        feed(QStringLiteral(":1 INV 1 0 E1 -40;")); // before any cycle: number 00000000
        feed(QStringLiteral(":1 START_INVENTORY 2;"));
        feed(QStringLiteral(":1 INV 1 0 E1 -40;"));
        feed(QStringLiteral(":1 INV 1 0 E1 -40;"));
        feed(QStringLiteral(":1 INV 1 0;")); // items 5 and 6 missing
        QCOMPARE(f.MemoUTIL_REC->count(), 5);
        QCOMPARE(f.MemoLOG_STR->count(), 4);
        QCOMPARE(f.MemoLOG_STR_FILTR->lines(), QStringList({":1 INV 1 0 E1 -40;", ":1 INV 1 0;"}));
        QCOMPARE(f.LabelLOG_NUM_INV->text(), QStringLiteral("CAPACITY: 2"));
        QVERIFY(f.MemoLOG_ALL->line(0).endsWith(QStringLiteral("    00000000     E1  -40")));
        QVERIFY(f.MemoLOG_ALL->line(1).endsWith(QStringLiteral("    00000001     E1  -40")));
        QVERIFY(f.MemoLOG_ALL->line(3).endsWith(QStringLiteral("    00000001       ")));
        // Counting for the antenna test is off until its START.
        QCOMPARE(f.Core->INV_COUNT, 0);
        QCOMPARE(f.Core->TAG_COUNT, 0);

        // A cleared filter list starts its de-duplication again.
        f.MemoLOG_STR_FILTR->clearLines();
        feed(QStringLiteral(":1 INV 1 0 E1 -40;"));
        QCOMPARE(f.MemoLOG_STR_FILTR->count(), 1);

        // While a stop is pending nothing reaches the receive list; the stop answer clears it.
        f.Core->STOP_PENDING = 1;
        feed(QStringLiteral(":1 INV 1 0 E2 -41;"));
        feed(QStringLiteral(":1 STOP_INVENTORY;"));
        QCOMPARE(f.Core->STOP_PENDING, 0);
        QCOMPARE(f.MemoUTIL_REC->count(), 6);
        feed(QStringLiteral(":1 STOP_INVENTORY;"));
        QCOMPARE(f.MemoUTIL_REC->count(), 7);
    }

    // The distinct lists stay exact when their older lines live in the temporary file.
    void distinctListsBeyondMemory()
    {
        ConsoleBench b;
        TFormPLUV &f = b.open();
        f.BitBtn_ANT_TEST_STARTClick(); // no link: counting is on, nothing is sent
        f.CheckBoxINV_LOG_ON->setChecked(true);
        auto feed = [&](const QString &a) {
            f.Core->HandleInventoryAnswer(a);
            f.Core->HandleStopInventoryAnswer(a);
            f.Core->HandleLogAnswer(a);
        };
        auto tag = [](int i) { return QStringLiteral(":00000012 INV 1 0 3000E2003412DC0301%1 -41;").arg(i, 10, 10, QLatin1Char('0')); };
        const int n = 30000; // past the memory budget of a list
        for (int i = 0; i < n; ++i)
            feed(tag(i));
        QVERIFY(f.MemoANT_TEST_TAGS->store().spilledChunks() > 0);
        QVERIFY(f.MemoLOG_STR_FILTR->store().spilledChunks() > 0);
        QCOMPARE(f.Core->TAG_COUNT, n);
        // The first tag again, its line now in the file: counted once.
        feed(tag(0));
        feed(tag(n - 1));
        QCOMPARE(f.Core->TAG_COUNT, n);
        QCOMPARE(f.MemoANT_TEST_TAGS->count(), n);
        QCOMPARE(f.MemoLOG_STR_FILTR->count(), n);
        QCOMPARE(f.LabelLOG_NUM_INV->text(), QStringLiteral("CAPACITY: %1").arg(n));
        // One character different: another tag.
        QString other = tag(0);
        other[other.size() - 2] = QLatin1Char('2');
        feed(other);
        QCOMPARE(f.Core->TAG_COUNT, n + 1);
        QCOMPARE(f.MemoLOG_STR_FILTR->line(n), other);
        QCOMPARE(f.MemoLOG_STR->count(), n + 3);
        // Cleared by double-click: the tag list counts seen tags again, the filter list restarts.
        emit f.MemoANT_TEST_TAGS->doubleClicked();
        emit f.MemoLOG_STR_FILTR->doubleClicked();
        QCOMPARE(f.LabelLOG_NUM_INV->text(), QStringLiteral("CAPACITY: %1").arg(n + 1));
        feed(tag(0));
        QCOMPARE(f.Core->TAG_COUNT, n + 2);
        QCOMPARE(f.MemoANT_TEST_TAGS->lines(), QStringList{tag(0)});
        QCOMPARE(f.MemoLOG_STR_FILTR->lines(), QStringList{tag(0)});
        QCOMPARE(f.LabelLOG_NUM_INV->text(), QStringLiteral("CAPACITY: 1"));
    }

    // The ring's loss reaches the terminal as a line of its own once the pump runs.
    void receiveLossIsShown()
    {
        ConsoleBench b;
        sim::PortOptions o;
        o.kind = Kind::Vrx900;
        o.pace = false;
        TFormPLUV &f = b.openWithReader(o);
        // 410 000 bytes while the pump does not run: the first answer waits, the ring fills.
        f.TimerMAIN->stop();
        b.sim.inject(1, ":" + QByteArray(410000, 'x'));
        QElapsedTimer t;
        t.start();
        while (f.portObject()->COM->LOST_BYTES.load() == 0 && t.elapsed() < 60000)
            QThread::msleep(20);
        QVERIFY(b.pumpUntil(
            [&] {
                for (const QString &l : f.MemoTERMINAL->lines())
                    if (l.startsWith(QStringLiteral("!! ")) && l.contains(QStringLiteral("lost")))
                        return true;
                return false;
            },
            60000));
    }

    // Garbage on the line: only whole frames (and a frame cut at 1024 bytes) reach the list.
    void garbageOnTheLine()
    {
        ConsoleBench b;
        sim::PortOptions o;
        o.kind = Kind::Vrx900;
        o.pace = false;
        TFormPLUV &f = b.openWithReader(o);
        QByteArray junk;
        for (int i = 0; i < 4096; ++i) // every byte value but ":"
            junk += char((i * 37 + 11) % 256 == ':' ? 'x' : (i * 37 + 11) % 256);
        const QByteArray cut = ":" + QByteArray(1029, 'y');
        b.sim.inject(1, junk + ":half\r\n" + QByteArray(1024, '\0') + cut + "\x01:END 1;\r\n");
        QVERIFY(b.pumpUntil([&] { return b.recContains(QStringLiteral(":END 1;")); }));
        QStringList got = f.MemoUTIL_REC->lines().mid(1);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0), QString::fromLatin1(cut.left(1024)));
        QCOMPARE(got.at(1), QStringLiteral(":END 1;"));
        QVERIFY(f.portObject()->COM->isRunning());
        QCOMPARE(GetAnswerItem(1, got.at(0)), QStringLiteral("error"));
    }

    // A device that vanishes while connected is said once; the console goes on working and a
    // line sent meanwhile is reported as not sent.
    void vanishedDevice()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        b.sim.removePort(1);
        const QString gone = QStringLiteral("!! COM1 disconnected");
        QVERIFY(b.pumpUntil([&] { return f.MemoTERMINAL->lines().contains(gone); }));
        b.pumpUntil([&] { return false; }, 300);
        QCOMPARE(f.MemoTERMINAL->lines().count(gone), 1);
        QCOMPARE(f.LabelCOM_PORT_STATUS->text(), QStringLiteral("COM1 disconnected"));
        f.BitBtnUTIL_SEND_COMMAND->click();
        QCOMPARE(b.errors, QStringList{QStringLiteral("COM1: device disconnected; the line was not sent")});
        QCOMPARE(f.MemoUTIL_SEND->count(), 1); // echoed and counted before the write, as always
        QVERIFY(f.portObject()->COM->isRunning());
        f.BitBtnUTIL_FIND_COM->click();
        QCOMPARE(f.MemoUTIL_SEND->lines(), QStringList{QStringLiteral("correct devices not found ")});
    }

    void sendAfterFirstProbeOnCom1()
    {
        ConsoleBench b;
        TFormPLUV &f = b.openWithReader(Kind::Vrx900);
        b.sim.clearWireLog(1);
        f.BitBtnUTIL_SEND_COMMAND->click();
        QVERIFY(b.sim.waitForWire(1, QByteArray::fromHex("013A30303030303030322056455253494F4E3B"), 5000));
        QThread::msleep(100);
        QCOMPARE(b.sim.wireLog(1), QByteArray::fromHex("013A30303030303030322056455253494F4E3B"));
    }
};

QTEST_MAIN(TestConsoleCore)
#include "tst_console_form.moc"
