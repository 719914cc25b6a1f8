// The tag window on a real console window: how it opens, its rows against the receive list
// with the simulated reader, its sorting, greying, plot choice, reset and CSV file.
#include "ConsoleFixture.h"
#include "ContextMenu.h"
#include "FormTAGS.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineSeries>
#include <QMenu>
#include <QTableView>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QValueAxis>

using sim::Kind;
using tags::TagStats;
using Col = tags::TagTableModel::Column;

namespace {

// This builds a receive line shaped like the reader's INV answers, with the tag followed by the
// signal and closed by ';'. It feeds TagStats without a reader.
QString inv(const QString &tag, const QString &signal) { return ":00000002 INV 1 0 " + tag + ' ' + signal + ';'; }

// This reads one model cell as text, using the display role unless another role is given.
QString cell(const tags::TagTableModel *m, int row, int col, int role = Qt::DisplayRole)
{
    return m->data(m->index(row, col), role).toString();
}

// An unreadable or missing file returns "<missing>", so it never compares equal to expected CSV
// content, even to an empty file.
QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// These tests feed the shared TagStatsAll directly, or through the simulated reader, and drive the
// tag window's refresh with explicit times. Row contents and plots therefore do not depend on the
// wall clock.
class TestConsoleTagView : public QObject {
    Q_OBJECT

    std::unique_ptr<ConsoleBench> bench;
    TFormPLUV *f = nullptr;
    // For example, t0 is 09:05:07.012 today, so t0 + 60000 prints as 09:06:07.012 in the CSV.
    qint64 t0 = 0; // a fixed time of day, for the texts
    // Reads stamped an hour ahead are never silent when the window refreshes itself on opening.
    // Rows and rates therefore change only at the refreshAt calls the tests make.
    qint64 tl = 0; // ahead of the clock: the window's own refresh on opening expires nothing

    // OpenTagView creates the window or raises the existing one; the console holds it in FormTAGS.
    TFormTAGS *openTags()
    {
        f->OpenTagView();
        return f->FormTAGS;
    }

private slots:
    void init()
    {
        bench = std::make_unique<ConsoleBench>();
        f = &bench->open();
        t0 = QDateTime(QDate::currentDate(), QTime(9, 5, 7, 12)).toMSecsSinceEpoch();
        tl = QDateTime::currentMSecsSinceEpoch() + 3600000;
    }
    void cleanup()
    {
        QVERIFY2(bench->errors.isEmpty(), qPrintable(bench->errors.join('\n')));
        bench.reset();
    }

    void opens_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+T") << "ctrl+t";
        QTest::newRow("receive list") << "MemoUTIL_REC";
        QTest::newRow("antenna test list") << "MemoANT_TEST_TAGS";
    }
    // The console must be shown and active so that Ctrl+T reaches its shortcut. Opening must not
    // switch the console's page or add receive lines. Closing the window stops its refresh timer,
    // and opening again reuses and shows the same object.
    void opens()
    {
        QFETCH(QString, how);
        f->show();
        QApplication::setActiveWindow(f);
        QVERIFY(QTest::qWaitForWindowActive(f));
        QWidget *page = f->PageControl1->currentWidget();
        QVERIFY(!f->FormTAGS);
        if (how == QLatin1String("ctrl+t")) {
            QTest::keyClick(f, Qt::Key_T, Qt::ControlModifier);
        } else {
            auto *list = f->findChild<plat::Memo *>(how);
            QVERIFY(list);
            // This opens the list's context menu and triggers the entry with exactly this text.
            QVERIFY(triggerContextEntry(list, {QStringLiteral("Tag view…")}));
        }
        QVERIFY(f->FormTAGS);
        QVERIFY(f->FormTAGS->isVisible());
        QVERIFY(f->FormTAGS->isWindow());
        QCOMPARE(f->FormTAGS->objectName(), QStringLiteral("FormTAGS"));
        QCOMPARE(f->FormTAGS->windowTitle(), QStringLiteral("Tags"));
        QVERIFY(f->FormTAGS->TimerTAGS->isActive());
        // The console's own window stays as it was.
        QCOMPARE(f->PageControl1->currentWidget(), page);
        QCOMPARE(f->MemoUTIL_REC->count(), 0);
        // Opening again raises the same window.
        TFormTAGS *first = f->FormTAGS;
        f->FormTAGS->close();
        QVERIFY(!first->TimerTAGS->isActive());
        f->OpenTagView();
        QCOMPARE(f->FormTAGS, first);
        QVERIFY(first->isVisible());
    }

