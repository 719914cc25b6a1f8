// The list view's find bar, filter and Save as… on real widgets: reached by their keys and
// actions, the next and previous match around the end with the count, the filter that shows
// the matching lines and the new ones as they come, the whole list also where it lies in the
// temporary file, and a save that writes every line or leaves the earlier file alone.
#include "FindBar.h"
#include "FullDisk.h"
#include "Handler.h"
#include "TimestampChoice.h"
#include "Widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using plat::Memo;

namespace {

// Small chunks and a small budget: most of a list lies in the temporary file.
plat::LineStore::Options spilling(const QTemporaryDir &dir, qsizetype chunkBytes)
{
    plat::LineStore::Options o;
    o.chunkBytes = chunkBytes;
    o.memoryBudget = 4 * chunkBytes;
    o.tempDir = dir.path();
    return o;
}

struct FindFixture {
    QWidget window;
    Memo *memo;
    explicit FindFixture(plat::LineList *list = nullptr)
    {
        memo = new Memo(&window, QStringLiteral("MemoTest"));
        memo->setFont(plat::windowsFont(QStringLiteral("Courier New"), 11));
        if (list)
            memo->setList(list);
        memo->setGeometry(0, 0, 640, 200);
        window.resize(640, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        memo->setFocus();
    }
    template <typename T> T *child(const char *name) const { return memo->findChild<T *>(QLatin1String(name)); }
    QLineEdit *edit() const { return child<QLineEdit>("EditFIND"); }
    QString label() const { return child<QLabel>("LabelFIND_COUNT")->text(); }
    void open()
    {
        QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(memo->findBar() && memo->findBar()->isVisible());
    }
    void type(const QString &text)
    {
        edit()->setText(text);
        QTRY_VERIFY_WITH_TIMEOUT(memo->search().done(), 20000);
        QCoreApplication::processEvents();
    }
    void enter(Qt::KeyboardModifiers mods = {}) { QTest::keyClick(edit(), Qt::Key_Return, mods); }
    QStringList rows() const
    {
        QStringList out;
        for (qint64 r = 0; r < memo->rowCount(); ++r)
            out << memo->shownLine(r);
        return out;
    }
};

} // namespace

class TestMemoFind : public QObject {
    Q_OBJECT
private slots:
    void barByKeysAndActions();
    void nextAndPreviousGoRound_data();
    void nextAndPreviousGoRound();
    void wholeListThroughTheFile();
    void filterShowsMatchesAndFollows();
    void hexLinesByShownBytes();
    void saveAsWritesEveryLine();
    void failedSaveKeepsEarlierFile();
    void timesFollowTheirLinesWhenFiltered();
    void barFitsNarrowAndWideLists_data();
    void barFitsNarrowAndWideLists();
};

void TestMemoFind::barByKeysAndActions()
{
    FindFixture f;
    f.memo->appendLine(QStringLiteral("x"));
    QVERIFY(!f.memo->findBar());
    f.open();
    QVERIFY(f.edit()->hasFocus());
    QCOMPARE(f.child<QCheckBox>("CheckBoxFIND_CASE")->text(), QStringLiteral("Match case"));
    QCOMPARE(f.child<QCheckBox>("CheckBoxFIND_REGEX")->text(), QStringLiteral("Regular expression"));
    QCOMPARE(f.child<QCheckBox>("CheckBoxFIND_FILTER")->text(), QStringLiteral("Filter"));
    // The bar sits under the lines, not over them.
    QVERIFY(f.memo->viewport()->geometry().bottom() < f.memo->findBar()->geometry().top());
    // A double click on the bar is not one on the list (which empties the console's lists).
    QSignalSpy doubles(f.memo, &Memo::doubleClicked);
    QTest::mouseDClick(f.child<QLabel>("LabelFIND_COUNT"), Qt::LeftButton);
    QTest::mouseDClick(f.memo->findBar(), Qt::LeftButton);
    QCOMPARE(doubles.count(), 0);
    QTest::keyClick(f.edit(), Qt::Key_Escape);
    QVERIFY(!f.memo->findBar()->isVisible());
    QVERIFY(f.memo->hasFocus());
    QCOMPARE(f.memo->viewport()->geometry().bottom(), f.memo->height() - f.memo->frameWidth() - 1);
    f.child<QAction>("ActionFIND")->trigger();
    QVERIFY(f.memo->findBar()->isVisible());
    QCOMPARE(f.child<QAction>("ActionFIND")->text(), QStringLiteral("Find…"));
    QCOMPARE(f.child<QAction>("ActionSAVE_AS")->text(), QStringLiteral("Save as…"));
    QCOMPARE(f.child<QAction>("ActionSAVE_AS")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

void TestMemoFind::nextAndPreviousGoRound_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QList<qint64>>("hits");
    QTest::newRow("plain, no case") << "tag" << false << false << QList<qint64>{0, 2, 4};
    QTest::newRow("plain, case") << "TAG" << true << false << QList<qint64>{4};
    QTest::newRow("regex") << "^t.g [13]$" << false << true << QList<qint64>{0, 2};
    QTest::newRow("none") << "nothing" << false << false << QList<qint64>{};
}

void TestMemoFind::nextAndPreviousGoRound()
{
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(bool, regex);
    QFETCH(QList<qint64>, hits);
    FindFixture f;
    for (const char *l : {"tag 1", "other", "tag 3", "more", "TAG 5", "last"})
        f.memo->appendLine(QString::fromLatin1(l));
    f.open();
    f.child<QCheckBox>("CheckBoxFIND_CASE")->setChecked(matchCase);
    f.child<QCheckBox>("CheckBoxFIND_REGEX")->setChecked(regex);
    f.type(text);
    const qint64 n = hits.size();
    if (n == 0) {
        QCOMPARE(f.label(), QStringLiteral("no match"));
        f.enter();
        QCOMPARE(f.memo->currentMatch(), -1);
        QVERIFY(!f.memo->hasSelection());
        return;
    }
    // Typing finds the first match from the top; Enter goes on, round the end, and back.
    QCOMPARE(f.memo->currentMatch(), hits.at(0));
    QCOMPARE(f.label(), QStringLiteral("1 of %1").arg(n));
    for (qint64 k = 1; k <= n; ++k) {
        f.enter();
        QCOMPARE(f.memo->currentMatch(), hits.at(k % n));
        QCOMPARE(f.label(), QStringLiteral("%1 of %2").arg(k % n + 1).arg(n));
    }
    f.enter(Qt::ShiftModifier);
    QCOMPARE(f.memo->currentMatch(), hits.at(n - 1));
    QCOMPARE(f.label(), QStringLiteral("%1 of %1").arg(n));
    // The match is selected.
    QCOMPARE(f.memo->selectedText().toLower().left(3), QStringLiteral("tag"));
    QCOMPARE(f.memo->selectionStart().line, hits.at(n - 1));
}

void TestMemoFind::wholeListThroughTheFile()
{
    QTemporaryDir dir;
    plat::LineList list(spilling(dir, 512));
    for (int i = 0; i < 20000; ++i)
        list.appendLine(QStringLiteral(":%1 INV 1 0 E2003412 -61;").arg(i, 6, 10, QLatin1Char('0')));
    list.appendLine(QStringLiteral(":000007 at the end"));
    FindFixture f(&list);
    QVERIFY(list.store().spilledChunks() > 10);
    f.open();
    // The view is at the end: the first match from there is the last line, the next one goes
    // round to a line in the file.
    f.type(QStringLiteral(":000007 "));
    QCOMPARE(f.memo->currentMatch(), 20000);
    QCOMPARE(f.label(), QStringLiteral("2 of 2"));
    f.enter();
    QCOMPARE(f.memo->currentMatch(), 7);
    QCOMPARE(f.label(), QStringLiteral("1 of 2"));
    QVERIFY(f.memo->firstVisibleLine() <= 7);
    QCOMPARE(f.memo->selectedText(), QStringLiteral(":000007 "));
    // Filtered while the count goes on: the view grows with it.
    f.child<QCheckBox>("CheckBoxFIND_FILTER")->setChecked(true);
    f.memo->scrollToLine(f.memo->verticalScrollBar()->maximum());
    f.type(QStringLiteral("9 INV"));
    QTRY_VERIFY_WITH_TIMEOUT(f.memo->upToDate(), 10000);
    QCOMPARE(f.memo->rowCount(), 2000);
    QVERIFY(f.memo->verticalScrollBar()->maximum() > 1900);
    f.memo->scrollToLine(f.memo->verticalScrollBar()->maximum());
    QCOMPARE(f.memo->posAt(QPoint(5, f.memo->viewport()->height() - 6)).line, 1999);
    QCOMPARE(f.memo->shownLine(1999), QStringLiteral(":019999 INV 1 0 E2003412 -61;"));
}

void TestMemoFind::filterShowsMatchesAndFollows()
{
    FindFixture f;
    for (int i = 0; i < 300; ++i)
        f.memo->appendLine(QStringLiteral("%1 %2").arg(i % 3 ? "INV" : "STOP").arg(i));
    QTRY_VERIFY_WITH_TIMEOUT(f.memo->upToDate(), 10000);
    f.open();
    f.type(QStringLiteral("STOP"));
    f.child<QCheckBox>("CheckBoxFIND_FILTER")->setChecked(true);
    QVERIFY(f.memo->isFiltered());
    QStringList expected;
    for (int i = 0; i < 300; i += 3)
        expected << QStringLiteral("STOP %1").arg(i);
    QCOMPARE(f.rows(), expected);
    QCOMPARE(f.memo->lineCount(), 300); // the list itself keeps every line
    // New lines that match join the view; the others do not.
    f.memo->scrollToLine(f.memo->verticalScrollBar()->maximum());
    f.memo->appendLine(QStringLiteral("INV 300"));
    f.memo->appendLine(QStringLiteral("STOP 301"));
    QTRY_COMPARE_WITH_TIMEOUT(f.memo->rowCount(), 101, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(f.memo->upToDate(), 10000);
    QCOMPARE(f.memo->shownLine(100), QStringLiteral("STOP 301"));
    QVERIFY(f.memo->followsEnd());
    QCOMPARE(f.memo->posAt(QPoint(5, f.memo->viewport()->height() - 6)).line, 100);
    // Copy takes what is shown.
    f.memo->setSelection(0, 0, 1, 6);
    QCOMPARE(f.memo->selectedText(), QStringLiteral("STOP 0\nSTOP 3"));
    // Another text filters anew; off, the whole list is back.
    f.type(QStringLiteral("STOP 29"));
    QCOMPARE(f.rows(), (QStringList{"STOP 291", "STOP 294", "STOP 297"}));
    f.child<QCheckBox>("CheckBoxFIND_FILTER")->setChecked(false);
    QCOMPARE(f.memo->rowCount(), 302);
    QVERIFY(f.memo->shownLine(f.memo->currentMatch()).startsWith(QStringLiteral("STOP 29")));
    // Closing the bar ends the filter too.
    f.child<QCheckBox>("CheckBoxFIND_FILTER")->setChecked(true);
    QCOMPARE(f.memo->rowCount(), 3);
    QTest::keyClick(f.edit(), Qt::Key_Escape);
    QCOMPARE(f.memo->rowCount(), 302);
    QVERIFY(!f.memo->search().isActive());
}

void TestMemoFind::hexLinesByShownBytes()
{
    FindFixture f;
    f.memo->appendHexLine(">>", QByteArray(":01 VERSION;\r"));
    f.memo->appendHexLine("<<", QByteArray(":OK;\r\n"));
    f.memo->appendLine(QStringLiteral("3A 0D as text"));
    f.open();
    f.type(QStringLiteral("3b 0d"));
    QCOMPARE(f.label(), QStringLiteral("1 of 2"));
    QCOMPARE(f.memo->currentMatch(), 0);
    QCOMPARE(f.memo->selectedText(), QStringLiteral("3B 0D"));
    f.enter();
    QCOMPARE(f.memo->currentMatch(), 1);
    f.type(QStringLiteral("3A 0D"));
    QCOMPARE(f.label(), QStringLiteral("1 of 1"));
    QCOMPARE(f.memo->currentMatch(), 2);
}

void TestMemoFind::saveAsWritesEveryLine()
{
    QTemporaryDir dir;
    plat::LineList list(spilling(dir, 256));
    QByteArray expected;
    for (int i = 0; i < 500; ++i) {
        list.appendLatin1(":" + QByteArray::number(i) + " INV\xe9;");
        expected += ":" + QByteArray::number(i) + " INV\xe9;\r\n";
    }
    list.appendHexLine("<<", QByteArray(":\r"));
    list.appendLine(QStringLiteral("wide \u0416"));
    expected += "<< 3A 0D\r\nwide \xd0\x96\r\n";
    FindFixture f(&list);
    QVERIFY(list.store().spilledChunks() > 0);
    const QString name = dir.filePath(QStringLiteral("list.txt"));
    int asked = 0;
    const auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) {
        ++asked;
        return name;
    });
    // Filtered or not, the whole list goes out, by the key as by the action.
    f.open();
    f.type(QStringLiteral("INV"));
    f.child<QCheckBox>("CheckBoxFIND_FILTER")->setChecked(true);
    QTest::keyClick(f.edit(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    file.close();
    QFile::remove(name);
    f.child<QAction>("ActionSAVE_AS")->trigger();
    QCOMPARE(asked, 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    plat::setSaveDialog(old);
}

void TestMemoFind::failedSaveKeepsEarlierFile()
{
    FullDisk disk;
    const QString name = disk.filePath(QStringLiteral("kept.txt"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier\r\n");
    }
    FindFixture f;
    // About 100 KB: more than the disk takes.
    for (int i = 0; i < 2000; ++i)
        f.memo->appendLine(QStringLiteral(":%1 INV 1 0 E20034120000000000000000 -61;").arg(i));
    QStringList errors;
    const auto oldBox = plat::setErrorBox([&](const QString &m) { errors << m; });
    const auto oldDlg = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return name; });
    disk.limitFiles();
    f.child<QAction>("ActionSAVE_AS")->trigger();
    disk.release();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).contains(name) && errors.at(0).contains("Nothing was replaced"), qPrintable(errors.at(0)));
    QFile kept(name);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier\r\n"));
    QCOMPARE(disk.files(), QStringList{QStringLiteral("kept.txt")});
    // A dialogue closed without a name saves nothing and says nothing.
    plat::setSaveDialog([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    f.child<QAction>("ActionSAVE_AS")->trigger();
    QCOMPARE(errors.size(), 1);
    plat::setSaveDialog(oldDlg);
    plat::setErrorBox(oldBox);
}

QTEST_MAIN(TestMemoFind)
// A filtered view's rows are other lines than their row numbers say: each row's time, in a
// copy and in a save, is its own line's.
void TestMemoFind::timesFollowTheirLinesWhenFiltered()
{
    plat::LineList list;
    const qint64 start = plat::programStartUs();
    list.appendLine(QStringLiteral("STOP a"), start + 1000000);
    list.appendLine(QStringLiteral("INV b"), start + 2000000);
    list.appendLine(QStringLiteral("STOP c"), start + 3000000);
    FindFixture f(&list);
    plat::TimestampChoice::instance()->setMode(plat::TimeMode::SinceStart);
    f.open();
    f.type(QStringLiteral("STOP"));
    f.child<QCheckBox>("CheckBoxFIND_FILTER")->setChecked(true);
    QCOMPARE(f.rows(), (QStringList{"STOP a", "STOP c"}));
    f.memo->setSelection(0, 0, 1, 6);
    f.memo->copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1.000 STOP a\n3.000 STOP c"));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("times.txt"));
    const auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return name; });
    f.memo->saveAs();
    plat::setSaveDialog(old);
    plat::TimestampChoice::instance()->setMode(plat::TimeMode::None);
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("1.000 STOP a\r\n2.000 INV b\r\n3.000 STOP c\r\n"));
}

void TestMemoFind::barFitsNarrowAndWideLists_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("the service tool's receive list") << 409;
    QTest::newRow("the console's receive list") << 436;
    QTest::newRow("a wide list") << 900;
}

// Every control of the bar shows whole: no option's text cut, the edit usable.
void TestMemoFind::barFitsNarrowAndWideLists()
{
    QFETCH(int, width);
    FindFixture f;
    f.memo->setGeometry(0, 0, width, 200);
    f.window.resize(width, 200);
    f.open();
    QCoreApplication::processEvents();
    for (const char *name : {"CheckBoxFIND_CASE", "CheckBoxFIND_REGEX", "CheckBoxFIND_FILTER"}) {
        auto *box = f.child<QCheckBox>(name);
        QVERIFY2(box->width() >= box->sizeHint().width(), name);
        QVERIFY2(f.memo->rect().contains(box->mapTo(f.memo, box->rect().bottomRight())), name);
    }
    QVERIFY(f.edit()->width() >= 120);
}

#include "tst_memo_find.moc"
