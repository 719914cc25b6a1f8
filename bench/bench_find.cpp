// Finding in a day's receive list: 17.4 million answer lines (cycles of one START_INVENTORY
// and 20 INV answers, as the simulated reader sends them; about 900 MB, nearly all of it in
// the temporary file) and the time to count the matching lines, as the find bar counts them
// (slices of 20 ms from the event loop, hits into the line set), for a few queries.
// With --terminal, the same answers once more as the terminal keeps them (hex lines, found by
// their shown "XX XX" form).
//   bench_find [--lines N] [--dir TEMP_DIR] [--regex] [--terminal]
#include "BenchProc.h"
#include "DayAnswers.h"
#include "LineList.h"
#include "LineSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {


void count(plat::LineList &list, const char *what, const plat::LineQuery &q)
{
    plat::LineSearch search;
    search.setList(&list);
    search.setQuery(q);
    QElapsedTimer t;
    t.start();
    const double cpu0 = bench::threadCpuSeconds();
    double longest = 0;
    int slices = 0;
    for (bool more = true; more; ++slices) {
        QElapsedTimer s;
        s.start();
        more = search.step(20);
        longest = std::max(longest, s.nsecsElapsed() / 1e6);
    }
    std::printf("count %-34s %9lld lines in %6.2f s, CPU %5.2f s (%d slices, longest %.0f ms)\n", what,
                static_cast<long long>(search.count()), t.nsecsElapsed() / 1e9, bench::threadCpuSeconds() - cpu0, slices, longest);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 lines = 17'400'000;
    QString dir;
    bool regex = false;
    bool terminal = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--lines") == 0 && i + 1 < argc)
            lines = QByteArray(argv[++i]).toLongLong();
        else if (qstrcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (qstrcmp(argv[i], "--regex") == 0)
            regex = true;
        else if (qstrcmp(argv[i], "--terminal") == 0)
            terminal = true;
    }
    QTemporaryDir temp(dir.isEmpty() ? QString() : dir + QStringLiteral("/bench_find-XXXXXX"));
    plat::LineStore::Options o;
    o.tempDir = temp.path();
    plat::LineList list(o);
    QList<QByteArray> cycle;
    for (int i = 0; i < 21; ++i)
        cycle << bench::dayAnswer(i);
    QElapsedTimer t;
    t.start();
    for (qint64 k = 0; k < lines; ++k)
        list.store().appendLatin1(cycle.at(static_cast<int>(k % 21)));
    std::printf("lines                 %lld, filled in %.1f s\n", static_cast<long long>(list.count()),
                t.nsecsElapsed() / 1e9);
    std::printf("store                 %.1f MB in memory, %.1f MB in the temporary file\n",
                list.store().residentBytes() / 1048576.0, list.store().fileBytes() / 1048576.0);

    count(list, "plain, one tag (1 line in 21)", {QStringLiteral("DC0301190000000A"), true, false});
    count(list, "plain, in nearly every line", {QStringLiteral("INV"), true, false});
    count(list, "plain, nowhere", {QStringLiteral("E2003413"), true, false});
    count(list, "plain without case, one tag", {QStringLiteral("dc0301190000000a"), false, false});
    if (regex)
        count(list, "regex, one tag", {QStringLiteral("INV 1 0 \\S+0A -"), true, true});
    if (terminal) {
        list.clear();
        t.restart();
        for (qint64 k = 0; k < lines; ++k)
            list.store().appendHex("<< 00", cycle.at(static_cast<int>(k % 21)));
        std::printf("terminal              %lld hex lines, filled in %.1f s, %.1f MB in the temporary file\n",
                    static_cast<long long>(list.count()), t.nsecsElapsed() / 1e9, list.store().fileBytes() / 1048576.0);
        count(list, "hex bytes, one tag", {QStringLiteral("30 30 30 41 20"), true, false});
        count(list, "hex bytes without case, one tag", {QStringLiteral("30 30 30 41 20 2d"), false, false});
    }
    std::printf("rss_mb                %.1f (peak %.1f)\n", bench::rssMb(), bench::peakRssMb());
    return 0;
}