    // Reads, signals and rows equal what the receive list shows, gathered before the window
    // opened as well; answers met by a pending stop are in neither.
    void rowsMatchReceiveList()
    {
        // The bench is rebuilt with a 900 reader, since init's bench has no port. Four tags at a
        // time, replaced every 300 ms, should let at least six distinct tags appear.
        bench.reset();
        bench = std::make_unique<ConsoleBench>();
        sim::PortOptions o;
        o.kind = Kind::Vrx900;
        o.tagCount = 4;
        o.cyclesPerSecond = 20;
        o.signalDrift = 8;
        o.tagChurnMs = 300;
        o.stopsToIgnore = 2; // INV answers go on for a while after the stop: the list drops them
        f = &bench->openWithReader(o);
        QVERIFY(f->portObject());
        auto invLines = [this] {
            QStringList out;
            for (const QString &l : f->MemoUTIL_REC->lines())
                if (GetAnswerItem(2, l) == QLatin1String("INV"))
                    out << l;
            return out;
        };
        f->BitBtnEPC_INVENTORY_TIME->click();
        // Waiting for 40 INV lines before the window exists proves that reads gathered earlier are
        // still counted. The refresh at the current time then brings the rows up to date.
        QVERIFY(bench->pumpUntil([&] { return invLines().size() >= 40; }));
        QVERIFY(!f->FormTAGS);
        TFormTAGS *w = openTags();
        QVERIFY(bench->pumpUntil([&] { return invLines().size() >= 160; }));
        f->BitBtnQELM_INVENTORY_STOP->click();
        QElapsedTimer stopTick;
        stopTick.start();
        QVERIFY(bench->pumpUntil([&] {
            if (stopTick.elapsed() >= 100) { // the stop timer's repeats, as in the event loop
                stopTick.restart();
                f->TimerSTOPTimer();
            }
            return f->Core->STOP_PENDING == 0;
        }));
        w->refreshAt(QDateTime::currentMSecsSinceEpoch());

        // The receive list is tallied per tag: the order of first appearance, the number of reads
        // and the last signal. These are the figures each unsorted row must show.
        const QStringList lines = invLines();
        QHash<QString, int> reads;
        QHash<QString, QString> last;
        QStringList order;
        for (const QString &l : lines) {
            const QString tag = GetAnswerItem(5, l);
            if (!reads.contains(tag))
                order << tag;
            ++reads[tag];
            last[tag] = GetAnswerItem(6, l);
        }
        QVERIFY2(order.size() >= 6, "the tags did not come and go");
        const tags::TagTableModel *m = w->model();
        QCOMPARE(m->rowCount(), order.size());
        // The total number of reads equals the count of listed INV lines. Answers dropped after
        // the stop are therefore missing from the stats as well.
        QCOMPARE(f->Core->TagStatsAll.totalReads(), quint64(lines.size()));
        for (int row = 0; row < m->rowCount(); ++row) {
            const QString tag = cell(m, row, Col::Tag);
            QCOMPARE(tag, order.at(row)); // unsorted: order of first appearance
            QCOMPARE(cell(m, row, Col::Reads), QString::number(reads.value(tag)));
            QCOMPARE(cell(m, row, Col::SignalLast), last.value(tag));
        }
    }

