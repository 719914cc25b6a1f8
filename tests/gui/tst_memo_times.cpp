// The time margin of the lists on real widgets: what each mode shows beside lines in memory
// and in the temporary file, the line text and what accessibility reads left as they are,
// wrapping and clicks beside the margin, copies with the times, and the one choice for every
// list (submenu, Ctrl+Shift+T, remembered, for one run).
#include "ContextMenu.h"
#include "TimestampChoice.h"
#include "Widgets.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using plat::Memo;
using plat::TimeMode;
using plat::TimestampChoice;

Q_DECLARE_METATYPE(plat::TimeMode)

namespace {

const QString kSettings = QStringLiteral("memo-times-test");

qint64 localUs(int h, int mi, int s, int ms)
{
    return QDateTime(QDate(2026, 3, 4), QTime(h, mi, s, ms)).toMSecsSinceEpoch() * 1000;
}

// A list whose chunks hold a few lines each and all but the newest go to the file.
plat::LineStore::Options spilling(const QTemporaryDir &dir)
{
    plat::LineStore::Options o;
    o.chunkBytes = 96;
    o.memoryBudget = 0;
    o.tempDir = dir.path();
    return o;
}

struct Window {
    QWidget window;
    Memo *a;
    Memo *b;
    explicit Window(int w = 400)
    {
        a = new Memo(&window, QStringLiteral("MemoA"));
        b = new Memo(&window, QStringLiteral("MemoB"));
        for (Memo *m : {a, b})
            m->setFont(plat::windowsFont(QStringLiteral("Courier New"), 11));
        a->setGeometry(0, 0, w, 120);
        b->setGeometry(0, 130, w, 120);
        window.resize(w, 250);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

class TestMemoTimes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void margins_data();
    void margins();
    void marginTakesRoomFromText();
    void copyTakesTimesAlong_data();
    void copyTakesTimesAlong();
    void submenuChoosesForEveryList();
    void ctrlShiftTCycles();
    void rememberedAndForOneRun();
    void textBesideHex();

private:
    QTemporaryDir settingsDir_;
};

void TestMemoTimes::initTestCase()
{
    // The choice is remembered: never in the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
}

void TestMemoTimes::init()
{
    QSettings(kSettings).clear();
    TimestampChoice::instance()->start(kSettings);
    QCOMPARE(TimestampChoice::instance()->mode(), TimeMode::None);
}

void TestMemoTimes::margins_data()
{
    QTest::addColumn<TimeMode>("mode");
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QStringList>("margins");
    const qint64 s = plat::programStartUs();
    const qint64 dayEnd = localUs(23, 59, 59, 999);
    QTest::newRow("time of day over midnight")
        << TimeMode::TimeOfDay << QList<qint64>{dayEnd - 1000, dayEnd, dayEnd + 1000}
        << QStringList{"23:59:59.998", "23:59:59.999", "00:00:00.000"};
    QTest::newRow("since start over a second") << TimeMode::SinceStart
                                               << QList<qint64>{s, s + 999999, s + 1000000, s + 61234567}
                                               << QStringList{"0.000", "0.999", "1.000", "61.234"};
    // Seven milliseconds between every two lines, across every chunk boundary of the file.
    QList<qint64> steady;
    QStringList plus7{QStringLiteral("+0")};
    for (int i = 0; i < 40; ++i) {
        steady << s + i * 7000;
        if (i)
            plus7 << QStringLiteral("+7");
    }
    QTest::newRow("since previous line, first line +0") << TimeMode::SincePrevious << steady << plus7;
    QTest::newRow("none") << TimeMode::None << steady << QStringList(steady.size(), QString());
    QTest::newRow("since previous line over a second")
        << TimeMode::SincePrevious << QList<qint64>{s, s + 999999, s + 1999999, s + 2999998}
        << QStringList{"+0", "+999", "+1000", "+999"};
}

// Times come from the store, also for lines in the temporary file; the lines themselves and
// what accessibility reads never carry them.
void TestMemoTimes::margins()
{
    QFETCH(TimeMode, mode);
    QFETCH(QList<qint64>, times);
    QFETCH(QStringList, margins);
    QTemporaryDir tmp;
    plat::LineList list(spilling(tmp));
    Window w;
    w.a->setList(&list);
    QStringList lines;
    for (qsizetype i = 0; i < times.size(); ++i) {
        lines << QStringLiteral(":%1 INV 1 0 E2801160 -4%2;").arg(i).arg(i % 10);
        list.appendLine(lines.last(), times.at(i));
    }
    QVERIFY(list.store().spilledChunks() > 0);
    TimestampChoice::instance()->setMode(mode);
    for (Memo *m : {w.a, w.b})
        QCOMPARE(m->timeMode(), mode);
    QStringList shown;
    for (qsizetype i = 0; i < times.size(); ++i)
        shown << w.a->marginText(i);
    QCOMPARE(shown, margins);
    QCOMPARE(w.a->marginText(times.size()), QString());
    QCOMPARE(w.a->lines(), lines);
    QCOMPARE(w.a->shownLine(0), lines.at(0));
    QCOMPARE(w.a->toPlainText(), lines.join(QLatin1Char('\n')));
    QAccessibleInterface *ai = QAccessible::queryAccessibleInterface(w.a);
    QVERIFY(ai && ai->textInterface());
    QCOMPARE(ai->textInterface()->text(0, ai->textInterface()->characterCount()), lines.join(QLatin1Char('\n')));
}

// The text starts after the margin, and wraps at what is left of the width.
void TestMemoTimes::marginTakesRoomFromText()
{
    Window w(300);
    Memo *m = w.a;
    const QFontMetricsF fm(m->font());
    const qreal cw = fm.horizontalAdvance(QLatin1Char('a'));
    const int room = m->viewport()->width() - 8; // the view's text room without a margin
    const QString fits(static_cast<int>(room / cw) - 1, QLatin1Char('x'));
    m->appendLine(fits);
    m->appendLine(QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(m->upToDate(), 10000);
    const int row = QFontMetrics(m->font()).height();
    const QPoint secondRow(4 + qRound(3.5 * cw), 4 + row + row / 2);
    QCOMPARE(m->posAt(secondRow).line, 1);
    QCOMPARE(m->posAt(QPoint(4 + qRound(2.2 * cw), 4 + row / 2)).col, 2);

    TimestampChoice::instance()->setMode(TimeMode::TimeOfDay);
    QTRY_VERIFY_WITH_TIMEOUT(m->upToDate(), 10000);
    const int margin = qCeil(fm.horizontalAdvance(QStringLiteral("00:00:00.000 ")));
    // The first line no longer fits beside the margin: its second row is where line 1 was.
    QCOMPARE(m->posAt(secondRow).line, 0);
    QCOMPARE(m->posAt(QPoint(4 + margin + qRound(2.2 * cw), 4 + row / 2)).col, 2);
    QCOMPARE(m->posAt(QPoint(4 + margin / 2, 4 + row / 2)).col, 0); // a click on the time
    QCOMPARE(m->posAt(QPoint(4 + margin + qRound(3.5 * cw), 4 + 2 * row + row / 2)), (Memo::Pos{1, 3}));

    // Drawn: the time in the margin, muted (lighter than the text, darker than the ground).
    const QImage shot = m->viewport()->grab().toImage();
    auto darkest = [&](int x0, int x1) {
        int least = 255;
        for (int y = 4; y < 4 + row; ++y)
            for (int x = x0; x < x1; ++x)
                least = std::min(least, shot.pixelColor(x, y).lightness());
        return least;
    };
    const int ground = m->palette().color(QPalette::Base).lightness();
    const int time = darkest(4, 4 + margin);
    const int text = darkest(4 + margin, 4 + margin + qRound(cw * 3));
    QVERIFY2(time < ground - 40 && time > text + 40, qPrintable(QStringLiteral("%1 %2 %3").arg(ground).arg(time).arg(text)));
}

void TestMemoTimes::copyTakesTimesAlong_data()
{
    QTest::addColumn<TimeMode>("mode");
    QTest::addColumn<QString>("copied");
    QTest::newRow("none") << TimeMode::None << QStringLiteral("INV 1;\ntab\u00b7here\nth");
    QTest::newRow("since previous line") << TimeMode::SincePrevious << QStringLiteral("+0 INV 1;\n+5 tab\u00b7here\n+1000 th");
    QTest::newRow("since start") << TimeMode::SinceStart << QStringLiteral("2.000 INV 1;\n2.005 tab\u00b7here\n3.005 th");
}

void TestMemoTimes::copyTakesTimesAlong()
{
    QFETCH(TimeMode, mode);
    QFETCH(QString, copied);
    Window w;
    const qint64 s = plat::programStartUs() + 2000000;
    w.a->list()->appendLine(QStringLiteral(":1 INV 1;"), s);
    w.a->list()->appendLine(QStringLiteral("tab\there"), s + 5000);
    w.a->list()->appendLine(QStringLiteral("third"), s + 1005000);
    TimestampChoice::instance()->setMode(mode);
    QCoreApplication::processEvents();
    w.a->setSelection(0, 3, 2, 2);
    w.a->setFocus();
    QTest::keyClick(w.a, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), copied);
    // The selection itself is the lines' text.
    QCOMPARE(w.a->selectedText(), QStringLiteral("INV 1;\ntab\u00b7here\nth"));
}

void TestMemoTimes::submenuChoosesForEveryList()
{
    Window w;
    w.a->appendLine(QStringLiteral("x"));
    QStringList entries;
    QVERIFY(triggerContextEntry(w.b, {QStringLiteral("Timestamps"), QStringLiteral("Time of day")}, &entries));
    QCOMPARE(entries, (QStringList{"None [x]", "Time of day [ ]", "Since start [ ]", "Since previous line [ ]"}));
    for (Memo *m : {w.a, w.b})
        QCOMPARE(m->timeMode(), TimeMode::TimeOfDay);
    QCOMPARE(QSettings(kSettings).value("lists/timestamps").toString(), QStringLiteral("time"));
    QVERIFY(triggerContextEntry(w.a, {QStringLiteral("Timestamps"), QStringLiteral("Since previous line")}));
    triggerContextEntry(w.a, {QStringLiteral("Timestamps"), QString()}, &entries);
    QCOMPARE(entries, (QStringList{"None [ ]", "Time of day [ ]", "Since start [ ]", "Since previous line [x]"}));
    QCOMPARE(w.b->timeMode(), TimeMode::SincePrevious);
    QCOMPARE(w.a->marginText(0), QStringLiteral("+0"));
}

void TestMemoTimes::ctrlShiftTCycles()
{
    Window w;
    const TimeMode order[] = {TimeMode::TimeOfDay, TimeMode::SinceStart, TimeMode::SincePrevious, TimeMode::None,
                              TimeMode::TimeOfDay};
    const char *names[] = {"time", "start", "delta", "none", "time"};
    for (int k = 0; k < 5; ++k) {
        Memo *focused = k % 2 ? w.b : w.a;
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.a->timeMode(), order[k]);
        QCOMPARE(w.b->timeMode(), order[k]);
        QCOMPARE(QSettings(kSettings).value("lists/timestamps").toString(), QString::fromLatin1(names[k]));
        QVERIFY(TimestampChoice::instance()->modeActions().at(static_cast<int>(order[k]))->isChecked());
    }
}

void TestMemoTimes::rememberedAndForOneRun()
{
    TimestampChoice *c = TimestampChoice::instance();
    c->setMode(TimeMode::SinceStart);
    // The next run takes the saved choice; a list made then shows it from the first line.
    c->start(kSettings);
    QCOMPARE(c->mode(), TimeMode::SinceStart);
    Memo m;
    QCOMPARE(m.timeMode(), TimeMode::SinceStart);
    // A run told its choice on the command line shows it and leaves the saved one.
    c->start(kSettings, TimeMode::TimeOfDay);
    QCOMPARE(m.timeMode(), TimeMode::TimeOfDay);
    QVERIFY(c->findChild<QAction *>(QStringLiteral("actTimestampsTime"))->isChecked());
    QCOMPARE(QSettings(kSettings).value("lists/timestamps").toString(), QStringLiteral("start"));
    // What the user then chooses is remembered.
    c->findChild<QAction *>(QStringLiteral("actTimestampsDelta"))->trigger();
    QCOMPARE(m.timeMode(), TimeMode::SincePrevious);
    QCOMPARE(QSettings(kSettings).value("lists/timestamps").toString(), QStringLiteral("delta"));
    // A saved value no longer known is the default.
    QSettings(kSettings).setValue("lists/timestamps", "hours");
    c->start(kSettings);
    QCOMPARE(m.timeMode(), TimeMode::None);
}

void TestMemoTimes::textBesideHex()
{
    Window w;
    Memo *m = w.a;
    m->appendHexLine("<< 00", QByteArray(":OK;\x01\xFF", 6));
    m->appendLine(QStringLiteral("!! COM3 disconnected"));
    m->appendHexLine("<< 00", QByteArray());
    QCOMPARE(m->besideText(0), QString());
    m->setTextBesideHex(true);
    QCOMPARE(m->besideText(0), QStringLiteral(":OK;.."));
    QCOMPARE(m->besideText(1), QString());
    QCOMPARE(m->besideText(2), QString());
    QCOMPARE(m->line(0), QStringLiteral("<< 00 3A 4F 4B 3B 01 FF"));
    QCOMPARE(m->shownLine(0), QStringLiteral("<< 00 3A 4F 4B 3B 01 FF"));
    QCOMPARE(m->toPlainText(), QStringLiteral("<< 00 3A 4F 4B 3B 01 FF\n!! COM3 disconnected\n<< 00"));
    QTRY_VERIFY_WITH_TIMEOUT(m->upToDate(), 10000);
    // A click on the text beside is the end of the line, and a copy is the line alone.
    const QFontMetricsF fm(m->font());
    const int row = QFontMetrics(m->font()).height();
    const int end = qRound(fm.horizontalAdvance(m->line(0) + QStringLiteral("   :O")));
    QCOMPARE(m->posAt(QPoint(4 + end, 4 + row / 2)), (Memo::Pos{0, static_cast<int>(m->line(0).size())}));
    m->selectAll();
    m->copy();
    QCOMPARE(QApplication::clipboard()->text(), m->toPlainText());
}

QTEST_MAIN(TestMemoTimes)
#include "tst_memo_times.moc"
