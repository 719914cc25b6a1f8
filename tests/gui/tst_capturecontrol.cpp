// Capturing from the windows: the context-menu entries and Ctrl+Shift+R start and stop the
// program's capture, the label follows its path and size, and a refused or failed capture says why.
#include "CaptureControl.h"
#include "CaptureReader.h"
#include "CaptureWriter.h"
#include "ConsoleFixture.h"
#include "ContextMenu.h"
#include "Memo.h"
#include "ServiceWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// The entries of a list's context menu as a right click opens it: text -> enabled.
QMap<QString, bool> contextEntries(plat::Memo *list)
{
    QMap<QString, bool> entries;
    withContextMenu(list, [&](QMenu *menu) {
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                entries.insert(a->text(), a->isEnabled());
    });
    return entries;
}

struct Window {
    QWidget w;
    plat::Memo *list = new plat::Memo(&w, QStringLiteral("MemoTEST"));
    QLabel *label = new QLabel(&w);
    plat::CaptureControl *control = nullptr;
    Window()
    {
        auto *v = new QVBoxLayout(&w);
        v->addWidget(list);
        v->addWidget(label);
        control = new plat::CaptureControl(&w, label);
        control->attach(list);
        w.show();
    }
};

} // namespace

class TestCaptureControl : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString dialogAnswer_;
    int dialogs_ = 0;
    QStringList boxes_;
    plat::SaveDialogFn oldDialog_;
    plat::MessageBoxFn oldBox_;

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("qelm18"));
        oldDialog_ = plat::setSaveDialog([this](QWidget *, const QString &, const QString &, const QString &) {
            ++dialogs_;
            return dialogAnswer_;
        });
        oldBox_ = plat::setMessageBox([this](QWidget *, const QString &text, const QString &) { boxes_ << text; });
    }
    void cleanupTestCase()
    {
        plat::setSaveDialog(oldDialog_);
        plat::setMessageBox(oldBox_);
    }
    void init()
    {
        dialogs_ = 0;
        boxes_.clear();
    }
    void cleanup() { plat::stopCapture(); }

    void labelText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << QStringLiteral("Capture: /x.pcapng (0 bytes)");
        QTest::newRow("1023 bytes") << qint64(1023) << QStringLiteral("Capture: /x.pcapng (1023 bytes)");
        QTest::newRow("1024 bytes") << qint64(1024) << QStringLiteral("Capture: /x.pcapng (1.0 kB)");
        QTest::newRow("megabytes") << qint64(3 * 1024 * 1024 + 512 * 1024) << QStringLiteral("Capture: /x.pcapng (3.5 MB)");
    }
    void labelText()
    {
        QFETCH(qint64, bytes);
        QTEST(plat::CaptureControl::labelText(QStringLiteral("/x.pcapng"), bytes), "text");
    }

    // Menu entry starts, the shortcut stops, the shortcut starts again; the entries and the
    // label follow, and the file is a capture from its first byte.
    void startAndStop()
    {
        Window win;
        QVERIFY(win.label->isHidden());
        QCOMPARE(win.label->objectName(), QStringLiteral("LabelCAPTURE"));
        auto entries = contextEntries(win.list);
        QCOMPARE(entries.value(QStringLiteral("Capture to file…"), false), true);
        QCOMPARE(entries.value(QStringLiteral("Stop capture"), true), false);

        dialogAnswer_ = dir_.filePath(QStringLiteral("one.pcapng"));
        win.control->ActionCAPTURE_START->trigger();
        QCOMPARE(dialogs_, 1);
        auto w = plat::currentCapture();
        QVERIFY(w && w->isRunning());
        QCOMPARE(w->path(), dialogAnswer_);
        QVERIFY(win.label->isVisible());
        QVERIFY(win.label->text().startsWith(QStringLiteral("Capture: ") + dialogAnswer_ + QStringLiteral(" (")));
        QVERIFY(win.control->TimerCAPTURE->isActive());
        entries = contextEntries(win.list);
        QCOMPARE(entries.value(QStringLiteral("Capture to file…"), true), false);
        QCOMPARE(entries.value(QStringLiteral("Stop capture"), false), true);

        win.w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win.w));
        QTest::keyClick(&win.w, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!plat::currentCapture());
        QVERIFY(win.label->isHidden());
        QVERIFY(!win.control->TimerCAPTURE->isActive());
        QCOMPARE(dialogs_, 1);
        const plat::Capture c = plat::readCaptureFile(dialogAnswer_);
        QCOMPARE(c.error, QString());
        QVERIFY(c.application.startsWith(QStringLiteral("qelm18 ")));

        dialogAnswer_ = dir_.filePath(QStringLiteral("two.pcapng"));
        QTest::keyClick(&win.w, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(dialogs_, 2);
        QVERIFY(plat::currentCapture() && plat::currentCapture()->path() == dialogAnswer_);
    }

    // A cancelled dialogue does nothing; a file that cannot be made is said in a box.
    void cancelledOrRefused()
    {
        Window win;
        dialogAnswer_.clear();
        win.control->CaptureToFile();
        QVERIFY(!plat::currentCapture());
        QVERIFY(boxes_.isEmpty());
        dialogAnswer_ = dir_.filePath(QStringLiteral("no/such/dir/x.pcapng"));
        win.control->CaptureToFile();
        QVERIFY(!plat::currentCapture());
        QCOMPARE(boxes_.size(), 1);
        QVERIFY(boxes_.first().startsWith(dialogAnswer_ + QStringLiteral(": ")));
        QVERIFY(win.label->isHidden());
    }

    // A capture started before the window (--capture) shows at once; its size follows.
    void followsCaptureStartedElsewhere()
    {
        const QString path = dir_.filePath(QStringLiteral("option.pcapng"));
        QVERIFY(plat::startCapture(path, nullptr));
        Window win;
        QVERIFY(win.label->isVisible());
        QVERIFY(win.label->text().startsWith(QStringLiteral("Capture: ") + path));
        const QString before = win.label->text();
        const QByteArray big(4000, 'x');
        plat::currentCapture()->record(QStringLiteral("COM3"), QStringLiteral("/dev/ttyS3"), plat::CaptureEvent::Read,
                                       reinterpret_cast<const uint8_t *>(big.constData()), big.size(), {});
        win.control->Refresh(); // the timer's tick
        QVERIFY(win.label->text() != before);
        QVERIFY2(win.label->text().endsWith(QStringLiteral(" kB)")), qPrintable(win.label->text()));
    }

    // A full disk ends the capture by itself: the label says so, the entries allow a new one.
    void fullDiskSaid()
    {
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("no /dev/full");
        Window win;
        dialogAnswer_ = QStringLiteral("/dev/full");
        win.control->CaptureToFile();
        QTRY_VERIFY_WITH_TIMEOUT(!plat::currentCapture()->isRunning(), 10000);
        win.control->Refresh(); // the timer's tick
        QVERIFY(win.label->isVisible());
        QVERIFY(win.label->text().startsWith(QStringLiteral("Capture to /dev/full stopped: ")));
        QVERIFY(win.control->ActionCAPTURE_START->isEnabled());
        QVERIFY(!win.control->TimerCAPTURE->isActive());
        QVERIFY(boxes_.isEmpty());
    }

    // The console's terminal: a capture started on a linked reader holds the command written
    // after it and the reader's answer, on the port's COM name.
    void consoleTerminalCapture()
    {
        ConsoleBench bench;
        TFormPLUV &f = bench.openWithReader(sim::Kind::Vrx900);
        QVERIFY(bench.pumpUntil([&] { return bench.recContains(QStringLiteral("found")); }));
        auto entries = contextEntries(f.MemoTERMINAL);
        QVERIFY(entries.contains(QStringLiteral("Capture to file…")));
        QVERIFY(entries.contains(QStringLiteral("Stop capture")));
        QVERIFY(f.LabelCAPTURE->isHidden());

        dialogAnswer_ = dir_.filePath(QStringLiteral("console.pcapng"));
        f.Capture->ToggleCapture();
        QVERIFY(!f.LabelCAPTURE->isHidden());
        const qint64 listed = f.MemoUTIL_REC->lineCount();
        QCOMPARE(bench.clickAndTake(QStringLiteral("BitBtnUTIL_SEND_COMMAND")), QStringLiteral("VERSION"));
        const QString sent = bench.lastSent();
        // The answer to this VERSION, not the found line of the detection before it.
        QVERIFY(bench.pumpUntil([&] {
            const qint64 n = f.MemoUTIL_REC->lineCount();
            return n > listed && f.MemoUTIL_REC->line(n - 1).contains(QStringLiteral("VRX900"));
        }));
        f.Capture->ToggleCapture();
        QVERIFY(!plat::currentCapture());

        const plat::Capture c = plat::readCaptureFile(dialogAnswer_);
        QCOMPARE(c.error, QString());
        QCOMPARE(c.interfaces.size(), 1);
        QCOMPARE(c.interfaces.first().name, QStringLiteral("COM1"));
        QByteArray written, read;
        for (const plat::CapturePacket &p : c.packets)
            (p.type == 1 ? written : read) += p.bytes;
        QCOMPARE(written, wireOf(sent));
        QVERIFY(read.contains("VRX900"));
    }

    // The service tool's receive list has the same entries.
    void serviceReceiveListEntries()
    {
        BoardAndWindow bench;
        QVERIFY(bench.start(2));
        const auto entries = contextEntries(bench.form->MemoRecViewA);
        QVERIFY(entries.contains(QStringLiteral("Capture to file…")));
        QVERIFY(entries.contains(QStringLiteral("Stop capture")));
        QCOMPARE(bench.form->LabelCAPTURE->objectName(), QStringLiteral("LabelCAPTURE"));
    }
};

QTEST_MAIN(TestCaptureControl)
#include "tst_capturecontrol.moc"