    void csvByteForByte()
    {
        TagStats &s = f->Core->TagStatsAll;
        // There are five answers, but START_INVENTORY is not an INV answer and adds no row. E200
        // reads -41 and then -48, so min is -48, avg is -44.5 and max is -41. Its first and last
        // times are 09:05:07.012 and 09:05:08.012.
        s.takeAnswer(inv("E200", "-41"), t0);
        // The comma forces quoting in the CSV. "weak" is not a number, so all four signal columns
        // are empty.
        s.takeAnswer(inv("a,b", "weak"), t0 + 1);
        s.takeAnswer(QStringLiteral(":00000002 START_INVENTORY 5;"), t0 + 2);
        s.takeAnswer(inv("E200", "-48"), t0 + 1000);
        // The embedded quotes are doubled inside a quoted field, and each row ends with CRLF.
        s.takeAnswer(inv("say\"hi\"", "-7.5"), t0 + 60000);
        TFormTAGS *w = openTags();
        QTemporaryDir dir;
        const QString name = dir.filePath("tags.csv");
        QStringList presets;
        auto old = plat::setSaveDialog([&](QWidget *, const QString &, const QString &preset, const QString &) {
            presets << preset;
            return name;
        });
        w->BitBtnTAGS_EXPORT->click();
        const QByteArray header = "tag,reads,signal_last,signal_min,signal_avg,signal_max,first_seen,last_seen\r\n";
        QCOMPARE(fileBytes(name), header
                     + "E200,2,-48,-48,-44.5,-41,09:05:07.012,09:05:08.012\r\n"
                       "\"a,b\",1,,,,,09:05:07.013,09:05:07.013\r\n"
                       "\"say\"\"hi\"\"\",1,-7.5,-7.5,-7.5,-7.5,09:06:07.012,09:06:07.012\r\n");
        QVERIFY(presets.value(0).endsWith(".csv"));
        // In the table's order.
        w->TableTAGS->sortByColumn(Col::Reads, Qt::AscendingOrder);
        w->BitBtnTAGS_EXPORT->click();
        QVERIFY(fileBytes(name).startsWith(header + "\"a,b\",1,"));
        QVERIFY(fileBytes(name).endsWith("\r\nE200,2,-48,-48,-44.5,-41,09:05:07.012,09:05:08.012\r\n"));
        // Cancelled: nothing written. Unwritable: an error, no file.
        const QByteArray before = fileBytes(name);
        // A dialog returning an empty name counts as cancelled, so the file must stay
        // byte-for-byte as before.
        plat::setSaveDialog([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
        w->BitBtnTAGS_EXPORT->click();
        QCOMPARE(fileBytes(name), before);
        // The subdirectory does not exist, so creating the file fails. The old dialog hook is
        // restored before the checks so a failure cannot leave it installed.
        const QString bad = dir.filePath("missing/tags.csv");
        plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return bad; });
        w->BitBtnTAGS_EXPORT->click();
        plat::setSaveDialog(old);
        QCOMPARE(bench->errors.size(), 1);
        QVERIFY(bench->errors.first().startsWith("Cannot create file \"" + bad + "\""));
        QVERIFY(!QFile::exists(bad));
        bench->errors.clear();
    }

    // Reset clears the model, the shared TagStatsAll and the plot together. A tag read again
    // afterwards starts over: one read, first seen at the new time.
    void resetForgetsEverything()
    {
        f->Core->TagStatsAll.takeAnswer(inv("A", "-1"), tl);
        f->Core->TagStatsAll.takeAnswer(inv("B", "-2"), tl);
        TFormTAGS *w = openTags();
        w->refreshAt(tl);
        QCOMPARE(w->model()->rowCount(), 2);
        w->BitBtnTAGS_RESET->click();
        QCOMPARE(w->model()->rowCount(), 0);
        QCOMPARE(f->Core->TagStatsAll.count(), 0);
        QVERIFY(w->plotted().isEmpty());
        f->Core->TagStatsAll.takeAnswer(inv("B", "-3"), tl + 10);
        w->refreshAt(tl + 10);
        QCOMPARE(w->model()->rowCount(), 1);
        QCOMPARE(cell(w->model(), 0, Col::Tag), QStringLiteral("B"));
        QCOMPARE(cell(w->model(), 0, Col::Reads), QStringLiteral("1"));
        QCOMPARE(cell(w->model(), 0, Col::FirstSeen), tags::timeOfDay(tl + 10));
    }

