// The monitoring tabs on a real window: the antenna test and the LOG tab against the
// simulated 900 MHz reader, the SAW2011 schedule and the KAMAZ display by their ticks.
#include "ConsoleFixture.h"
#include "ConsoleLogic.h"
#include "Errors.h"

#include <QDir>
#include <optional>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using sim::Kind;

namespace {

// The start line that every inventory button in these tests sends while the 900 tab's boxes hold
// their defaults; the console tests show BitBtnEPC_INVENTORY_TIME sending this same line.
const QString kStart = QStringLiteral("QELM_EPC_INVENTORY_TIME 20 5 15");
// The collection line that the SAW2011 schedule and COLLECTION button send while
// ComboBox433_WindowSize holds its default. sawRestartAndExtraCollection shows its first field
// follows that box: 8 gives "SEND_COP_COLLECTION 8 48 11 3000".
const QString kCollection = QStringLiteral("SEND_COP_COLLECTION 16 48 11 3000");
// The port description that detection gives for the simulated COM1; sawCom expects it after
// "VRX433-SAW found ".
const QString kDef = QStringLiteral("COM1: baud=115200 parity=N data=8 stop=2");

// Reads a whole saved file so it can be compared byte for byte with crlfLines.
QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    // A file that cannot be opened yields a marker, not an empty array, so a missing file never
    // passes as the empty file that logFiles expects for empty lists.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Builds the bytes a saved log file should hold: each line in Latin-1 followed by CRLF, the last
// one included. So an empty list gives an empty array, and {"a","b"} gives "a\r\nb\r\n".
QByteArray crlfLines(const QStringList &lines)
{
    QByteArray b;
    for (const QString &l : lines)
        b += l.toLatin1() + "\r\n";
    return b;
}

// A 900 MHz reader whose inventories report three tags at ten cycles per second; that three is why
// the antenna test and the LOG tab expect three distinct tags.
sim::PortOptions reader900()
{
    sim::PortOptions o;
    o.kind = Kind::Vrx900;
    o.tagCount = 3;
    o.cyclesPerSecond = 10;
    return o;
}

// A reader of Kind::Vrx433Saw, the kind the SAW2011 COM button reports as found, with every other
// option left at its default.
sim::PortOptions sawReader()
{
    sim::PortOptions o;
    o.kind = Kind::Vrx433Saw;
    return o;
}

} // namespace

// Each test builds its own bench through open() and calls the form's slots and timer handlers
// directly instead of waiting on the event loop. cleanup then checks that no error was reported,
// so a test that expects errors must clear them itself.
class TestConsoleMonitor : public QObject {
    Q_OBJECT

    std::unique_ptr<ConsoleBench> bench;
    // Points into the window that bench owns; it is valid only between open() and cleanup, which
    // nulls it when the bench is destroyed.
    TFormPLUV *f = nullptr;

    // A bench with one reader on COM1 (or none), detected.
    void open(std::optional<sim::PortOptions> port)
    {
        // A fresh bench per call, so ports, lists and errors never carry over; replacing the
        // unique_ptr destroys any earlier bench and its window.
        bench = std::make_unique<ConsoleBench>();
        if (port)
            bench->addPort(1, *port);
        f = &bench->open();
        if (port) {
            // BF_START runs the detection walk and returns only when it ends, so the reader is
            // linked before the test goes on. Without a port the tests work unlinked: buttons
            // change state but send nothing.
            f->BF_START();
            QVERIFY2(f->portObject() && f->portObject()->COM, "the simulated reader was not found");
        }
    }
    QString lastText() const
    {
        // The text of the newest send-list line as textOf extracts it, or empty when nothing has
        // been sent yet; tests compare it with kStart or "EPC_STOP" to see what a click sent.
        return f->MemoUTIL_SEND->count() ? textOf(f->MemoUTIL_SEND->lines().last()) : QString();
    }
    // The pump and, while it runs, the stop timer, ticking as in the event loop.
    bool run(const std::function<bool()> &pred, int ms = 20000)
    {
        // t bounds the whole wait; stopTick spaces the stop handler at least 100 ms apart, the
        // interval TimerSTOP has in the window, so EPC_STOP is not resent faster than in use.
        QElapsedTimer t, stopTick;
        t.start();
        stopTick.start();
        while (t.elapsed() < ms) {
            // The pump handler runs on every pass and hands what the simulated reader answered to
            // the handlers.
            plat::guarded([this] { f->TimerMAINTimer(); });
            // The stop handler ticks only while its timer is active, as the real timer would, so a
            // finished handshake is left alone.
            if (f->TimerSTOP->isActive() && stopTick.elapsed() >= 100) {
                stopTick.restart();
                plat::guarded([this] { f->TimerSTOPTimer(); });
            }
            if (pred())
                return true;
            QThread::msleep(5);
        }
        // One last check after the deadline, so a condition met during the final sleep still
        // counts.
        return pred();
    }
    // Calls the SAW2011 handler n times back to back; the schedule counts handler calls, so no
    // real second has to pass.
    void tickSaw(int n)
    {
        for (int i = 0; i < n; ++i)
            plat::guarded([this] { f->TimerSAW2011Timer(); });
    }
    // Counts the send-list lines whose text equals the given line exactly. sawSchedule compares
    // the count before and after each tick to find the ticks that sent a collection.
    int countSent(const QString &text) const
    {
        int n = 0;
        for (const QString &l : f->MemoUTIL_SEND->lines())
            n += textOf(l) == text;
        return n;
    }

private slots:
    void cleanup()
    {
        // Errors are checked only while the test still passes, so an earlier failure is not
        // followed by a second one.
        if (bench && !QTest::currentTestFailed())
            QVERIFY2(bench->errors.isEmpty(), qPrintable(bench->errors.join('\n')));
        // Destroying the bench closes its window before the next test; f pointed inside it, so it
        // is nulled too.
        bench.reset();
        f = nullptr;
    }

    // ---- the four tabs as they come up ----

