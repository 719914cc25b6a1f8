// A day at the line rate, at full speed: 17.4 million inventory answers (201.4 a second for
// 24 h, cycles of one START_INVENTORY and 20 INV answers) go through the pump's steps into
// the real window: the terminal's line, then the three answer handlers with the inventory
// log on (receive list, LOG lists, distinct list). Reports the append rate, memory, the time
// to jump to the first, middle and last line of the lists, and the time to save the LOG set.
//   bench_console_day [--answers N] [--keep-files] [--shot PREFIX]
#include "BenchProc.h"
#include "DayAnswers.h"
#include "ConsoleLogic.h"
#include "Handler.h"
#include "Unit_main_qelm18.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using bench::peakRssMb;
using bench::rssMb;


// Time to show a line at the top of a list and paint it, in ms.
double jumpMs(plat::Memo *m, qint64 line)
{
    QElapsedTimer t;
    t.start();
    m->scrollToLine(line);
    m->viewport()->repaint();
    return t.nsecsElapsed() / 1e6;
}

void reportJumps(const char *name, plat::Memo *m)
{
    const qint64 n = m->lineCount();
    jumpMs(m, n - 1); // the view settles at the end once, as it does while following
    const double first = jumpMs(m, 0);
    const double middle = jumpMs(m, n / 2);
    const double last = jumpMs(m, n - 1);
    const double again = jumpMs(m, n / 3);
    std::printf("jump_%s_lines %lld: first %.2f ms, middle %.2f ms, last %.2f ms, a third %.2f ms (top line %lld)\n", name,
                static_cast<long long>(n), first, middle, last, again, static_cast<long long>(m->firstVisibleLine()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qint64 answers = 17'400'000;
    bool keepFiles = false;
    QString shot;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--answers") == 0 && i + 1 < argc)
            answers = QByteArray(argv[++i]).toLongLong();
        else if (qstrcmp(argv[i], "--keep-files") == 0)
            keepFiles = true;
        else if (qstrcmp(argv[i], "--shot") == 0 && i + 1 < argc)
            shot = QString::fromLocal8Bit(argv[++i]);
    }
    QApplication app(argc, argv);
    TFormPLUV form;
    form.show();
    form.LabelTitleDblClick();
    form.PageControl1->setCurrentWidget(form.TabSheetUTIL);
    form.CheckBoxINV_LOG_ON->setChecked(true);
    QCoreApplication::processEvents();
    std::printf("answers               %lld\n", static_cast<long long>(answers));
    std::printf("rss_start_mb          %.1f\n", rssMb());

    // The answers of one cycle, made once: the append figures time the lists, not the making.
    QList<QByteArray> cycle;
    for (int i = 0; i < 21; ++i)
        cycle << bench::dayAnswer(i);
    // 1 million lines into an empty list, for the append figure on its own.
    {
        plat::Memo m;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 1'000'000; ++i)
            m.appendLatin1(cycle.at(i % 21));
        std::printf("append_1M_lines_ms    %.0f (a bare list)\n", t.nsecsElapsed() / 1e6);
    }

    QElapsedTimer t;
    t.start();
    QElapsedTimer slice;
    slice.start();
    double firstMillionS = 0;
    for (qint64 k = 0; k < answers; ++k) {
        const QByteArray &bytes = cycle.at(static_cast<int>(k % 21));
        // The pump's steps for one answer.
        form.MemoTERMINAL->appendHexLine("<< 00", bytes);
        const QString text = QString::fromLatin1(bytes);
        form.Core->HandleInventoryAnswer(text);
        form.Core->HandleStopInventoryAnswer(text);
        form.Core->HandleLogAnswer(text);
        // The window runs its event loop between batches, as between pump ticks.
        if (k % 1000 == 999)
            QCoreApplication::processEvents();
        if (k == 999'999)
            firstMillionS = t.nsecsElapsed() / 1e9;
        if ((k + 1) % 2'000'000 == 0 && qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::fprintf(stderr, "%lld answers, %.0f s, rss %.1f MB\n", static_cast<long long>(k + 1),
                         t.elapsed() / 1000.0, rssMb());
    }
    QCoreApplication::processEvents();
    const double feedS = t.nsecsElapsed() / 1e9;
    std::printf("feed_s                %.1f\n", feedS);
    std::printf("answers_per_second    %.0f (first million %.0f)\n", double(answers) / feedS,
                firstMillionS > 0 ? 1e6 / firstMillionS : 0.0);
    std::printf("rss_end_mb            %.1f\n", rssMb());
    std::printf("peak_rss_mb           %.1f\n", peakRssMb());
    for (plat::Memo *m : {form.MemoUTIL_REC, form.MemoTERMINAL, form.MemoLOG_STR, form.MemoLOG_ALL, form.MemoLOG_STR_FILTR,
                          form.MemoANT_TEST_TAGS}) {
        std::printf("list %-18s %10lld lines, %6.1f MB in memory, %8.1f MB in the temporary file\n",
                    qPrintable(m->objectName()), static_cast<long long>(m->lineCount()),
                    m->store().residentBytes() / 1048576.0, m->store().fileBytes() / 1048576.0);
    }

    if (!shot.isEmpty()) {
        // How the lists look after the day: the UTIL and TRM tabs.
        form.MemoUTIL_SEND->appendLine(QStringLiteral("01:00000001 QELM_EPC_INVENTORY_TIME 20 5 15"));
        form.grab().save(shot + QStringLiteral("-util.png"));
        form.PageControl1->setCurrentWidget(form.TabSheetTERMINAL);
        QCoreApplication::processEvents();
        form.grab().save(shot + QStringLiteral("-trm.png"));
        form.PageControl1->setCurrentWidget(form.TabSheetLOG);
        QCoreApplication::processEvents();
        form.grab().save(shot + QStringLiteral("-log.png"));
        form.PageControl1->setCurrentWidget(form.TabSheetUTIL);
        QCoreApplication::processEvents();
    }

    // One more million at the end of the long list: the same cost as at its start.
    {
        QElapsedTimer a;
        a.start();
        for (int i = 0; i < 1'000'000; ++i)
            form.MemoUTIL_REC->appendLatin1(cycle.at(i % 21));
        QCoreApplication::processEvents();
        std::printf("append_1M_lines_ms    %.0f (after %lld lines)\n", a.nsecsElapsed() / 1e6,
                    static_cast<long long>(form.MemoUTIL_REC->lineCount() - 1'000'000));
    }

    reportJumps("MemoUTIL_REC", form.MemoUTIL_REC);
    form.PageControl1->setCurrentWidget(form.TabSheetTERMINAL);
    QCoreApplication::processEvents();
    reportJumps("MemoTERMINAL", form.MemoTERMINAL);
    form.PageControl1->setCurrentWidget(form.TabSheetLOG);
    QCoreApplication::processEvents();
    reportJumps("MemoLOG_STR", form.MemoLOG_STR);

    // SAVE as the user does it, with the dialog answered.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("day"));
    plat::setSaveDialog([&](QWidget *, const QString &, const QString &, const QString &) { return base; });
    QElapsedTimer s;
    s.start();
    form.BitBtnLOG_SaveFilles->click();
    const double saveMs = s.nsecsElapsed() / 1e6;
    qint64 bytes = 0;
    bool sizesRight = true;
    const plat::Memo *lists[] = {form.MemoLOG_STR, form.MemoLOG_STR_FILTR, form.MemoLOG_ALL};
    const QStringList names = logic::logFileNames(base);
    for (int i = 0; i < 3; ++i) {
        const qint64 size = QFileInfo(names.at(i)).size();
        bytes += size;
        sizesRight = sizesRight && size == lists[i]->store().totalChars() + 2 * lists[i]->lineCount();
    }
    // The first and the last line of the raw list, byte for byte.
    QFile all(names.at(0));
    bool ends = all.open(QIODevice::ReadOnly) && all.readLine() == bench::dayAnswer(1) + "\r\n";
    const QByteArray lastLine = form.MemoLOG_STR->store().bytes(form.MemoLOG_STR->lineCount() - 1);
    if (ends && all.seek(all.size() - lastLine.size() - 2))
        ends = all.readAll() == lastLine + "\r\n" && lastLine.startsWith(":00000012 INV 1 0 ");
    std::printf("save_log_set_ms       %.0f (%.1f MB, %.0f MB/s, sizes %s, first and last line %s)\n", saveMs,
                bytes / 1048576.0, bytes / 1048576.0 / (saveMs / 1000.0), sizesRight ? "right" : "WRONG",
                ends ? "right" : "WRONG");
    std::printf("rss_after_save_mb     %.1f\n", rssMb());
    std::printf("peak_rss_mb           %.1f\n", peakRssMb());
    std::fflush(stdout);
    if (keepFiles)
        dir.setAutoRemove(false);
    form.close();
    return sizesRight && ends ? 0 : 1;
}