    // A live re-sort moves rows; the selection stays on its tag and the plot follows it.
    void liveSortKeepsSelection()
    {
        TagStats &s = f->Core->TagStatsAll;
        s.take("A", "-10", tl);
        for (int i = 0; i < 3; ++i)
            s.take("B", "-20", tl);
        for (int i = 0; i < 2; ++i)
            s.take("C", "-30", tl);
        TFormTAGS *w = openTags();
        w->refreshAt(tl);
        w->TableTAGS->sortByColumn(Col::Reads, Qt::DescendingOrder);
        const tags::TagTableModel *m = w->model();
        QCOMPARE(cell(m, 0, Col::Tag) + cell(m, 1, Col::Tag) + cell(m, 2, Col::Tag), QStringLiteral("BCA"));
        w->TableTAGS->selectRow(2);
        for (int i = 0; i < 5; ++i)
            s.take("A", "-11", tl + 100);
        w->refreshAt(tl + 100);
        QCOMPARE(cell(m, 0, Col::Tag) + cell(m, 1, Col::Tag) + cell(m, 2, Col::Tag), QStringLiteral("ABC"));
        const QModelIndexList sel = w->TableTAGS->selectionModel()->selectedRows();
        QCOMPARE(sel.size(), 1);
        QCOMPARE(cell(m, sel.first().row(), Col::Tag), QStringLiteral("A"));
        QCOMPARE(w->plotted(), QList<int>{s.indexOf("A")});
        // A nearly flat line still gets a few round ticks.
        QCOMPARE(w->signalAxis()->min(), -16.0);
        QCOMPARE(w->signalAxis()->max(), -4.0);
        QCOMPARE(w->signalAxis()->tickInterval(), 2.0);
    }

