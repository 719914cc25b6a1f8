/*
 * Runs the console without a window. It finds or opens each port, hands each opened core to a
 * PortRun, and waits on one local event loop until every PortRun has emitted finished. A port that
 * fails detection or opening becomes a one-case failed suite at once; the other suites come from
 * their PortRun after the loop ends. Exit codes are folded with worstExit as each suite is added,
 * and the suites then go to one report file or to one file per port.
 */
#include "HeadlessRunner.h"

#include "CommandLine.h"
#include "ConsoleCore.h"
#include "LuaHost.h"
#include "PortMap.h"
#include "PortReport.h"
#include "PortRun.h"
#include "Report.h"
#include "RunOutput.h"
#include "Tmy_COM.h"

#include <QEventLoop>
#include <QFileInfo>

#include <cerrno>
#include <memory>

namespace headless {

namespace {

// Severity order for exit codes: plat::kUnavailableExit ranks 3, a script error ranks 2, any other
// non-zero code ranks 1, and only 0 ranks 0.
int rank(int code)
{
    if (code == plat::kUnavailableExit)
        return 3;
    if (code == LuaHost::kScriptErrorExit)
        return 2;
    return code != 0 ? 1 : 0;
}

// The device a COM name leads to, links followed: /dev/ttyUSB0, /dev/pts/4; a network port's URL.
QString deviceOf(const QString &port)
{
    // A network port is shown by its URL. Otherwise canonicalFilePath follows links and is empty
    // when the path does not exist, so in that case the resolved path is kept as it is.
    const QString path = plat::resolvePort(port);
    if (const QString url = plat::netPortUrl(path); !url.isEmpty())
        return url;
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

// Why a port cannot be opened, with the group hint --ports gives.
QString openFailure(const DetectResult &r)
{
    QString why = r.port + QStringLiteral(": cannot open: ") + (r.openError.isEmpty() ? QStringLiteral("unknown reason") : r.openError);
    // Only a permission refusal gets the extra hint, and only when portFacts names the group that
    // denied access.
    if (r.openErrno == EACCES || r.openErrno == EPERM) {
        const plat::PortFacts f = plat::portFacts({r.port, plat::resolvePort(r.port), {}});
        if (!f.deniedGroup.isEmpty())
            why += QStringLiteral("\n") + plat::groupHint(f.deniedGroup);
    }
    return why;
}

} // namespace

// The higher rank wins, and within one rank the larger code wins. Example: worstExit(1, 65) gives
// 65 because rank 2 beats rank 1, and worstExit(3, 1) gives 3 because both rank 1.
int worstExit(int a, int b)
{
    if (rank(a) != rank(b))
        return rank(a) > rank(b) ? a : b;
    return std::max(a, b);
}

int runHeadless(const HeadlessOptions &o, const QString &program)
{
    QElapsedTimer clock;
    clock.start();
    // Output is marked as covering several ports when more than one port is named or when every
    // port is walked.
    const bool several = o.ports.size() > 1 || o.all;
    RunOutput out(program, o.json, several);
    QList<TestSuite> suites;
    int exitCode = 0;

    // Cores linked to their ports, with what the walk found.
    struct Linked {
        ConsoleCore *core;
        TestCase detect;
        qint64 startMs;
    };
    QList<Linked> linked;

    // Records a port that never reached its steps as a suite holding one failing case, timed from
    // startMs to now, and folds its code into the run's exit status.
    auto failedSuite = [&](const QString &name, const QString &caseName, TestCase::Status status, const QString &message,
                           int code, qint64 startMs) {
        TestSuite s;
        s.name = name;
        s.exitCode = code;
        s.startMs = startMs;
        s.endMs = clock.elapsed();
        TestCase c;
        c.name = caseName;
        c.status = status;
        c.message = message;
        c.seconds = double(s.endMs - startMs) / 1000.0;
        s.cases << c;
        suites << s;
        exitCode = worstExit(exitCode, code);
    };

    if (o.detect) {
        auto walker = std::make_unique<ConsoleCore>();
        // While the walk runs, terminal lines starting with "!! " go to error output with that
        // prefix removed.
        QObject::connect(walker->TERMINAL, &plat::LineList::appended, walker.get(), [&out, w = walker.get()] {
            const QString line = w->TERMINAL->line(w->TERMINAL->count() - 1);
            if (line.startsWith(QLatin1String("!! ")))
                out.error({}, line.mid(3));
        });
        const qint64 start = clock.elapsed();
        QList<DetectResult> found;
        QString error;
        try {
            // With --all, an error stored in the first result is rethrown so that the catch below
            // reports it like one thrown directly. CloseLink then frees the walker's link, because
            // each port found is reopened below by its own core.
            if (o.all) {
                walker->PrepareDetect();
                found = walker->WalkAllPorts();
                if (!found.isEmpty() && found.first().error)
                    std::rethrow_exception(found.first().error);
                walker->CloseLink();
            } else {
                // Without --all, only a result that found a reader is kept, so found holds at most
                // one entry.
                const DetectResult r = walker->Detect();
                if (r.found)
                    found << r;
            }
        } catch (const std::exception &e) {
            error = QString::fromStdString(e.what());
        }
        if (!error.isEmpty()) {
            out.error({}, error);
            failedSuite(QStringLiteral("detect"), QStringLiteral("detect"), TestCase::Error, error, 1, start);
        } else if (found.isEmpty()) {
            const QString message = QStringLiteral("no reader found on COM1..COM20");
            out.error({}, message);
            failedSuite(QStringLiteral("detect"), QStringLiteral("detect"), TestCase::Failed, message, 1, start);
        }
        for (const DetectResult &r : found) {
            const QString device = deviceOf(r.port);
            out.emitLine({}, r.model + QLatin1Char(' ') + r.port + QLatin1Char(' ') + device,
                         {{QStringLiteral("event"), QStringLiteral("detect")}, {QStringLiteral("port"), r.port},
                          {QStringLiteral("model"), r.model}, {QStringLiteral("device"), device}});
            TestCase c;
            c.name = QStringLiteral("detect");
            c.seconds = double(clock.elapsed() - start) / 1000.0;
            c.properties = {{QStringLiteral("model"), r.model}, {QStringLiteral("port"), r.port}, {QStringLiteral("device"), device}};
            if (!o.all) {
                // The walk's own link: numbering goes on after its probes, as in the window.
                linked << Linked{walker.release(), c, start};
                // The walker now belongs to linked and must not be used again by the loop.
                break;
            }
            // Each port found by the full walk is opened again on a fresh core. A port that fails
            // to open is reported with kUnavailableExit and left out of the run.
            auto core = std::make_unique<ConsoleCore>();
            DetectResult opened;
            try {
                opened = core->Open(r.port);
            } catch (const std::exception &e) {
                opened.openError = QString::fromStdString(e.what());
            }
            if (!opened.found) {
                const QString why = openFailure(opened);
                out.error({}, why);
                failedSuite(r.port, QStringLiteral("open"), TestCase::Error, why, plat::kUnavailableExit, start);
                continue;
            }
            // The walk's model is set on the new core, where PortRun reads it for the suite and
            // for the script's model global.
            core->Model = r.model;
            linked << Linked{core.release(), c, start};
        }
    }
    // Ports named on the command line are opened after any detected ones, each on its own core.
    // The open case records the time taken and the device.
    for (const QString &port : o.ports) {
        const qint64 start = clock.elapsed();
        auto core = std::make_unique<ConsoleCore>();
        DetectResult opened;
        try {
            opened = core->Open(port);
        } catch (const std::exception &e) {
            // The port is set on this path so that openFailure's message and its group lookup name
            // it.
            opened.port = port;
            opened.openError = QString::fromStdString(e.what());
        }
        if (!opened.found) {
            const QString why = openFailure(opened);
            out.error({}, why);
            failedSuite(port, QStringLiteral("open"), TestCase::Error, why, plat::kUnavailableExit, start);
            continue;
        }
        TestCase c;
        c.name = QStringLiteral("open");
        c.seconds = double(clock.elapsed() - start) / 1000.0;
        c.properties = {{QStringLiteral("port"), port}, {QStringLiteral("device"), deviceOf(port)}};
        linked << Linked{core.release(), c, start};
    }

    // Every port's steps side by side on this thread's event loop.
    QList<PortRun *> runs;
    QEventLoop loop;
    int running = 0;
    for (const Linked &l : linked) {
        // PortRun makes itself the core's parent, so deleting run also deletes the core.
        // suite.name already holds the core's CommPort. The detect or open case comes first
        // because no step has started yet.
        auto *run = new PortRun(o, l.core, out, clock);
        run->suite.device = deviceOf(run->suite.name);
        run->suite.cases << l.detect;
        runs << run;
        ++running;
        // Each finished signal counts down, and the last one quits the loop. running and loop are
        // captured by reference, which is valid because both outlive exec.
        QObject::connect(run, &PortRun::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    }
    // Every run is connected before any run starts. PortRun::start only queues its first step, so
    // no finished signal can arrive before exec.
    for (PortRun *run : runs)
        run->start();
    // With no linked port nothing would ever quit the loop, so exec is skipped.
    if (running > 0)
        loop.exec();
    // These suites follow the failed-open suites recorded earlier, in the order of linked.
    for (PortRun *run : runs) {
        suites << run->suite;
        exitCode = worstExit(exitCode, run->suite.exitCode);
        delete run;
    }

    if (!o.report.isEmpty()) {
        try {
            // A report name that names the port gives one file per suite, each with that suite's
            // own exit code. Otherwise all suites go to one file with the run's combined status.
            if (reportNamesPort(o.report)) {
                for (const TestSuite &s : suites)
                    writeReport(reportFileFor(o.report, s.name), {s}, program, s.exitCode);
            } else {
                writeReport(o.report, suites, program, exitCode);
            }
        } catch (const std::exception &e) {
            // A report that cannot be written is reported, and it raises the exit code to at least
            // 1 without lowering a worse one.
            out.error({}, QString::fromStdString(e.what()));
            exitCode = worstExit(exitCode, 1);
        }
    }
    return exitCode;
}

} // namespace headless
