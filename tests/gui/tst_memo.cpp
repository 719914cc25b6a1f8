// The list view on real widgets: the last line follows unless the user scrolled up, copying a
// selection (keys, mouse, context menu), the double-click signal, and what accessibility reads.
#include "Widgets.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using plat::Memo;

namespace {

struct ShownMemo {
    QWidget window;
    Memo *memo;
    ShownMemo(int w = 300, int h = 120)
    {
        memo = new Memo(&window, QStringLiteral("MemoTest"));
        memo->setFont(plat::windowsFont(QStringLiteral("Courier New"), 11));
        memo->setGeometry(0, 0, w, h);
        window.resize(w, h);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void fill(int n, const QString &stem = QStringLiteral("line "))
    {
        for (int i = 0; i < n; ++i)
            memo->appendLine(stem + QString::number(memo->count()));
        // The view catches up once a frame.
        QTRY_VERIFY_WITH_TIMEOUT(memo->upToDate(), 10000);
    }
    // The line drawn at the bottom of the view.
    qint64 bottomLine() const { return memo->posAt(QPoint(5, memo->viewport()->height() - 6)).line; }
    // The view's frame timer, once it has stopped.
    QTimer *idleFrameTimer() const
    {
        auto *frame = memo->findChild<QTimer *>(QStringLiteral("MemoTestFrame"));
        if (frame)
            (void)QTest::qWaitFor([frame] { return !frame->isActive(); }, 10000); // the caller checks
        return frame;
    }
};

} // namespace

class TestMemoView : public QObject {
    Q_OBJECT
private slots:
    void lastLineFollows();
    void scrolledUpStays_data();
    void scrolledUpStays();
    void clearingFollowsAgain();
    void hiddenPageCatchesUpWhenShown();
    void hiddenPageSchedulesNothing();
    void frameTimeHoldsBackOnlyLinesSoonAfter();
    void scrollBarPaintsWhenItsHandleMoves();
    void drawnInPlaceAsWhole_data();
    void drawnInPlaceAsWhole();
    void newLinesDrawOnlyThemselves_data();
    void newLinesDrawOnlyThemselves();
    void viewOfAnOwnersList();
    void longLinesWrapIntoRows();
    void copySelection();
    void mouseSelectsAndDoubleClickSignals();
    void contextMenuEntries();
    void accessibleText();
    void terminalHexDrawnAsBefore();
};

void TestMemoView::lastLineFollows()
{
    ShownMemo v;
    v.fill(200);
    QScrollBar *sb = v.memo->verticalScrollBar();
    QVERIFY(sb->maximum() > 0);
    QCOMPARE(sb->value(), sb->maximum());
    QCOMPARE(v.bottomLine(), 199);
    v.fill(50);
    QCOMPARE(sb->value(), sb->maximum());
    QCOMPARE(v.bottomLine(), 249);
    QVERIFY(v.memo->followsEnd());
}

void TestMemoView::scrolledUpStays_data()
{
    QTest::addColumn<int>("up");
    QTest::addColumn<bool>("follows");
    QTest::newRow("at the end") << 0 << true;
    QTest::newRow("one line up") << 1 << false;
    QTest::newRow("far up") << 150 << false;
}

void TestMemoView::scrolledUpStays()
{
    QFETCH(int, up);
    QFETCH(bool, follows);
    ShownMemo v;
    v.fill(200);
    QScrollBar *sb = v.memo->verticalScrollBar();
    sb->setValue(sb->maximum() - up);
    const int before = sb->value();
    v.fill(30);
    QCOMPARE(v.memo->followsEnd(), follows);
    if (follows)
        QCOMPARE(sb->value(), sb->maximum());
    else
        QCOMPARE(sb->value(), before);
    // Back at the end, it follows again.
    sb->setValue(sb->maximum());
    v.fill(5);
    QCOMPARE(sb->value(), sb->maximum());
    QCOMPARE(v.bottomLine(), 234);
}

void TestMemoView::clearingFollowsAgain()
{
    ShownMemo v;
    v.fill(200);
    v.memo->scrollToLine(3);
    QCOMPARE(v.memo->firstVisibleLine(), 3);
    QVERIFY(!v.memo->followsEnd());
    v.memo->clearLines();
    QCOMPARE(v.memo->verticalScrollBar()->maximum(), 0);
    v.fill(200);
    QCOMPARE(v.bottomLine(), 199);
}

void TestMemoView::hiddenPageCatchesUpWhenShown()
{
    ShownMemo v;
    v.fill(50);
    v.memo->hide(); // as on a tab page not in front
    for (int i = 0; i < 150; ++i)
        v.memo->appendLine(QStringLiteral("hidden ") + QString::number(i));
    QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
    v.memo->show();
    QCoreApplication::processEvents();
    QCOMPARE(v.memo->verticalScrollBar()->value(), v.memo->verticalScrollBar()->maximum());
    QCOMPARE(v.bottomLine(), 199);
}

void TestMemoView::hiddenPageSchedulesNothing()
{
    ShownMemo v;
    v.fill(50);
    QTimer *frame = v.idleFrameTimer();
    QVERIFY(frame);
    QVERIFY(!frame->isActive());
    v.memo->hide();
    // No frame timer and no queued catch-up: nothing for the event loop to run at all.
    int posted = 0;
    struct Count : QObject {
        int *n;
        QObject *memo;
        Count(int *n, QObject *memo) : n(n), memo(memo) {}
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o == memo && e->type() == QEvent::MetaCall)
                ++*n;
            return false;
        }
    } filter(&posted, v.memo);
    v.memo->installEventFilter(&filter);
    for (int i = 0; i < 150; ++i)
        v.memo->appendLine(QStringLiteral("hidden ") + QString::number(i));
    QCoreApplication::processEvents();
    QVERIFY(!frame->isActive());
    QCOMPARE(posted, 0);
    // Shown again, it is at the end at once.
    v.memo->show();
    QCoreApplication::processEvents();
    QCOMPARE(v.bottomLine(), 199);
    QCOMPARE(v.memo->verticalScrollBar()->value(), v.memo->verticalScrollBar()->maximum());
    v.memo->appendLine(QStringLiteral("shown"));
    QVERIFY(!v.memo->upToDate() || frame->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
    QCOMPARE(v.bottomLine(), 200);
}