    // The expected ascending orders follow from the reads below. Last: A -5, B -10, C none, so
    // CBA, with the signal-less C first. Min: A -30, B -10, so CAB. First seen: A, B, C, so ABC.
    // Rate: A 2, B 1, C 0, so CBA. Descending must be the exact reverse.
    void sortsByEveryColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("ascending");
        QTest::newRow("tag") << int(Col::Tag) << "ABC";
        QTest::newRow("reads") << int(Col::Reads) << "CAB";
        QTest::newRow("signal last") << int(Col::SignalLast) << "CBA";
        QTest::newRow("signal min") << int(Col::SignalMin) << "CAB";
        QTest::newRow("signal avg") << int(Col::SignalAvg) << "CAB";
        QTest::newRow("signal max") << int(Col::SignalMax) << "CBA";
        QTest::newRow("first seen") << int(Col::FirstSeen) << "ABC";
        QTest::newRow("last seen") << int(Col::LastSeen) << "CBA";
        QTest::newRow("reads/s") << int(Col::Rate) << "CBA";
    }
    void sortsByEveryColumn()
    {
        QFETCH(int, column);
        QFETCH(QString, ascending);
        TagStats &s = f->Core->TagStatsAll;
        // A: 3 reads, last -5, min -30, avg -13.3, max -5, 2 in the rate window;
        // B: 4 reads of -10, 1 in the window; C: 1 read without a signal, none in the window.
        s.take("A", "-30", tl);
        for (int i = 1; i <= 3; ++i)
            s.take("B", "-10", tl + i);
        s.take("C", "x", tl + 4);
        // The refresh is at tl + 6000, so with the 5000 ms rate window only reads after tl + 1000
        // count. That means B's read at tl + 4000 and A's two reads at tl + 5000 and tl + 5500.
        s.take("B", "-10", tl + 4000);
        s.take("A", "-5", tl + 5000);
        s.take("A", "-5", tl + 5500);
        TFormTAGS *w = openTags();
        w->refreshAt(tl + 6000);
        auto tagsInOrder = [&] {
            QString out;
            for (int r = 0; r < w->model()->rowCount(); ++r)
                out += cell(w->model(), r, Col::Tag);
            return out;
        };
        w->TableTAGS->sortByColumn(column, Qt::AscendingOrder);
        QCOMPARE(tagsInOrder(), ascending);
        w->TableTAGS->sortByColumn(column, Qt::DescendingOrder);
        QString descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(tagsInOrder(), descending);
    }

    // Greyed once the tag has not answered for the whole rate window; never removed.
    void silentRowsGreyed_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("grey");
        QTest::newRow("just answered") << qint64(0) << false;
        QTest::newRow("just inside the window") << qint64(4999) << false;
        QTest::newRow("window passed") << qint64(5000) << true;
        QTest::newRow("long silent") << qint64(3600000) << true;
    }
    // The first refresh settles the row before the spy starts, so only the second refresh's
    // changes are seen. One read in a 5 s window shows as 0.2 reads/s, and it falls to 0.0 once
    // the row greys. A foreground colour is set only when greyed.
    void silentRowsGreyed()
    {
        QFETCH(qint64, after);
        QFETCH(bool, grey);
        f->Core->TagStatsAll.take("A", "-1", tl);
        TFormTAGS *w = openTags();
        w->refreshAt(tl);
        QSignalSpy changed(w->model(), &QAbstractItemModel::dataChanged);
        w->refreshAt(tl + after);
        // The whole row is drawn again when it turns grey, not only the changing figures.
        bool tagCellChanged = false;
        for (const QList<QVariant> &args : changed)
            tagCellChanged |= args.at(0).toModelIndex().column() == Col::Tag;
        QCOMPARE(tagCellChanged, grey);
        QCOMPARE(w->model()->rowCount(), 1);
        const QVariant fg = w->model()->data(w->model()->index(0, Col::Tag), Qt::ForegroundRole);
        QCOMPARE(fg.isValid(), grey);
        QCOMPARE(cell(w->model(), 0, Col::Rate), grey ? QStringLiteral("0.0") : QStringLiteral("0.2"));
    }

    // A refresh draws again only the cells whose figures changed, in the rows that changed.
    void onlyChangedCellsDrawnAgain()
    {
        TagStats &s = f->Core->TagStatsAll;
        s.take("A", "-1", tl);
        s.take("B", "-2", tl);
        TFormTAGS *w = openTags();
        w->refreshAt(tl);
        QSignalSpy changed(w->model(), &QAbstractItemModel::dataChanged);
        w->refreshAt(tl);
        QCOMPARE(changed.count(), 0);
        // The extra read has the same -2 signal, so last, min, avg and max stay the same. Only
        // reads, last seen and rate change, and only in B's row.
        s.take("B", "-2", tl + 1); // one more read, same signal
        w->refreshAt(tl + 1);
        // The model's order maps each row to a stats index, so B's row is found by its stats
        // index.
        const int rowB = static_cast<int>(w->model()->order().indexOf(s.indexOf("B")));
        QSet<int> columns;
        for (const QList<QVariant> &args : changed) {
            const QModelIndex from = args.at(0).toModelIndex(), to = args.at(1).toModelIndex();
            QCOMPARE(from.row(), rowB);
            QCOMPARE(to.row(), rowB);
            for (int c = from.column(); c <= to.column(); ++c)
                columns.insert(c);
        }
        QCOMPARE(columns, (QSet<int>{Col::Reads, Col::LastSeen, Col::Rate}));
    }

    // At most 16 lines, strongest first, only tags with a signal in the last 60 s.
    void plotChoosesTags()
    {
        TagStats &s = f->Core->TagStatsAll;
        const qint64 now = tl + 100000;
        // Reads exactly 60000 ms old fall outside the plot window, while ones 59999 ms old fall
        // inside.
        s.take("old strong", "0", now - 60000);      // just outside the plot's window
        s.take("edge", "-0.5", now - 59999);          // just inside
        s.take("no signal", "n/a", now - 10);
        // 17 with a signal in the window: one too many.
        for (int i = 1; i <= 16; ++i)
            s.take(QStringLiteral("T%1").arg(i), QString::number(-i), now - 1000);
        TFormTAGS *w = openTags();
        w->refreshAt(now);
        // Strongest first gives edge at -0.5, then T1 to T15. T16 at -16 is the seventeenth and is
        // dropped, as is the tag with no numeric signal.
        QList<int> expect{s.indexOf("edge")};
        for (int i = 1; i <= 15; ++i)
            expect << s.indexOf(QStringLiteral("T%1").arg(i));
        QCOMPARE(w->plotted(), expect);
        const auto series = w->ChartTAGS_SIGNAL->chart()->series();
        int visible = 0;
        for (QAbstractSeries *ls : series)
            visible += ls->isVisible() ? 1 : 0;
        QCOMPARE(visible, TFormTAGS::kMaxSeries);
        auto *first = qobject_cast<QLineSeries *>(series.value(0));
        QVERIFY(first);
        QCOMPARE(first->name(), QStringLiteral("edge"));
        QCOMPARE(first->count(), 1);
        // X is the read's time relative to the refresh, in seconds, so 59999 ms before maps to
        // -59.999.
        QCOMPARE(first->at(0), QPointF(-59.999, -0.5));
        // Round axis ends and ticks.
        QCOMPARE(w->signalAxis()->min(), -15.0);
        QCOMPARE(w->signalAxis()->max(), 0.0);
        QCOMPARE(w->signalAxis()->tickInterval(), 5.0);
        // Selected rows only, still strongest first.
        w->TableTAGS->selectRow(s.indexOf("T16"));
        w->TableTAGS->selectionModel()->select(w->model()->index(s.indexOf("T3"), 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w->refreshAt(now);
        QCOMPARE(w->plotted(), (QList<int>{s.indexOf("T3"), s.indexOf("T16")}));
        QCOMPARE(w->signalAxis()->min(), -20.0);
        QCOMPARE(w->signalAxis()->max(), 0.0);
    }

    // A fast tag is drawn with a few points per bucket of time, its peaks kept.
    void plotThinsFastTags()
    {
        TagStats &s = f->Core->TagStatsAll;
        // Integer division rounds tl down to a multiple of kBucketMs, so base + i stays inside one
        // bucket for i below kBucketMs.
        const qint64 base = (tl / TFormTAGS::kBucketMs) * TFormTAGS::kBucketMs; // a bucket's start
        // Every ms of the bucket is read at -50, except ms 100 at -1 and ms 150 at -99.
        for (int i = 0; i < TFormTAGS::kBucketMs; ++i)
            s.take("A", i == 100 ? "-1" : i == 150 ? "-99" : "-50", base + i);
        s.take("A", "-50", base + TFormTAGS::kBucketMs); // the next bucket
        TFormTAGS *w = openTags();
        w->refreshAt(base + 1000);
        auto *line = qobject_cast<QLineSeries *>(w->ChartTAGS_SIGNAL->chart()->series().value(0));
        QVERIFY(line);
        const double lastX = double(TFormTAGS::kBucketMs - 1 - 1000) / 1000.0; // the bucket's last ms
        const double nextX = double(TFormTAGS::kBucketMs - 1000) / 1000.0;      // the next bucket's first
        // The refresh is at base + 1000, so ms i maps to x = (i - 1000) / 1000. The bucket is
        // reduced to its first point (-1.0), its peak (-0.9, -1), its trough (-0.85, -99) and its
        // last ms, in time order. The next bucket then starts.
        QList<QPointF> expect{{-1.0, -50}, {-0.9, -1}, {-0.85, -99}, {lastX, -50}, {nextX, -50}};
        QCOMPARE(line->points(), expect);
    }
};

QTEST_MAIN(TestConsoleTagView)
#include "tst_console_tagview.moc"
