/*
 * Runs the requested steps on one opened port and records each as a TestCase in suite. start turns
 * the options into a queue of closures: each send, then expect, the antenna test and the script.
 * Each step, once its answer or figures arrive, adds its case and calls next, which runs the
 * following step or calls end when the queue is empty. end stops the session, pump and inventory,
 * records exit code and time, and emits finished once. A timer calls the core's PumpStep while
 * steps run.
 */
#include "PortRun.h"

#include "ConsoleCore.h"
#include "CoreSession.h"
#include "LuaHost.h"
#include "RunOutput.h"
#include "Tmy_COM.h"

#include <QFileInfo>
#include <QTimer>

namespace headless {

namespace {

// Answers wake the core's pump; the tick, as the window's, also shows the link's changes.
constexpr int kPumpMs = 1000;

// Seconds on the run clock since startMs. Example: startMs 1500 with the clock at 4250 gives 2.75.
double secondsSince(const QElapsedTimer &clock, qint64 startMs) { return double(clock.elapsed() - startMs) / 1000.0; }

} // namespace

PortRun::PortRun(const HeadlessOptions &options, ConsoleCore *core, RunOutput &out, const QElapsedTimer &runClock,
                 QObject *parent)
    : QObject(parent), o_(options), core_(core), out_(out), runClock_(runClock)
{
    // The suite is named after the core's CommPort. The core becomes a child and is deleted with
    // this PortRun.
    setObjectName(QStringLiteral("PortRun ") + core_->portObject()->CommPort);
    core_->setParent(this);
    core_->Address = o_.address;
    suite.name = core_->portObject()->CommPort;
    suite.model = core_->Model;
    session_ = new CoreSession(core_, this);
    pump_ = new QTimer(this);
    pump_->setObjectName(QStringLiteral("TimerMAIN"));
    pump_->setInterval(kPumpMs);
    // An error thrown by a pump tick is printed under the port's name and does not end the run.
    connect(pump_, &QTimer::timeout, this, [this] {
        try {
            core_->PumpStep();
        } catch (const std::exception &e) {
            out_.error(suite.name, QString::fromStdString(e.what()));
        }
    });
    // The stop handshake's repeats, as the window connects them.
    connect(core_->TimerSTOP, &QTimer::timeout, this, [this] {
        try {
            core_->TimerSTOPTimer();
        } catch (const std::exception &e) {
            out_.error(suite.name, QString::fromStdString(e.what()));
        }
    });
    // What the terminal says about the link (a device gone, bytes lost) goes to stderr.
    connect(core_->TERMINAL, &plat::LineList::appended, this, [this] {
        const QString line = core_->TERMINAL->line(core_->TERMINAL->count() - 1);
        if (line.startsWith(QLatin1String("!! ")))
            out_.error(suite.name, line.mid(3));
    });
    // Answers are printed only during send and expect steps, because the antenna and script steps
    // clear printAnswers_.
    connect(session_, &CoreSession::answer, this, [this](const QByteArray &a, qint64) {
        if (printAnswers_)
            out_.answer(suite.name, a, runClock_.elapsed());
    });
}

PortRun::~PortRun()
{
    // script_ has no parent, so it is deleted here while session_ still exists, since QObject
    // deletes children only after this body and LuaHost's destructor may cancel on the session.
    delete script_;
    script_ = nullptr;
    session_->cancel();
    try {
        core_->StopInventory();
    } catch (...) {
        // The link is going: nothing left to stop.
    }
}

void PortRun::start()
{
    suite.startMs = runClock_.elapsed();
    // Example: --send A --send B --expect OK --antenna-test 3 queues send A, send B, expect and
    // the antenna test, in that order.
    for (int i = 0; i < o_.sends.size(); ++i)
        steps_ << [this, i] { sendStep(i); };
    if (!o_.expect.isEmpty())
        steps_ << [this] { expectStep(); };
    if (o_.antennaCycles > 0)
        steps_ << [this] { antennaStep(); };
    if (!o_.script.isEmpty())
        steps_ << [this] { scriptStep(); };
    // stepStart_ is set only here, so all sends and the expect share one sendTimeoutMs budget
    // counted from this point. With 10 s and sends that took 3 s, the expect gets 7 s.
    stepStart_ = runClock_.elapsed();
    core_->setPumpAwake(true);
    pump_->start();
    // The first step is queued so that start returns first. runHeadless starts every PortRun
    // before loop.exec, so finished can only arrive inside the loop.
    QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
}

void PortRun::next()
{
    // With no steps requested, the run ends at once with 0.
    if (steps_.isEmpty()) {
        end(exitCode_);
        return;
    }
    const auto step = steps_.takeFirst();
    step();
}

void PortRun::addCase(TestCase c, qint64 startMs)
{
    c.seconds = secondsSince(runClock_, startMs);
    // A failed or erroneous case raises the exit code to 1 only when it is still 0, so a higher
    // code set earlier remains.
    if (c.status != TestCase::Passed) {
        out_.error(suite.name, c.name + QStringLiteral(": ") + c.message, false);
        if (exitCode_ == 0)
            exitCode_ = 1;
    }
    // In JSON mode each case is also emitted as a "case" event as soon as it is recorded.
    if (out_.json()) {
        QJsonObject e = caseJson(c);
        e[QStringLiteral("event")] = QStringLiteral("case");
        out_.emitLine(suite.name, {}, e);
    }
    suite.cases.append(c);
}

// Only exceptions thrown while a step starts are caught here, not those from callbacks that run
// later. A throw records an Error case and ends the port's run, dropping the remaining steps.
void PortRun::guarded(const QString &step, qint64 startMs, const std::function<void()> &f)
{
    QString error;
    try {
        f();
        return;
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
    }
    TestCase c;
    c.name = step;
    c.status = TestCase::Error;
    c.message = error;
    addCase(c, startMs);
    end(exitCode_);
}

void PortRun::sendStep(int i)
{
    const QString text = o_.sends.at(i);
    const qint64 start = runClock_.elapsed();
    const QString name = QStringLiteral("send ") + text;
    printAnswers_ = true;
    // Capturing by reference is fine because guarded calls f before returning. The quiet callback
    // copies name and start because it runs later.
    guarded(name, start, [&] {
        session_->send(text, o_.address);
        // The last line before an expect: the expect ends the step at its answer.
        if (i == o_.sends.size() - 1 && !o_.expect.isEmpty()) {
            TestCase c;
            c.name = name;
            addCase(c, start);
            next();
            return;
        }
        // Answers until the reader is quiet, within what is left of the time-out.
        const qint64 left = std::max<qint64>(0, o_.sendTimeoutMs() - (runClock_.elapsed() - stepStart_));
        // quiet calls back once the reader has been silent for waitMs (500 by default) or the
        // remaining budget runs out, and the send then counts as passed.
        session_->quiet(o_.waitMs, int(left), [this, name, start] {
            TestCase c;
            c.name = name;
            addCase(c, start);
            next();
        });
    });
}

void PortRun::expectStep()
{
    const qint64 start = runClock_.elapsed();
    const QString name = QStringLiteral("expect ") + o_.expect;
    printAnswers_ = true;
    // The expect gets what is left of the shared budget, never less than 0.
    const qint64 left = std::max<qint64>(0, o_.sendTimeoutMs() - (runClock_.elapsed() - stepStart_));
    session_->expect(QRegularExpression(o_.expect), int(left), [this, name, start](bool matched, const QByteArray &answer, const QStringList &) {
        TestCase c;
        c.name = name;
        // A match records the answer as Latin-1 text. No match within the time fails the case.
        // Either way next moves on to any antenna test or script.
        if (matched) {
            c.properties << qMakePair(QStringLiteral("answer"), QString::fromLatin1(answer));
        } else {
            c.status = TestCase::Failed;
            c.message = QStringLiteral("no answer matched within %1 s").arg(o_.sendTimeoutMs() / 1000.0);
        }
        addCase(c, start);
        // An answer that matched ends the run of this port at once.
        next();
    });
}

TestCase PortRun::antennaCase(const AntennaFigures &f, int cycles, const Thresholds &t)
{
    TestCase c;
    c.name = QStringLiteral("antenna test %1").arg(cycles);
    // Negative times become empty strings, which the antenna step's summary turns into JSON null.
    auto ms = [](qint64 v) { return v < 0 ? QString() : QString::number(v); };
    c.properties = {{QStringLiteral("cycles"), QString::number(f.cycles)},
                    {QStringLiteral("answers"), QString::number(f.answers)},
                    {QStringLiteral("tags"), QString::number(f.tags.size())},
                    {QStringLiteral("t80_ms"), ms(f.t80Ms)},
                    {QStringLiteral("t90_ms"), ms(f.t90Ms)},
                    {QStringLiteral("t100_ms"), ms(f.t100Ms)},
                    {QStringLiteral("time_ms"), QString::number(f.durationMs)}};
    // output gets one line per tag in tag order and then the summary last. rows runs in parallel,
    // so index i in both refers to the same tag.
    for (const TagFigures &tag : f.tags) {
        c.output << tagLine(tag);
        QJsonObject row{{QStringLiteral("tag"), tag.tag},
                        {QStringLiteral("reads"), qint64(tag.reads)},
                        {QStringLiteral("first_ms"), tag.firstMs},
                        {QStringLiteral("last_ms"), tag.lastMs}};
        if (tag.hasSignal) {
            row[QStringLiteral("min")] = tag.minSignal;
            row[QStringLiteral("avg")] = tag.avgSignal;
            row[QStringLiteral("max")] = tag.maxSignal;
        }
        c.rows.append(row);
    }
    c.output << summaryLine(f);
    // The test's own failure and each unmet threshold are joined with "; ", and any one of them
    // makes the case Failed.
    QStringList failed;
    if (!f.failure.isEmpty())
        failed << f.failure;
    failed << failedThresholds(f, t);
    if (!failed.isEmpty()) {
        c.status = TestCase::Failed;
        c.message = failed.join(QStringLiteral("; "));
    }
    return c;
}

void PortRun::antennaStep()
{
    const qint64 start = runClock_.elapsed();
    // Raw answers are not printed during the antenna test; the figures are emitted instead.
    printAnswers_ = false;
    const QString name = QStringLiteral("antenna test %1").arg(o_.antennaCycles);
    guarded(name, start, [&] {
        session_->antennaTest(o_.antennaCycles, o_.inventoryCommand(), o_.antennaTimeoutMs(), [this, start](const AntennaFigures &f) {
            const TestCase c = antennaCase(f, o_.antennaCycles, o_.thresholds);
            // Emits one "tag" event per tag, paired with the text line at the same index in
            // output.
            for (int i = 0; i < f.tags.size(); ++i) {
                QJsonObject e = c.rows.at(i).toObject();
                e[QStringLiteral("event")] = QStringLiteral("tag");
                out_.emitLine(suite.name, c.output.at(i), e);
            }
            QJsonObject summary{{QStringLiteral("event"), QStringLiteral("antenna")}};
            // In the summary event each property becomes a number, and an empty one becomes null.
            for (const auto &[k, v] : c.properties)
                summary[k] = v.isEmpty() ? QJsonValue() : QJsonValue(v.toLongLong());
            out_.emitLine(suite.name, c.output.last(), summary);
            addCase(c, start);
            next();
        });
    });
}

void PortRun::scriptStep()
{
    const qint64 start = runClock_.elapsed();
    printAnswers_ = false;
    // The script gets the same timeouts as the command-line steps, and inventoryCommand reads the
    // options at each call.
    LuaHost::Settings s;
    s.port = suite.name;
    s.model = core_->Model;
    s.expectTimeoutMs = o_.sendTimeoutMs();
    s.inventoryTimeoutMs = o_.antennaTimeoutMs();
    s.inventoryCommand = [this] { return o_.inventoryCommand(); };
    script_ = new LuaHost(session_, s);
    connect(script_, &LuaHost::printed, this, [this](const QString &text) {
        out_.emitLine(suite.name, text, {{QStringLiteral("event"), QStringLiteral("print")}, {QStringLiteral("text"), text}});
    });
    // caseStart is shared by the check and inventory handlers and lives as long as they do. Each
    // case is timed from the end of the one before. Example: a script started at 2.0 s whose first
    // check comes at 2.5 s gets 0.5 s, and a next check at 3.1 s gets 0.6 s.
    auto caseStart = std::make_shared<qint64>(start);
    connect(script_, &LuaHost::checked, this, [this, caseStart](const QString &name, bool ok, const QString &detail) {
        TestCase c;
        c.name = name;
        if (!ok) {
            c.status = TestCase::Failed;
            c.message = detail.isEmpty() ? QStringLiteral("check failed") : detail;
        } else if (!detail.isEmpty()) {
            c.properties << qMakePair(QStringLiteral("detail"), detail);
        }
        addCase(c, *caseStart);
        *caseStart = runClock_.elapsed();
    });
    connect(script_, &LuaHost::inventoried, this, [this, caseStart](const AntennaFigures &f, int cycles) {
        // Inventory cases from a script are judged against default-constructed Thresholds instead
        // of the command line's.
        addCase(antennaCase(f, cycles, {}), *caseStart);
        *caseStart = runClock_.elapsed();
    });
    const QString file = o_.script;
    connect(script_, &LuaHost::finished, this, [this, start, file](int code, const QString &error) {
        TestCase c;
        c.name = QStringLiteral("script ") + QFileInfo(file).fileName();
        if (!error.isEmpty()) {
            c.status = TestCase::Error;
            c.message = error;
        } else if (code != 0) {
            c.status = TestCase::Failed;
            c.message = QStringLiteral("exit %1").arg(code);
        }
        // before is read ahead of addCase because addCase turns 0 into 1 for a failed case. The
        // final code is 65 for an error, the script's own code if it is non-zero, and the earlier
        // status otherwise; exit(3) thus gives 3.
        const int before = exitCode_;
        addCase(c, start);
        // The script's own exit status is the port's: exit(3) gives 3, an error 65.
        exitCode_ = !error.isEmpty() ? LuaHost::kScriptErrorExit : code != 0 ? code : before;
        next();
    });
    script_->start(file);
}

void PortRun::end(int exitCode)
{
    // end can be reached both through guarded and through next. done_ limits the teardown and the
    // finished signal to a single time.
    if (done_)
        return;
    done_ = true;
    steps_.clear();
    session_->cancel();
    pump_->stop();
    core_->setPumpAwake(false);
    try {
        core_->StopInventory();
    } catch (...) {
        // The link is going: nothing left to stop.
    }
    core_->StartReset();
    exitCode_ = exitCode;
    suite.exitCode = exitCode;
    suite.endMs = runClock_.elapsed();
    // In JSON mode an "end" event carries the exit code and the suite's start and end times in
    // milliseconds on the run clock.
    if (out_.json())
        out_.emitLine(suite.name, {},
                      {{QStringLiteral("event"), QStringLiteral("end")}, {QStringLiteral("exit"), exitCode},
                       {QStringLiteral("start_ms"), suite.startMs}, {QStringLiteral("end_ms"), suite.endMs}});
    // runHeadless counts this signal down to leave its event loop.
    emit finished();
}

} // namespace headless