// A line after a quiet frame time is drawn at once and leaves no timer to wake the program; a
// line within a frame time of the last catch-up waits for the frame.
void TestMemoView::frameTimeHoldsBackOnlyLinesSoonAfter()
{
    ShownMemo v;
    v.fill(50);
    QTimer *frame = v.idleFrameTimer();
    QVERIFY(frame);
    QVERIFY(!frame->isActive());
    QTest::qWait(60);
    v.memo->appendLine(QStringLiteral("alone"));
    QElapsedTimer before; // started no later than the catch-up
    before.start();
    QCoreApplication::processEvents();
    QElapsedTimer after; // started no earlier than the catch-up
    after.start();
    QVERIFY(v.memo->upToDate());
    QVERIFY(!frame->isActive());
    QCOMPARE(v.bottomLine(), 50);
    // Part of the frame time passes, so a wait of a whole frame time shows against the rest.
    QTest::qWait(20);
    const qint64 passed = after.elapsed();
    v.memo->appendLine(QStringLiteral("soon after"));
    QCoreApplication::processEvents();
    if (before.elapsed() < 40) { // else a stalled machine let the frame time pass
        QVERIFY(!v.memo->upToDate());
        QVERIFY(frame->isActive());
        // A coarse timer may fire up to 5 % late, and the remaining time rounds up.
        const qint64 rest = 40 - passed;
        QVERIFY2(frame->remainingTime() <= rest + rest / 20 + 1,
                 qPrintable(QStringLiteral("%1 ms left of %2").arg(frame->remainingTime()).arg(rest)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
    QCOMPARE(v.bottomLine(), 51);
    QVERIFY(!frame->isActive());
}

void TestMemoView::scrollBarPaintsWhenItsHandleMoves()
{
    ShownMemo v;
    v.fill(5000);
    QScrollBar *sb = v.memo->verticalScrollBar();
    struct Paints : QObject {
        int n = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    sb->installEventFilter(&paints);
    QCoreApplication::processEvents();
    paints.n = 0;
    // At the end of a long list the handle is at its smallest at the bottom: more lines do
    // not move it.
    v.fill(20);
    QCoreApplication::processEvents();
    QCOMPARE(sb->value(), sb->maximum());
    QCOMPARE(paints.n, 0);
    // Scrolled, the handle moves and is painted where it is now.
    v.memo->scrollToLine(0);
    QTRY_VERIFY_WITH_TIMEOUT(paints.n > 0, 10000);
    paints.n = 0;
    // A short list: every line shrinks the handle.
    v.memo->clearLines();
    QTRY_VERIFY_WITH_TIMEOUT(paints.n > 0, 10000);
    v.fill(20);
    QVERIFY(sb->maximum() > 0);
    QCoreApplication::processEvents();
    paints.n = 0;
    v.fill(1);
    QTRY_VERIFY_WITH_TIMEOUT(paints.n > 0, 10000);
    QCOMPARE(sb->value(), sb->maximum());
}

// New lines and scrolls draw only what changed and move the rest: what the window holds then
// must be pixel for pixel what a whole repaint draws.
void TestMemoView::drawnInPlaceAsWhole_data()
{
    QTest::addColumn<QList<int>>("batches"); // lines added per frame; negative: scroll by -n rows
    QTest::addColumn<int>("width");          // a line this many characters wide (wraps when long)
    QTest::newRow("a line a frame") << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1} << 10;
    QTest::newRow("bursts") << QList<int>{3, 7, 2, 7, 7, 1} << 12;
    QTest::newRow("a page and more at once") << QList<int>{4, 30, 1} << 8;
    QTest::newRow("wrapped rows") << QList<int>{1, 2, 1, 3, 1, 2} << 70;
    QTest::newRow("scrolled up, then down, then lines") << QList<int>{20, -2, 1, -5, 3} << 12;
}

void TestMemoView::drawnInPlaceAsWhole()
{
    QFETCH(QList<int>, batches);
    QFETCH(int, width);
    ShownMemo v;
    QWidget *vp = v.memo->viewport();
    const QRect area(vp->mapTo(&v.window, QPoint(0, 0)), vp->size());
    auto shown = [&] {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(v.window.winId()).toImage().copy(area);
    };
    QScrollBar *sb = v.memo->verticalScrollBar();
    for (int b : batches) {
        if (b < 0) {
            // Up by -b rows, and then back down by one less.
            sb->setValue(sb->value() + b);
            const QImage up = shown();
            vp->repaint();
            QCOMPARE(shown(), up);
            sb->setValue(sb->value() - b - 1);
        } else {
            for (int i = 0; i < b; ++i)
                v.memo->appendLine(QString::number(v.memo->count()).leftJustified(width, QLatin1Char('g')));
            QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
        }
        const QImage inPlace = shown();
        vp->repaint();
        QCOMPARE(shown(), inPlace);
    }
}

// Lines added at the end draw only themselves (and a row cut by the bottom edge): the lines
// moved up keep their pixels, even though the scroll's top strip and the new lines' bottom
// strip together span the whole view.
void TestMemoView::newLinesDrawOnlyThemselves_data()
{
    QTest::addColumn<int>("added");
    QTest::newRow("one line") << 1;
    QTest::newRow("three lines") << 3;
}

void TestMemoView::newLinesDrawOnlyThemselves()
{
    QFETCH(int, added);
    ShownMemo v(300, 300); // about 15 rows in view
    v.fill(50);
    QVERIFY(v.idleFrameTimer());
    QCoreApplication::processEvents(); // the fill's paint
    const qint64 before = v.memo->linesPainted();
    for (int i = 0; i < added; ++i)
        v.memo->appendLine(QStringLiteral("new ") + QString::number(i));
    QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
    QCoreApplication::processEvents();
    const qint64 drawn = v.memo->linesPainted() - before;
    QVERIFY2(drawn >= added && drawn <= added + 1, qPrintable(QString::number(drawn)));
    QCOMPARE(v.bottomLine(), 49 + added);
}

void TestMemoView::viewOfAnOwnersList()
{
    ShownMemo v;
    v.fill(5);
    auto *list = new plat::LineList;
    for (int i = 0; i < 300; ++i)
        list->appendLine(QStringLiteral("core ") + QString::number(i));
    v.memo->setList(list);
    QCOMPARE(v.memo->count(), 300);
    QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
    QCOMPARE(v.bottomLine(), 299);
    // Lines the owner adds arrive in the view; the view's own calls go to the owner's list.
    list->appendLine(QStringLiteral("core 300"));
    v.memo->appendLine(QStringLiteral("core 301"));
    QCOMPARE(list->count(), 302);
    QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
    QCOMPARE(v.bottomLine(), 301);
    v.memo->scrollToLine(10);
    list->clear();
    QCOMPARE(v.memo->verticalScrollBar()->maximum(), 0);
    QVERIFY(v.memo->followsEnd());
    // The owner may go first: the view is then empty, not dangling.
    list->appendLine(QStringLiteral("last"));
    delete list;
    QCOMPARE(v.memo->count(), 0);
    v.fill(3);
    QCOMPARE(v.memo->line(2), QStringLiteral("line 2"));
}

void TestMemoView::longLinesWrapIntoRows()
{
    ShownMemo v(200, 200);
    v.memo->appendLine(QStringLiteral("first"));
    v.memo->appendLine(QString(200, QLatin1Char('w'))); // several rows at this width
    v.memo->appendLine(QStringLiteral("last"));
    QTRY_VERIFY_WITH_TIMEOUT(v.memo->upToDate(), 10000);
    const int row = QFontMetrics(v.memo->font()).height();
    QCOMPARE(v.memo->posAt(QPoint(5, 4 + row / 2)).line, 0);
    QCOMPARE(v.memo->posAt(QPoint(5, 4 + row + row / 2)).line, 1);
    QCOMPARE(v.memo->posAt(QPoint(5, 4 + 3 * row + row / 2)).line, 1);
    QCOMPARE(v.memo->count(), 3);
}

void TestMemoView::copySelection()
{
    ShownMemo v;
    v.memo->appendLine(QStringLiteral(":1 INV 1 0 E1 -40;"));
    v.memo->appendLine(QStringLiteral("tab\there"));
    v.memo->appendLine(QStringLiteral("third"));
    QCoreApplication::processEvents();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(v.memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before")); // nothing selected
    v.memo->setSelection(0, 3, 2, 2);
    QTest::keyClick(v.memo, Qt::Key_C, Qt::ControlModifier);
    // As shown: a control character is a middle dot.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("INV 1 0 E1 -40;\ntab\u00b7here\nth"));
    QTest::keyClick(v.memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(v.memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(":1 INV 1 0 E1 -40;\ntab\u00b7here\nthird"));
}

void TestMemoView::mouseSelectsAndDoubleClickSignals()
{
    ShownMemo v;
    v.memo->appendLine(QStringLiteral("abcdefgh"));
    v.memo->appendLine(QStringLiteral("ijklmnop"));
    QCoreApplication::processEvents();
    const int row = QFontMetrics(v.memo->font()).height();
    const qreal cw = QFontMetricsF(v.memo->font()).horizontalAdvance(QLatin1Char('a'));
    QWidget *vp = v.memo->viewport();
    const QPoint from(4 + qRound(2 * cw), 4 + row / 2);
    const QPoint to(4 + qRound(5 * cw), 4 + row + row / 2);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    QCOMPARE(v.memo->selectedText(), QStringLiteral("cdefgh\nijklm"));
    int doubles = 0;
    QObject::connect(v.memo, &Memo::doubleClicked, [&] { ++doubles; });
    QTest::mouseDClick(vp, Qt::LeftButton, {}, from);
    QCOMPARE(doubles, 1);
}

void TestMemoView::contextMenuEntries()
{
    ShownMemo v;
    v.memo->appendLine(QStringLiteral("x"));
    QAction extra(QStringLiteral("Tag view"));
    v.memo->addContextAction(&extra);
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QMenu *menu : v.memo->findChildren<QMenu *>()) {
            if (!menu->isVisible())
                continue;
            for (QAction *a : menu->actions())
                entries << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
            menu->close();
        }
    });
    poll.start(10);
    // A right click reaches the view's viewport, as a mouse does.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), v.memo->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(v.memo->viewport(), &e);
    QCOMPARE(entries, QStringList({QStringLiteral("&Copy (off)"), QStringLiteral("-"), QStringLiteral("Select All"),
                                   QStringLiteral("-"), QStringLiteral("Find…"), QStringLiteral("Save as…"),
                                   QStringLiteral("Timestamps"), QStringLiteral("-"), QStringLiteral("Tag view")}));
}

void TestMemoView::accessibleText()
{
    ShownMemo v;
    QStringList expected;
    // Enough lines that the older ones live in the temporary file.
    for (int i = 0; i < 40000; ++i) {
        const QString l = QStringLiteral(":%1 INV 1 0 E2801160600002 -40;").arg(i, 8, 10, QLatin1Char('0'));
        v.memo->appendLine(l);
        expected << l;
    }
    v.memo->appendLine(QStringLiteral("a\x01z"));
    expected << QStringLiteral("a\u00b7z");
    QVERIFY(v.memo->store().spilledChunks() > 0);
    QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(v.memo);
    QVERIFY(ai);
    QCOMPARE(ai->role(), QAccessible::EditableText);
    QVERIFY(ai->state().readOnly);
    QAccessibleTextInterface *ti = ai->textInterface();
    QVERIFY(ti);
    const QString whole = expected.join(QLatin1Char('\n'));
    QCOMPARE(ti->characterCount(), whole.size());
    QCOMPARE(ti->text(0, ti->characterCount()), whole);
    QCOMPARE(ai->text(QAccessible::Value), whole);
    // A line by an offset inside it, and a range across lines.
    const int lineLen = expected.at(0).size() + 1;
    int start = -1, end = -1;
    QCOMPARE(ti->textAtOffset(12345 * lineLen + 3, QAccessible::LineBoundary, &start, &end), expected.at(12345));
    QCOMPARE(start, 12345 * lineLen);
    QCOMPARE(end, 12345 * lineLen + lineLen - 1);
    QCOMPARE(ti->text(lineLen - 5, lineLen + 4), whole.mid(lineLen - 5, 9));
    ti->setSelection(0, lineLen, 2 * lineLen - 1);
    QCOMPARE(v.memo->selectedText(), expected.at(1));
}

void TestMemoView::terminalHexDrawnAsBefore()
{
    Memo m;
    m.appendHexLine("<< 00", QByteArray(":OK;"));
    m.appendHexLine("<< 00", QByteArray());
    QCOMPARE(m.line(0), QStringLiteral("<< 00 3A 4F 4B 3B"));
    QCOMPARE(m.line(1), QStringLiteral("<< 00"));
    QCOMPARE(m.shownLine(0), QStringLiteral("<< 00 3A 4F 4B 3B"));
}

QTEST_MAIN(TestMemoView)
#include "tst_memo.moc"
