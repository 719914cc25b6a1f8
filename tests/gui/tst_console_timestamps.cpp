// The console's lists and their times: one choice for every list of the window, Ctrl+Shift+T
// wherever the focus is, and the terminal's "Text beside hex" (its menu and Ctrl+Shift+H).
#include "ConsoleFixture.h"
#include "ContextMenu.h"
#include "TimestampChoice.h"

#include <QComboBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

using plat::TimeMode;

class TestConsoleTimestamps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The choice is remembered: never in the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }
    void init()
    {
        QSettings(QStringLiteral("qelm18")).clear();
        plat::TimestampChoice::instance()->start(QStringLiteral("qelm18"));
        bench = std::make_unique<ConsoleBench>();
        f = &bench->open();
        f->show();
        QApplication::setActiveWindow(f);
        QVERIFY(QTest::qWaitForWindowActive(f));
    }
    void cleanup()
    {
        QVERIFY2(bench->errors.isEmpty(), qPrintable(bench->errors.join('\n')));
        bench.reset();
    }

    // Every list of the window, on every page, follows one choice; Ctrl+Shift+T works from
    // a list and from any other widget of the window.
    void everyListFollowsOneChoice()
    {
        const QList<plat::Memo *> lists = f->findChildren<plat::Memo *>();
        QVERIFY(lists.size() >= 10);
        auto allShow = [&](TimeMode m) {
            for (plat::Memo *l : lists)
                if (l->timeMode() != m)
                    return false;
            return true;
        };
        QVERIFY(allShow(TimeMode::None));
        f->PageControl1->setCurrentWidget(f->TabSheetTERMINAL);
        QVERIFY(triggerContextEntry(f->MemoTERMINAL, {QStringLiteral("Timestamps"), QStringLiteral("Since start")}));
        QVERIFY(allShow(TimeMode::SinceStart));
        activate();
        f->MemoTERMINAL->setFocus();
        QTest::keyClick(f->MemoTERMINAL, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(allShow(TimeMode::SincePrevious));
        f->PageControl1->setCurrentWidget(f->TabSheetUTIL);
        f->ComboBoxUTIL_COMMAND->setFocus();
        QTest::keyClick(f->ComboBoxUTIL_COMMAND, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(allShow(TimeMode::None));
        QTest::keyClick(f->MemoUTIL_REC, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(allShow(TimeMode::TimeOfDay));
        QCOMPARE(QSettings(QStringLiteral("qelm18")).value("lists/timestamps").toString(), QStringLiteral("time"));
        // The core's lines carry their times to the window's lists.
        const qint64 t = plat::programStartUs() + 3000;
        f->Core->TERMINAL->appendLine(QStringLiteral("!! one"), t);
        f->Core->TERMINAL->appendLine(QStringLiteral("!! two"), t + 250000);
        plat::TimestampChoice::instance()->setMode(TimeMode::SincePrevious);
        QCOMPARE(f->MemoTERMINAL->marginText(1), QStringLiteral("+250"));
        QCOMPARE(f->MemoTERMINAL->line(1), QStringLiteral("!! two"));
    }

    void terminalTextBesideHex()
    {
        f->PageControl1->setCurrentWidget(f->TabSheetTERMINAL);
        f->Core->TERMINAL->appendHexLine("<< 00", QByteArray(":1 VERSION VRX900-15;\r", 22));
        f->Core->TERMINAL->appendLine(QStringLiteral("!! COM3 disconnected"));
        plat::Memo *trm = f->MemoTERMINAL;
        QCOMPARE(trm->besideText(0), QString());
        QStringList entries;
        QVERIFY(triggerContextEntry(trm, {QStringLiteral("Text beside hex")}, &entries));
        QVERIFY(entries.contains(QStringLiteral("Text beside hex [ ]")));
        QVERIFY(trm->textBesideHex());
        QCOMPARE(trm->besideText(0), QStringLiteral(":1 VERSION VRX900-15;."));
        QCOMPARE(trm->besideText(1), QString());
        QVERIFY(trm->line(0).startsWith(QStringLiteral("<< 00 3A 31 20 56")));
        QVERIFY(!trm->line(0).contains(QStringLiteral("VERSION")));
        activate();
        // Ctrl+Shift+H from anywhere in the window; the menu entry shows the state.
        f->PageControl1->setCurrentWidget(f->TabSheetUTIL);
        f->MemoUTIL_REC->setFocus();
        QTest::keyClick(f->MemoUTIL_REC, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!trm->textBesideHex());
        QCOMPARE(trm->besideText(0), QString());
        f->PageControl1->setCurrentWidget(f->TabSheetTERMINAL);
        trm->setFocus();
        QTest::keyClick(trm, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(trm->textBesideHex());
        triggerContextEntry(trm, {QString()}, &entries);
        QVERIFY(entries.contains(QStringLiteral("Text beside hex [x]")));
        // Only the terminal has it.
        QVERIFY(!triggerContextEntry(f->MemoUTIL_REC, {QStringLiteral("Text beside hex")}));
    }

private:
    // A closed popup leaves the offscreen platform without an active window.
    void activate()
    {
        QApplication::setActiveWindow(f);
        QVERIFY(QTest::qWaitForWindowActive(f));
    }

    QTemporaryDir settingsDir_;
    std::unique_ptr<ConsoleBench> bench;
    TFormPLUV *f = nullptr;
};

QTEST_MAIN(TestConsoleTimestamps)
#include "tst_console_timestamps.moc"