    void components_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("bold"); // large bold labels; the others plain, in the window's font
        // Adds one row named after the widget; by default it has no items and is not bold, which
        // is the plain case.
        auto row = [](const char *tab, const char *name, const QString &text, const QStringList &items = {},
                      bool bold = false) {
            QTest::newRow(name) << QString::fromLatin1(tab) << QString::fromLatin1(name) << text << items << bold;
        };
        const QString s = QStringLiteral("TabSheetSAW2011");
        row("TabSheet_ANT_TEST", "BitBtn_ANT_TEST_START", "START");
        row("TabSheet_ANT_TEST", "BitBtn_ANT_TEST_STOP", "STOP");
        row("TabSheet_ANT_TEST", "ComboBox_ANT_TEST_STOP_INV", "5");
        row("TabSheet_ANT_TEST", "Label_ANT_TEST_INV_COUNT", QString());
        row("TabSheet_ANT_TEST", "LabelANT_TEST_TAG_COUNT", QString(), {}, true);
        row("TabSheet_ANT_TEST", "BitBtn_ANT_TEST_dev_found", "COM");
        row("TabSheetLOG", "BitBtnLOG_INV_START", "INV_START");
        row("TabSheetLOG", "BitBtnLOG_INV_STOP", "INV_STOP");
        row("TabSheetLOG", "BitBtnLOG_SaveFilles", "SAVE");
        row("TabSheetLOG", "LabelLOG_NUM_INV", "CAPACITY:");
        row("TabSheet900", "CheckBoxINV_LOG_ON", "INV LOG ON");
        row("TabSheetSAW2011", "BitBtnSAW2011_COM", "COM");
        row("TabSheetSAW2011", "BitBtnSAW2011_COLLECTION", "COLLECTION");
        row("TabSheetSAW2011", "BitBtnTimerSAW2011", "TIMER");
        row("TabSheetSAW2011", "ComboBoxTomerSAW2011Period", "60", {"60", "120", "180", "300", "600"});
        row("TabSheetSAW2011", "LabelSAW2011TimerCount", QString(), {}, true);
        // Three read buttons and three bold labels, numbered 0 to 2. Each button's caption is its
        // command line: i = 1 gives "SEND_COP_READ_USER_ID EEEE FEDCBAF1".
        for (int i = 0; i < 3; ++i) {
            const QByteArray tag = "FEDCBAF" + QByteArray::number(i);
            QTest::newRow("BitBtnSEND_COP_READ_USER_ID_EEEE_" + tag)
                << s << QString::fromLatin1("BitBtnSEND_COP_READ_USER_ID_EEEE_" + tag)
                << QString::fromLatin1("SEND_COP_READ_USER_ID EEEE " + tag) << QStringList() << false;
            QTest::newRow("LabelSAW2011_" + QByteArray::number(i))
                << s << QStringLiteral("LabelSAW2011_%1").arg(i) << QString() << QStringList() << true;
        }
        row("TabSheetKAMAZ", "BitBtnKAMAZ_START_INV", "START");
        row("TabSheetKAMAZ", "BitBtnKAMAZ_STOP_INV", "STOP");
        // The KAMAZ labels start as a bare colon; kamazStartStop shows them taking their titles
        // only at the fifth tick.
        for (const char *n : {"LabelKAMAZ_DATE", "LabelKAMAZ_Time", "LabelKAMAZ_Rota", "LabelKAMAZ_AVTO",
                              "LabelKAMAZ_REG_SIGN"})
            row("TabSheetKAMAZ", n, QStringLiteral(":"), {}, true);
    }
    // Opens an unlinked window and checks one widget by its kind. Buttons and the check box are
    // checked by caption; combo boxes must be editable and show their text and item list; anything
    // else must be a label with its text, boldness and, when plain, the window's pixel size.
    void components()
    {
        QFETCH(QString, tab);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QFETCH(bool, bold);
        open(std::nullopt);
        // The widget is looked up under its own tab, so a widget of the same name on another tab
        // fails the row.
        auto *page = f->findChild<QWidget *>(tab);
        QVERIFY2(page, qPrintable(tab));
        auto *w = page->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        if (!qobject_cast<QCheckBox *>(w)) // the box lives on the 900 tab, whose hints are its own
            QCOMPARE(w->toolTip(), QString());
        // QCheckBox is a QAbstractButton, so CheckBoxINV_LOG_ON is checked here by its caption.
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            QCOMPARE(b->text(), text);
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            // An empty items column means the box must have no items at all, as for
            // ComboBox_ANT_TEST_STOP_INV.
            QVERIFY(c->isEditable());
            QCOMPARE(c->currentText(), text);
            QStringList got;
            for (int i = 0; i < c->count(); ++i)
                got << c->itemText(i);
            QCOMPARE(got, items);
        } else {
            // A widget that is neither a button nor a combo box fails here unless it is a QLabel.
            auto *lab = qobject_cast<QLabel *>(w);
            QVERIFY(lab);
            QCOMPARE(lab->text(), text);
            QCOMPARE(lab->font().bold(), bold);
            if (!bold)
                QCOMPARE(lab->font().pixelSize(), f->font().pixelSize());
        }
    }

    // The four monitoring tabs carry short captions and start hidden; a double click on the title
    // shows them.
    void tabCaptions()
    {
        open(std::nullopt);
        const std::pair<QWidget *, const char *> tabs[] = {{f->TabSheet_ANT_TEST, "ANT_TEST"},
                                                           {f->TabSheetLOG, "LOG"},
                                                           {f->TabSheetSAW2011, "SAW2011"},
                                                           {f->TabSheetKAMAZ, "KAMAZ"}};
        for (const auto &[page, caption] : tabs) {
            const int i = f->PageControl1->indexOf(page);
            QCOMPARE(f->PageControl1->tabText(i), QString::fromLatin1(caption));
            QVERIFY(!f->PageControl1->isTabVisible(i));
        }
        // The info list starts black; ticking INV LOG ON turns it red, as the LOG tests show.
        QCOMPARE(plat::fontColor(f->MemoLOG_ALL), plat::clBlack);
    }

    // ---- antenna test ----

    void antTestStopsAtLimit_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("cycles");
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("hex $2") << "$2" << 2;
        // A limit of 0 or below still counts one cycle before the console stops the reader; "$2"
        // is read as hexadecimal 2.
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("negative") << "-4" << 1;
    }
    // Starts the antenna test with the given limit and waits until the console has stopped the
    // reader and the reader has confirmed. It then checks the count, the end of the handshake,
    // EPC_STOP on the wire and the tag list.
    void antTestStopsAtLimit()
    {
        QFETCH(QString, limit);
        QFETCH(int, cycles);
        open(reader900());
        QVERIFY(f->BitBtn_ANT_TEST_START->isEnabled());
        QVERIFY(!f->BitBtn_ANT_TEST_STOP->isEnabled());
        f->ComboBox_ANT_TEST_STOP_INV->setEditText(limit);
        f->BitBtn_ANT_TEST_START->click();
        QCOMPARE(lastText(), kStart);
        QCOMPARE(f->Core->ANT_TEST_ON, 1);
        QVERIFY(!f->BitBtn_ANT_TEST_START->isEnabled());
        QVERIFY(f->BitBtn_ANT_TEST_STOP->isEnabled());
        QCOMPARE(f->Label_ANT_TEST_INV_COUNT->text(), QStringLiteral("INV:0"));
        QCOMPARE(f->LabelANT_TEST_TAG_COUNT->text(), QStringLiteral("TAGs:0"));

        // The reader is stopped by the console; START comes back when it confirms.
        QVERIFY(run([&] { return f->BitBtn_ANT_TEST_START->isEnabled(); }));
        QCOMPARE(f->Core->INV_COUNT, cycles);
        QCOMPARE(f->Label_ANT_TEST_INV_COUNT->text(), QStringLiteral("INV:%1").arg(cycles));
        QVERIFY(!f->BitBtn_ANT_TEST_STOP->isEnabled());
        QCOMPARE(f->Core->STOP_PENDING, 0);
        QVERIFY(!f->TimerSTOP->isActive());
        QVERIFY(!bench->sim.inventoryStats(1).running);
        QVERIFY(bench->sim.inventoryStats(1).stopsReceived >= 1);
        QVERIFY(bench->sim.waitForWire(1, "EPC_STOP;", 1000));
        // Tags of the cycles before the stop, each once, in order of arrival.
        const int tags = cycles > 1 ? 3 : 0;
        // With a single cycle no tag is counted; with more, each of the three simulated tags is
        // counted once, however often later cycles report it.
        QCOMPARE(f->Core->TAG_COUNT, tags);
        QCOMPARE(f->MemoANT_TEST_TAGS->count(), tags);
        if (tags)
            QCOMPARE(f->LabelANT_TEST_TAG_COUNT->text(), QStringLiteral("TAGs:3"));
        // The tag list holds only inventory answers: the second item of each line is INV.
        for (const QString &l : f->MemoANT_TEST_TAGS->lines())
            QCOMPARE(GetAnswerItem(2, l), QStringLiteral("INV"));
    }

    // A STOP click ends a long test, and a new START resets the cycle count. Counting stays on
    // afterwards, so the antenna test's limit also stops an inventory started from the LOG tab.
    void antTestStopButtonAndCountingAcrossTabs()
    {
        open(reader900());
        f->ComboBox_ANT_TEST_STOP_INV->setEditText(QStringLiteral("1000"));
        f->BitBtn_ANT_TEST_START->click();
        QVERIFY(run([&] { return f->Core->INV_COUNT >= 2; }));
        f->BitBtn_ANT_TEST_STOP->click();
        QCOMPARE(lastText(), QStringLiteral("EPC_STOP"));
        QCOMPARE(f->Core->STOP_PENDING, 1);
        QVERIFY(f->TimerSTOP->isActive());
        QVERIFY(!f->BitBtn_ANT_TEST_STOP->isEnabled());
        QVERIFY(!f->BitBtn_ANT_TEST_START->isEnabled());
        QVERIFY(run([&] { return f->BitBtn_ANT_TEST_START->isEnabled(); }));
        QVERIFY(!bench->sim.inventoryStats(1).running);
        const int counted = f->Core->INV_COUNT;

        // A new test with limit 2, stopped at its limit.
        f->ComboBox_ANT_TEST_STOP_INV->setEditText(QStringLiteral("2"));
        f->BitBtn_ANT_TEST_START->click();
        QCOMPARE(f->Core->INV_COUNT, 0);
        QVERIFY(counted >= 2);
        QVERIFY(run([&] { return f->BitBtn_ANT_TEST_START->isEnabled(); }));
        QCOMPARE(f->Core->INV_COUNT, 2);

        // Counting stays on: an inventory started on the LOG tab is stopped at its first cycle.
        f->BitBtnLOG_INV_START->click();
        QCOMPARE(lastText(), kStart);
        // The count goes on from 2 to 3 across the LOG start, past the limit of 2, so the console
        // sends EPC_STOP and waits for the reader's confirmation.
        QVERIFY(run([&] { return f->Core->INV_COUNT == 3 && f->Core->STOP_PENDING == 0 && !f->TimerSTOP->isActive(); }));
        QCOMPARE(f->Label_ANT_TEST_INV_COUNT->text(), QStringLiteral("INV:3"));
        QVERIFY(run([&] { return !bench->sim.inventoryStats(1).running; }));
    }

    // Tab states around stops from elsewhere, and a bad address met at the limit.
    void antTestStopFromElsewhereAndBadAddressAtLimit()
    {
        // Hand-fed answers show the tab's states around stops that did not come from its own STOP
        // button, then a stop that fails to send when the limit is reached.
        open(reader900());
        // The answers are fed by hand, in the pump's order, so the reader's own traffic stays out.
        auto feed = [&](const QString &a) {
            plat::guarded([&] {
                f->Core->HandleInventoryAnswer(a);
                f->Core->HandleStopInventoryAnswer(a);
                f->Core->HandleLogAnswer(a);
            });
        };
        const QString cycle = QStringLiteral(":00000002 START_INVENTORY 5;");
        f->ComboBox_ANT_TEST_STOP_INV->setEditText(QStringLiteral("1000"));
        f->BitBtn_ANT_TEST_START->click();

        // A stop from the 900 tab while Running: START comes back, STOP stays enabled.
        f->BitBtnQELM_INVENTORY_STOP->click();
        feed(QStringLiteral(":00000003 STOP_INVENTORY;"));
        // The stop answer cleared STOP_PENDING, so this tick stops the timer. START comes back,
        // while STOP stays enabled because the test was not stopped from its own tab.
        f->TimerSTOPTimer();
        QVERIFY(!f->TimerSTOP->isActive());
        QVERIFY(f->BitBtn_ANT_TEST_START->isEnabled());
        QVERIFY(f->BitBtn_ANT_TEST_STOP->isEnabled());

        // START while that stop is still pending: the start goes out, the handshake goes on.
        f->BitBtnQELM_INVENTORY_STOP->click();
        // START while a stop is pending sends the start line but keeps the handshake running, so
        // the cycle fed next is not counted.
        f->BitBtn_ANT_TEST_START->click();
        QCOMPARE(lastText(), kStart);
        QCOMPARE(f->Core->STOP_PENDING, 1);
        QVERIFY(f->TimerSTOP->isActive());
        feed(cycle);
        QCOMPARE(f->Core->INV_COUNT, 0);
        // No stop answer has come yet, so this tick sends EPC_STOP again.
        f->TimerSTOPTimer();
        QCOMPARE(lastText(), QStringLiteral("EPC_STOP"));
        feed(QStringLiteral(":00000003 STOP_INVENTORY;"));
        f->TimerSTOPTimer();
        QCOMPARE(f->Core->STOP_PENDING, 0);

        // The limit reached with a bad address: the answer goes no further, the next cycle tries again.
        f->ComboBox_ANT_TEST_STOP_INV->setEditText(QStringLiteral("1"));
        // With limit 1 the next cycle reaches the limit; the address is then made invalid, so the
        // stop sent at the limit fails.
        f->BitBtn_ANT_TEST_START->click();
        f->CheckBoxINV_LOG_ON->setChecked(true);
        f->ComboBoxUTIL_ADDR->setEditText(QStringLiteral("A1"));
        const int shown = f->MemoUTIL_REC->count();
        const int sent = f->MemoUTIL_SEND->count();
        // The count and its label update before the stop is sent. The failing send leaves no
        // pending stop and no running timer, and STOP stays enabled.
        feed(cycle);
        QCOMPARE(f->Core->INV_COUNT, 1);
        QCOMPARE(f->Label_ANT_TEST_INV_COUNT->text(), QStringLiteral("INV:1"));
        QCOMPARE(f->Core->STOP_PENDING, 0);
        QVERIFY(!f->TimerSTOP->isActive());
        QVERIFY(f->BitBtn_ANT_TEST_STOP->isEnabled());
        QCOMPARE(f->MemoUTIL_REC->count(), shown);
        QCOMPARE(f->Core->LOG_INV_COUNT, 0); // the log handler never saw it
        // Still past the limit, the next cycle tries the stop again and fails again: a second
        // identical error, and nothing added to the send list.
        feed(cycle);
        QCOMPARE(f->Core->INV_COUNT, 2);
        QCOMPARE(bench->errors, QStringList(2, QStringLiteral("'A1' is not a valid integer value")));
        QCOMPARE(f->MemoUTIL_SEND->count(), sent);
        bench->errors.clear();
        f->ComboBoxUTIL_ADDR->setEditText(QStringLiteral("01"));
        // With a valid address the stop goes out, the handshake starts and STOP is disabled.
        feed(cycle);
        QCOMPARE(lastText(), QStringLiteral("EPC_STOP"));
        QCOMPARE(f->Core->STOP_PENDING, 1);
        QVERIFY(!f->BitBtn_ANT_TEST_STOP->isEnabled());
    }

    // A rejected limit leaves everything as it was; a rejected address after an accepted limit
    // changes only the stored limit.
    void antTestBadInput()
    {
        open(reader900());
        // A known limit, to show that the rejected input does not overwrite it.
        f->Core->INV_LIMIT = 7;
        const int sent = f->MemoUTIL_SEND->count();
        // The trailing blank makes the limit invalid; the error quotes the text exactly as typed.
        f->ComboBox_ANT_TEST_STOP_INV->setEditText(QStringLiteral("5 "));
        f->BitBtn_ANT_TEST_START->click();
        QCOMPARE(bench->errors, QStringList{QStringLiteral("'5 ' is not a valid integer value")});
        QCOMPARE(f->Core->INV_LIMIT, 7);
        QCOMPARE(f->Core->ANT_TEST_ON, 0);
        QCOMPARE(f->MemoUTIL_SEND->count(), sent);
        QVERIFY(f->BitBtn_ANT_TEST_START->isEnabled());
        QVERIFY(!f->BitBtn_ANT_TEST_STOP->isEnabled());
        QCOMPARE(f->Label_ANT_TEST_INV_COUNT->text(), QString());

        // A bad address: START has only taken the limit; STOP changes nothing.
        bench->errors.clear();
        // -9 is a valid integer and is stored, but the address "I" makes the start send fail, so
        // the test does not switch on and the count label stays empty.
        f->ComboBox_ANT_TEST_STOP_INV->setEditText(QStringLiteral("-9"));
        f->ComboBoxUTIL_ADDR->setEditText(QStringLiteral("I"));
        f->BitBtn_ANT_TEST_START->click();
        QCOMPARE(f->Core->INV_LIMIT, -9);
        QCOMPARE(f->Core->ANT_TEST_ON, 0);
        QVERIFY(f->BitBtn_ANT_TEST_START->isEnabled());
        QCOMPARE(f->Label_ANT_TEST_INV_COUNT->text(), QString());
        // The slot is called directly because STOP is not enabled; its send fails on the same
        // address before any handshake, which adds the second error.
        plat::guarded([&] { f->BitBtn_ANT_TEST_STOPClick(); });
        QCOMPARE(f->Core->STOP_PENDING, 0);
        QVERIFY(!f->TimerSTOP->isActive());
        QCOMPARE(bench->errors, QStringList(2, QStringLiteral("'I' is not a valid integer value")));
        QCOMPARE(f->MemoUTIL_SEND->count(), sent);
        bench->errors.clear();
    }

    // Unlinked, START only switches counting on. The tag list keeps distinct whole lines, and its
    // double click empties the list without resetting the count.
    void antTestTagListDoubleClick()
    {
        open(std::nullopt);
        f->BitBtn_ANT_TEST_STARTClick(); // no link: the tab changes, nothing is sent
        QCOMPARE(f->MemoUTIL_SEND->count(), 0);
        const QString tag = QStringLiteral(":00000003 INV 1 0 3000AB -40;");
        f->Core->HandleInventoryAnswer(tag);
        f->Core->HandleInventoryAnswer(tag);
        // The same tag with a different signal value makes a different whole line, so it counts as
        // a second tag.
        f->Core->HandleInventoryAnswer(QStringLiteral(":00000003 INV 1 0 3000AB -41;"));
        QCOMPARE(f->Core->TAG_COUNT, 2);
        // Clearing the list keeps TAG_COUNT; a repeat of an earlier tag is then new to the list
        // and is counted again, giving 3.
        emit f->MemoANT_TEST_TAGS->doubleClicked();
        QCOMPARE(f->MemoANT_TEST_TAGS->count(), 0);
        QCOMPARE(f->Core->TAG_COUNT, 2);
        f->Core->HandleInventoryAnswer(tag);
        QCOMPARE(f->Core->TAG_COUNT, 3);
        QCOMPARE(f->MemoANT_TEST_TAGS->lines(), QStringList{tag});
        QCOMPARE(f->LabelANT_TEST_TAG_COUNT->text(), QStringLiteral("TAGs:3"));

        f->Memo_ANT_TEST_info->appendLine(QStringLiteral("x"));
        emit f->Memo_ANT_TEST_info->doubleClicked();
        QCOMPARE(f->Memo_ANT_TEST_info->count(), 0);
        QCOMPARE(f->MemoANT_TEST_TAGS->count(), 1);
    }

    // The counters run for days: past 2^31 they wrap to the lowest value instead of overflowing.
    void countersWrapAt32Bits()
    {
        open(std::nullopt);
        f->BitBtn_ANT_TEST_STARTClick();
        f->CheckBoxINV_LOG_ON->setChecked(true);
        f->Core->INV_LIMIT = std::numeric_limits<int>::max();
        // All three counters sit one below INT_MAX and the limit at INT_MAX, so the next answers
        // bring them to INT_MAX and the ones after that to INT_MIN.
        f->Core->INV_COUNT = f->Core->TAG_COUNT = f->Core->LOG_INV_COUNT = std::numeric_limits<int>::max() - 1;
        const QString start = QStringLiteral(":00000001 START_INVENTORY;");
        // This INV answer, before any START, raises TAG_COUNT; the START answers then raise
        // INV_COUNT and, through the log handler, LOG_INV_COUNT.
        f->Core->HandleInventoryAnswer(QStringLiteral(":00000002 INV 1 0 3000AB -40;"));
        f->Core->HandleInventoryAnswer(start);
        f->Core->HandleLogAnswer(start);
        QCOMPARE(f->Core->INV_COUNT, std::numeric_limits<int>::max()); // at the limit: stops
        QCOMPARE(f->Core->TAG_COUNT, std::numeric_limits<int>::max());
        QCOMPARE(f->Core->LOG_INV_COUNT, std::numeric_limits<int>::max());
        // A pending stop holds answers back, so any stop left pending by reaching the limit is
        // cleared to let the next answers through.
        f->Core->STOP_PENDING = 0;
        f->Core->HandleInventoryAnswer(QStringLiteral(":00000003 INV 1 0 3000AC -40;"));
        f->Core->HandleInventoryAnswer(start);
        f->Core->HandleLogAnswer(start);
        f->Core->HandleLogAnswer(QStringLiteral(":00000003 INV 1 0 3000AC -40;"));
        // INT_MAX plus one wraps to -2147483648, and the labels print it signed.
        QCOMPARE(f->Core->INV_COUNT, std::numeric_limits<int>::min());
        QCOMPARE(f->Label_ANT_TEST_INV_COUNT->text(), QStringLiteral("INV:-2147483648"));
        QCOMPARE(f->Core->TAG_COUNT, std::numeric_limits<int>::min());
        QCOMPARE(f->LabelANT_TEST_TAG_COUNT->text(), QStringLiteral("TAGs:-2147483648"));
        QCOMPARE(f->Core->LOG_INV_COUNT, std::numeric_limits<int>::min());
        // The log line shows the cycle number as eight hex digits of its 32-bit value, so INT_MIN
        // appears as 80000000.
        QVERIFY2(f->MemoLOG_ALL->line(0).contains("    80000000     "), qPrintable(f->MemoLOG_ALL->line(0)));
    }

    // ---- LOG tab ----

    void logShortInventoryAndSave()
    {
        // A short LOG-tab inventory against the simulated reader, then a save of its three lists
        // to three files.
        open(reader900());
        QVERIFY(!f->CheckBoxINV_LOG_ON->isChecked());
        // INV_START ticks the log box itself and turns the info list red before it sends the start
        // line.
        f->BitBtnLOG_INV_START->click();
        QVERIFY(f->CheckBoxINV_LOG_ON->isChecked());
        QCOMPARE(plat::fontColor(f->MemoLOG_ALL), plat::clRed);
        QCOMPARE(lastText(), kStart);
        QVERIFY(run([&] { return f->MemoLOG_STR->count() >= 9; }));
        f->BitBtnLOG_INV_STOP->click();
        QCOMPARE(lastText(), QStringLiteral("EPC_STOP"));
        QCOMPARE(f->Core->STOP_PENDING, 1);
        QVERIFY(run([&] { return !f->TimerSTOP->isActive(); }));
        QVERIFY(f->CheckBoxINV_LOG_ON->isChecked());
        // After the stop the filtered list holds one line for each distinct tag, three in all, and
        // CAPACITY shows that count.
        QCOMPARE(f->MemoLOG_STR_FILTR->count(), 3);
        QCOMPARE(f->LabelLOG_NUM_INV->text(), QStringLiteral("CAPACITY: 3"));
        // Each info line has the time text, four spaces, the cycle number as eight hex digits,
        // five spaces, the tag field starting with the prefix shown, two spaces and a negative
        // signal value.
        static const QRegularExpression info(
            QStringLiteral("^\\S.*\\d    [0-9A-F]{8}     3000E2003412DC030119[0-9A-F]{8}  -\\d+$"));
        for (const QString &l : f->MemoLOG_ALL->lines())
            QVERIFY2(info.match(l).hasMatch(), qPrintable(l));

        QTemporaryDir dir;
        QString preset;
        QString filterSeen = QStringLiteral("<not asked>");
        // TimeText is read before and after the click, so the preset name still matches if the
        // clock moves on during the save.
        const QString before = plat::TimeText();
        plat::setSaveDialog([&](QWidget *, const QString &, const QString &initial, const QString &filter) {
            preset = initial;
            filterSeen = filter;
            return dir.filePath(QStringLiteral("log.txt"));
        });
        f->BitBtnLOG_SaveFilles->click();
        const QString after = plat::TimeText();
        QCOMPARE(filterSeen, QString());
        QVERIFY2(preset == logic::logPresetName(before) || preset == logic::logPresetName(after), qPrintable(preset));
        QVERIFY(!preset.contains(':'));
        // The chosen name is a base: three files are written by appending -ALL_STR.txt,
        // -FILTR_STR.txt and -INFO_STR.txt, even after an existing .txt, and the base itself is
        // never created.
        const QString base = dir.filePath(QStringLiteral("log.txt"));
        QCOMPARE(fileBytes(base + "-ALL_STR.txt"), crlfLines(f->MemoLOG_STR->lines()));
        QCOMPARE(fileBytes(base + "-FILTR_STR.txt"), crlfLines(f->MemoLOG_STR_FILTR->lines()));
        QCOMPARE(fileBytes(base + "-INFO_STR.txt"), crlfLines(f->MemoLOG_ALL->lines()));
        QVERIFY(!QFile::exists(base));
        QVERIFY(f->MemoLOG_STR->count() >= 9); // saving keeps the lists
    }

    // Base names with and without an extension, and lists left empty.
    void logFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answers");
        QTest::newRow("with extension") << "run.txt" << 4;
        QTest::newRow("without extension") << "9_05_07" << 2;
        QTest::newRow("empty lists") << "empty" << 0;
    }
    // Saving writes each list to its own file as CRLF lines, overwrites existing files without
    // asking, and writes empty files for empty lists.
    void logFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, answers);
        open(std::nullopt);
        f->CheckBoxINV_LOG_ON->setChecked(true);
        // Log answers alternate E0 and E1 with signals -40, -41 and so on: i = 3 gives ":00000002
        // INV 1 0 E1 -43;".
        for (int i = 0; i < answers; ++i)
            f->Core->HandleLogAnswer(QStringLiteral(":00000002 INV 1 0 E%1 -4%2;").arg(i % 2).arg(i));
        QTemporaryDir dir;
        const QString base = dir.filePath(name);
        plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return base; });
        // Saving twice overwrites without asking; the second set is what stays.
        QFile old(base + "-INFO_STR.txt");
        // A longer file is already in place; after saving it must hold only the new content, so
        // the write truncates it.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x'));
        old.close();
        f->BitBtnLOG_SaveFilles->click();
        // One more answer between the two saves, so the second set of files differs from the
        // first.
        f->Core->HandleLogAnswer(QStringLiteral(":00000002 INV 1 0 F -1;"));
        f->BitBtnLOG_SaveFilles->click();
        const QStringList all = f->MemoLOG_STR->lines();
        QCOMPARE(all.size(), answers + 1);
        QCOMPARE(fileBytes(base + "-ALL_STR.txt"), crlfLines(all));
        QCOMPARE(fileBytes(base + "-FILTR_STR.txt"), crlfLines(f->MemoLOG_STR_FILTR->lines()));
        QCOMPARE(fileBytes(base + "-INFO_STR.txt"), crlfLines(f->MemoLOG_ALL->lines()));
        // Exactly three files: the old INFO file was overwritten and no other file was made.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);

        // Empty lists give empty files.
        emit f->MemoLOG_ALL->doubleClicked();
        emit f->MemoLOG_STR->doubleClicked();
        emit f->MemoLOG_STR_FILTR->doubleClicked();
        f->BitBtnLOG_SaveFilles->click();
        // After the three lists are cleared, each file exists and is empty; a missing file would
        // read as the marker from fileBytes.
        for (const QString &n : logic::logFileNames(base))
            QCOMPARE(fileBytes(n), QByteArray());
    }

    // A cancelled dialog writes nothing and reports nothing; a base in a missing folder reports
    // one error and stops at the first file.
    void logSaveCancelledOrUnwritable()
    {
        open(std::nullopt);
        f->CheckBoxINV_LOG_ON->setChecked(true);
        f->Core->HandleLogAnswer(QStringLiteral(":00000002 INV 1 0 E -4;"));
        QTemporaryDir dir;
        // An empty name is how the dialog reports a cancel.
        plat::setSaveDialog([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
        f->BitBtnLOG_SaveFilles->click();
        QVERIFY(bench->errors.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);

        const QString base = dir.filePath(QStringLiteral("gone/B"));
        plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return base; });
        f->BitBtnLOG_SaveFilles->click();
        // The one error names the ALL_STR file, the first of the three, and the FILTR file is not
        // created.
        QCOMPARE(bench->errors.size(), 1);
        QVERIFY2(bench->errors.first().contains(QStringLiteral("B-ALL_STR.txt")), qPrintable(bench->errors.first()));
        QVERIFY(!QFile::exists(base + "-FILTR_STR.txt"));
        bench->errors.clear();
    }

    // The log box's colour, the double click on each list, and INV_START and INV_STOP with an
    // empty address.
    void logBoxListsAndBadAddress()
    {
        open(reader900());
        // Clicking the box toggles it, and the info list's colour follows: red when on, black when
        // off.
        f->CheckBoxINV_LOG_ON->click();
        QCOMPARE(plat::fontColor(f->MemoLOG_ALL), plat::clRed);
        f->CheckBoxINV_LOG_ON->click();
        QCOMPARE(plat::fontColor(f->MemoLOG_ALL), plat::clBlack);

        // A double click empties that list only.
        f->CheckBoxINV_LOG_ON->setChecked(true);
        f->Core->HandleLogAnswer(QStringLiteral(":00000002 INV 1 0 E -4;"));
        // Clearing the raw list leaves the info list and the filtered list as they were.
        emit f->MemoLOG_STR->doubleClicked();
        QCOMPARE(f->MemoLOG_STR->count(), 0);
        QCOMPARE(f->MemoLOG_ALL->count(), 1);
        QCOMPARE(f->MemoLOG_STR_FILTR->count(), 1);
        // Clearing the filtered list leaves the label at its last value until the next answer.
        emit f->MemoLOG_STR_FILTR->doubleClicked();
        QCOMPARE(f->LabelLOG_NUM_INV->text(), QStringLiteral("CAPACITY: 1"));
        f->Core->HandleLogAnswer(QStringLiteral(":00000002 INV 1 0 E -4;"));
        QCOMPARE(f->MemoLOG_STR_FILTR->count(), 1); // de-duplication started again

        // INV_START with a bad address has ticked the box and reset the handshake.
        f->CheckBoxINV_LOG_ON->setChecked(false);
        // A pending stop and a running stop timer, to show that INV_START resets both even though
        // its send then fails.
        f->Core->STOP_PENDING = 1;
        plat::setTimerEnabled(f->TimerSTOP, true);
        f->ComboBoxUTIL_ADDR->setEditText(QString());
        const int sent = f->MemoUTIL_SEND->count();
        // The empty address fails the send, but by then the box is ticked, the list is red and the
        // handshake is reset.
        f->BitBtnLOG_INV_START->click();
        QVERIFY(f->CheckBoxINV_LOG_ON->isChecked());
        QCOMPARE(plat::fontColor(f->MemoLOG_ALL), plat::clRed);
        QCOMPARE(f->Core->STOP_PENDING, 0);
        QVERIFY(!f->TimerSTOP->isActive());
        // INV_STOP fails at the same send without starting the handshake, which adds the second
        // error.
        f->BitBtnLOG_INV_STOP->click();
        QCOMPARE(f->Core->STOP_PENDING, 0);
        QVERIFY(!f->TimerSTOP->isActive());
        QCOMPARE(bench->errors, QStringList(2, QStringLiteral("'' is not a valid integer value")));
        QCOMPARE(f->MemoUTIL_SEND->count(), sent);
        QCOMPARE(f->MemoLOG_ALL->count(), 2); // nothing emptied the lists
        bench->errors.clear();
    }

    // ---- SAW2011 ----

    void sawSchedule_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QList<int>>("collections"); // ticks that send
        QTest::addColumn<QStringList>("labels");     // "tick=label"
        // Period 60 sends at ticks 1, 61 and 121; the label counts down from 60 to 1 and shows 60
        // again on each collection tick.
        QTest::newRow("60") << "60" << 122 << QList<int>{1, 61, 121}
                            << QStringList{"1=60", "2=59", "60=1", "61=60", "62=59", "121=60"};
        // Period 1 sends on every tick, and the label stays at 1.
        QTest::newRow("1") << "1" << 4 << QList<int>{1, 2, 3, 4} << QStringList{"1=1", "2=1", "4=1"};
        // A period of 0 or below sends only at the first tick, and the label keeps falling below
        // the period: 0 shows -1 at tick 2, and -3 shows -6 at tick 4.
        QTest::newRow("0") << "0" << 4 << QList<int>{1} << QStringList{"1=0", "2=-1", "3=-2", "4=-3"};
        QTest::newRow("negative") << "-3" << 4 << QList<int>{1} << QStringList{"1=-3", "2=-4", "4=-6"};
    }
    // Starts the schedule with the given period and ticks it by hand, noting which ticks sent a
    // collection and what the label read after each. Then it stops the schedule.
    void sawSchedule()
    {
        QFETCH(QString, period);
        QFETCH(int, ticks);
        QFETCH(QList<int>, collections);
        QFETCH(QStringList, labels);
        open(sawReader());
        QCOMPARE(f->TimerSAW2011->interval(), 1000);
        f->ComboBoxTomerSAW2011Period->setEditText(period);
        f->BitBtnTimerSAW2011->click();
        QVERIFY(f->TimerSAW2011->isActive());
        // Past its first line, the info list says the process started and which period was read.
        QCOMPARE(f->MemoSAW2011_Info->lines().mid(1),
                 (QStringList{QStringLiteral("process start.."), QStringLiteral("period ") + period}));
        QList<int> sentAt;
        QStringList seen;
        // The button's colour alternates on every tick, red on the first.
        int colour = plat::clBlack;
        for (int t = 1; t <= ticks; ++t) {
            const int before = countSent(kCollection);
            tickSaw(1);
            if (countSent(kCollection) != before)
                sentAt << t;
            seen << QStringLiteral("%1=%2").arg(t).arg(f->LabelSAW2011TimerCount->text());
            colour = colour == plat::clRed ? plat::clBlack : plat::clRed;
            QCOMPARE(plat::fontColor(f->BitBtnTimerSAW2011), colour);
        }
        QCOMPARE(sentAt, collections);
        for (const QString &l : labels)
            QVERIFY2(seen.contains(l), qPrintable(l));
        // Each scheduled collection also logs a "collection.." line in the info list, and a
        // collection reached the wire with its ';' terminator.
        QCOMPARE(f->MemoSAW2011_Info->lines().count(QStringLiteral("collection..")), collections.size());
        QVERIFY(bench->sim.waitForWire(1, kCollection.toLatin1() + ';', 5000));

        // Stopping logs "process stop" and returns the button to its caption and to black, with an
        // empty count.
        f->BitBtnTimerSAW2011->click();
        QVERIFY(!f->TimerSAW2011->isActive());
        QCOMPARE(f->MemoSAW2011_Info->lines().last(), QStringLiteral("process stop"));
        QCOMPARE(f->BitBtnTimerSAW2011->text(), QStringLiteral("TIMER"));
        QCOMPARE(plat::fontColor(f->BitBtnTimerSAW2011), plat::clBlack);
        QCOMPARE(f->LabelSAW2011TimerCount->text(), QString());
    }

    void sawRestartAndExtraCollection()
    {
        open(sawReader());
        f->ComboBoxTomerSAW2011Period->setEditText(QStringLiteral("3"));
        f->BitBtnTimerSAW2011->click();
        // With period 3 the first tick sent a collection and the second did not.
        tickSaw(2);
        QCOMPARE(countSent(kCollection), 1);
        // COLLECTION sends one more and leaves the schedule alone; the period box is read at start only.
        f->ComboBoxTomerSAW2011Period->setEditText(QStringLiteral("100"));
        // The button sends one more collection at once, without a "collection.." line and without
        // moving the count; the new period is ignored until the next start.
        f->BitBtnSAW2011_COLLECTION->click();
        QCOMPARE(countSent(kCollection), 2);
        QCOMPARE(f->MemoSAW2011_Info->lines().count(QStringLiteral("collection..")), 1);
        // The window-size box is read at each collection, so the next scheduled one carries 8.
        f->ComboBox433_WindowSize->setEditText(QStringLiteral("8"));
        tickSaw(1);
        QCOMPARE(f->LabelSAW2011TimerCount->text(), QStringLiteral("1"));
        // Fourth tick: the count has wrapped from 1, and the collection goes out with the new
        // window size.
        tickSaw(1);
        QCOMPARE(lastText(), QStringLiteral("SEND_COP_COLLECTION 8 48 11 3000"));
        // Stop and start again: the next collection goes out at the first tick.
        f->BitBtnTimerSAW2011->click();
        f->ComboBoxTomerSAW2011Period->setEditText(QStringLiteral("3"));
        // A restart reads the period again: the first tick sends, and the label shows the full
        // period, 3.
        f->BitBtnTimerSAW2011->click();
        const int sent = f->MemoUTIL_SEND->count();
        tickSaw(1);
        QCOMPARE(f->MemoUTIL_SEND->count(), sent + 1);
        QCOMPARE(f->LabelSAW2011TimerCount->text(), QStringLiteral("3"));
    }

    // A bad period refuses to start; a bad address inside a running schedule costs only that
    // tick's collection.
    void sawBadInput()
    {
        open(sawReader());
        const QStringList memo = f->MemoSAW2011_Info->lines();
        // The letter O stands where a zero would be, so the period is invalid: nothing is logged
        // and the timer stays off.
        f->ComboBoxTomerSAW2011Period->setEditText(QStringLiteral("6O"));
        f->BitBtnTimerSAW2011->click();
        QCOMPARE(bench->errors, QStringList{QStringLiteral("'6O' is not a valid integer value")});
        QCOMPARE(f->MemoSAW2011_Info->lines(), memo);
        QVERIFY(!f->TimerSAW2011->isActive());
        bench->errors.clear();

        // A bad address inside a tick: the count restarts, the rest of that tick is skipped.
        f->ComboBoxTomerSAW2011Period->setEditText(QStringLiteral("2"));
        f->BitBtnTimerSAW2011->click();
        tickSaw(1); // collection
        f->ComboBoxUTIL_ADDR->setEditText(QStringLiteral("0x"));
        tickSaw(1); // no collection due: the tick goes through
        QCOMPARE(f->LabelSAW2011TimerCount->text(), QStringLiteral("1"));
        const int colour = plat::fontColor(f->BitBtnTimerSAW2011);
        const int lines = f->MemoSAW2011_Info->count();
        tickSaw(1); // collection due: the send fails
        QCOMPARE(bench->errors, QStringList{QStringLiteral("'0x' is not a valid integer value")});
        // The failed send resets the tick count to 0 and skips the rest of the tick. The label,
        // colour and info list stay as they were, and the timer keeps running, so later ticks try
        // again.
        QCOMPARE(f->Core->SAW2011_TICK, 0);
        QCOMPARE(f->LabelSAW2011TimerCount->text(), QStringLiteral("1"));
        QCOMPARE(plat::fontColor(f->BitBtnTimerSAW2011), colour);
        QCOMPARE(f->MemoSAW2011_Info->count(), lines);
        QVERIFY(f->TimerSAW2011->isActive());
        bench->errors.clear();
    }

    // One row per read button; the expected line ends in a blank that the button's caption lacks.
    void sawReadButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("line");
        for (int i = 0; i < 3; ++i) {
            const QString tag = QStringLiteral("FEDCBAF%1").arg(i);
            QTest::newRow(qPrintable(tag)) << QStringLiteral("BitBtnSEND_COP_READ_USER_ID_EEEE_") + tag
                                           << QStringLiteral("SEND_COP_READ_USER_ID EEEE ") + tag + ' ';
        }
    }
    // A bad address leaves the button black and gives one error; a good one sends the line, which
    // reaches the wire, and turns the button green.
    void sawReadButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, line);
        open(sawReader());
        auto *b = f->findChild<QPushButton *>(button);
        QVERIFY(b);
        // The caption is the command line without its trailing blank.
        QCOMPARE(b->text(), line.trimmed());
        f->ComboBoxUTIL_ADDR->setEditText(QStringLiteral("1.0"));
        b->click();
        QCOMPARE(bench->errors.size(), 1);
        QCOMPARE(plat::fontColor(b), plat::clBlack);
        bench->errors.clear();
        f->ComboBoxUTIL_ADDR->setEditText(QStringLiteral("01"));
        b->click();
        QCOMPARE(lastText(), line);
        QVERIFY(bench->sim.waitForWire(1, line.toLatin1() + ';', 5000));
        QCOMPARE(plat::fontColor(b), plat::clGreen);
    }

    // What the SAW2011 COM button reports for each reader kind on COM1, or with no reader at all.
    void sawCom_data()
    {
        QTest::addColumn<int>("kind"); // -1: no reader
        QTest::addColumn<QStringList>("memo");
        QTest::addColumn<int>("colour");
        QTest::newRow("SAW") << int(Kind::Vrx433Saw) << QStringList{QStringLiteral("VRX433-SAW found ") + kDef}
                             << plat::clGreen;
        // A 900 reader is not the kind searched for: the list shows only "wait..", and the button
        // stays black.
        QTest::newRow("900") << int(Kind::Vrx900) << QStringList{QStringLiteral("wait..")} << plat::clBlack;
        QTest::newRow("none") << -1 << QStringList{QStringLiteral("VRX433-SAW not found ")} << plat::clRed;
    }
    void sawCom()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, memo);
        QFETCH(int, colour);
        // The bench is built by hand so that no detection runs first; the COM button runs its own
        // search.
        bench = std::make_unique<ConsoleBench>();
        if (kind >= 0)
            bench->addPort(1, Kind(kind));
        f = &bench->open();
        f->MemoSAW2011_Info->appendLine(QStringLiteral("old"));
        emit f->MemoSAW2011_Info->doubleClicked();
        QCOMPARE(f->MemoSAW2011_Info->count(), 0);
        f->MemoSAW2011_Info->appendLine(QStringLiteral("old"));
        // The "old" line added just before is gone afterwards, so the button empties the list
        // before writing its result.
        f->BitBtnSAW2011_COM->click();
        QCOMPARE(f->MemoSAW2011_Info->lines(), memo);
        QCOMPARE(plat::fontColor(f->BitBtnSAW2011_COM), colour);
    }

    // ---- KAMAZ ----

    void kamazStartStop()
    {
        // KAMAZ START clears a pending stop and starts the display timer; the labels take their
        // titles at the fifth tick; STOP starts the stop handshake and keeps the titles.
        open(reader900());
        QVERIFY(f->BitBtnKAMAZ_START_INV->isEnabled());
        QVERIFY(!f->BitBtnKAMAZ_STOP_INV->isEnabled());
        // A pending stop and a running stop timer, which START must clear.
        f->Core->STOP_PENDING = 1;
        plat::setTimerEnabled(f->TimerSTOP, true);
        f->BitBtnKAMAZ_START_INV->click();
        QCOMPARE(lastText(), kStart);
        QCOMPARE(f->Core->STOP_PENDING, 0);
        QVERIFY(!f->TimerSTOP->isActive());
        QVERIFY(!f->BitBtnKAMAZ_START_INV->isEnabled());
        QVERIFY(f->BitBtnKAMAZ_STOP_INV->isEnabled());
        QVERIFY(f->TimerKAMAZ->isActive());
        QCOMPARE(f->TimerKAMAZ->interval(), 1000);
        QLabel *labels[] = {f->LabelKAMAZ_DATE, f->LabelKAMAZ_Time, f->LabelKAMAZ_Rota, f->LabelKAMAZ_AVTO,
                            f->LabelKAMAZ_REG_SIGN};
        const QStringList titles{QStringLiteral("Дата: "), QStringLiteral("Время:"), QStringLiteral("Рота: "),
                                 QStringLiteral("Автомобиль:"), QStringLiteral("Регистрационный знак:")};
        auto shown = [&] {
            QStringList s;
            for (QLabel *l : labels)
                s << l->text();
            return s;
        };
        const QStringList colons(5, QStringLiteral(":"));
        // Four ticks leave the labels at their bare colons; the fifth sets every title at once.
        for (int i = 0; i < 4; ++i)
            f->TimerKAMAZTimer();
        QCOMPARE(shown(), colons);
        f->TimerKAMAZTimer();
        QCOMPARE(shown(), titles);
        QCOMPARE(f->Core->KAMAZ_TICK, 5);

        // STOP sends EPC_STOP, starts the handshake, swaps the buttons back and stops the display
        // timer.
        f->BitBtnKAMAZ_STOP_INV->click();
        QCOMPARE(lastText(), QStringLiteral("EPC_STOP"));
        QCOMPARE(f->Core->STOP_PENDING, 1);
        QVERIFY(f->TimerSTOP->isActive());
        QVERIFY(f->BitBtnKAMAZ_START_INV->isEnabled());
        QVERIFY(!f->BitBtnKAMAZ_STOP_INV->isEnabled());
        QVERIFY(!f->TimerKAMAZ->isActive());
        QCOMPARE(shown(), titles);
        QVERIFY(run([&] { return !f->TimerSTOP->isActive(); }));
        QVERIFY(!bench->sim.inventoryStats(1).running);
    }

    // The tick count restarts at each START, so the titles appear five ticks after the last start,
    // not five ticks in total.
    void kamazTitlesFollowTheLastStart()
    {
        open(reader900());
        auto tick = [&](int n) {
            for (int i = 0; i < n; ++i)
                f->TimerKAMAZTimer();
        };
        f->BitBtnKAMAZ_START_INV->click();
        tick(3);
        // Stopped after three ticks, before any title appeared.
        f->BitBtnKAMAZ_STOP_INV->click();
        QCOMPARE(f->LabelKAMAZ_DATE->text(), QStringLiteral(":"));
        f->BitBtnKAMAZ_START_INV->click();
        // Four ticks after the restart make seven in all and still show no titles; the fifth after
        // the restart shows them.
        tick(4);
        QCOMPARE(f->LabelKAMAZ_REG_SIGN->text(), QStringLiteral(":"));
        tick(1);
        QCOMPARE(f->LabelKAMAZ_REG_SIGN->text(), QStringLiteral("Регистрационный знак:"));

        // A bad address: START has done its start reset and nothing else.
        f->BitBtnKAMAZ_STOP_INV->click();
        // With an invalid address, START resets the handshake and then fails its send, so the
        // buttons and timer stay as they were after STOP.
        f->ComboBoxUTIL_ADDR->setEditText(QStringLiteral("one"));
        f->BitBtnKAMAZ_START_INV->click();
        QCOMPARE(f->Core->STOP_PENDING, 0);
        QVERIFY(!f->TimerSTOP->isActive());
        QVERIFY(f->BitBtnKAMAZ_START_INV->isEnabled());
        QVERIFY(!f->BitBtnKAMAZ_STOP_INV->isEnabled());
        QVERIFY(!f->TimerKAMAZ->isActive());
        QCOMPARE(bench->errors, QStringList{QStringLiteral("'one' is not a valid integer value")});
        bench->errors.clear();
    }
};

// Expands to a main that creates the application object and runs every private slot of the class,
// including each row of its _data functions.
QTEST_MAIN(TestConsoleMonitor)
#include "tst_console_monitor.moc"
