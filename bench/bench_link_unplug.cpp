// A device pulled out and plugged back, and a device that stops taking bytes, against the real
// windows of both tools, each in its own process (run under xvfb-run for the xcb platform).
// The simulator runs here; the window runs in a child process started from this program, so
// the CPU it uses while the device is gone is its own. Reports time to notice, CPU while gone,
// time from return to resumed link and to an answered command, and the longest GUI block while
// writes cannot complete.
//   bench_link_unplug [--tool console|service|both] [--gone-seconds N]
#include "Handler.h"
#include "ReaderSim.h"
#include "SERV.h"
#include "Unit_main_qelm18.h"
#include "Tmy_COM.h"
#include "thrd1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

// Milliseconds on the system-wide monotonic clock, so the stamps the child prints and the parent's
// own readings can be subtracted from each other.
long long monoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Each line is flushed at once because stdout is a pipe to the parent, which waits for these lines
// and would otherwise see them only when the buffer filled.
void say(const char *fmt, auto... args)
{
    std::printf(fmt, args...);
    std::printf("\n");
    std::fflush(stdout);
}

// ---- the child: one window, told what to do on stdin, saying what it saw on stdout ----------

struct Watch {
    std::function<int()> count;
    std::function<QString(int)> line;
    // Index of the next line not yet passed to scan; lines below it have been seen.
    int scanned = 0;
    // Calls f for each line appended since the last call.
    void scan(const std::function<void(const QString &)> &f)
    {
        for (const int n = count(); scanned < n; ++scanned)
            f(line(scanned));
    }
};

// The GUI thread's longest gap between two ticks of a 1 ms timer.
struct Heartbeat {
    QTimer timer;
    // A last of 0 means no tick has happened yet, so the first tick only sets the starting point;
    // worst is in ms.
    long long last = 0, worst = 0;
    Heartbeat()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const long long now = monoMs();
            if (last)
                worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start()
    {
        // Cleared on each start so that worst covers only the stuck phase that follows.
        last = 0;
        worst = 0;
        timer.start();
    }
};

int runChild(const QString &tool, const QString &choiceDir)
{
    // QApplication gets a made-up argv of its own, so the tool and folder arguments given to the
    // child are not parsed by Qt.
    int argc = 1;
    char name[] = "bench_link_unplug";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStringList errors;
    // Both kinds of box put their text into errors instead of showing anything, so no dialog stops
    // the GUI thread; in the console tool a non-empty errors is what marks a failed write.
    plat::setErrorBox([&](const QString &m) { errors << m; });
    plat::setMessageBox([&](QWidget *, const QString &m, const QString &) { errors << m; });
    Heartbeat beat;
    QString expectAnswer;
    long long stuckStart = 0;
    int clicks = 0;

    std::unique_ptr<TFormPLUV> console;
    std::unique_ptr<TForm1> service;
    Watch notices, answers, sent;
    std::function<void()> send;        // one command whose answer is awaited
    std::function<void()> sendStuck;   // one long command while the device reads nothing
    std::function<bool()> stuckFailed; // a write was reported as not completed

    if (tool == QLatin1String("console")) {
        console = std::make_unique<TFormPLUV>();
        console->show();
        console->BF_START();
        if (!console->portObject()) {
            say("ERROR reader not found");
            return 1;
        }
        TFormPLUV *f = console.get();
        notices = {[f] { return f->MemoTERMINAL->count(); }, [f](int i) { return f->MemoTERMINAL->line(i); }};
        answers = {[f] { return f->MemoUTIL_REC->count(); }, [f](int i) { return f->MemoUTIL_REC->line(i); }};
        send = [f, &expectAnswer] {
            f->ComboBoxUTIL_COMMAND->setEditText(QStringLiteral("VERSION"));
            f->BitBtnUTIL_SEND_COMMAND->click();
            // The expected prefix is built from the command number the port object holds after the
            // click.
            expectAnswer = QStringLiteral(":%1 VERSION").arg(IntToStrZ8(f->portObject()->NUM_COMMAND));
        };
        sendStuck = [f] {
            f->ComboBoxUTIL_COMMAND->setEditText(QString(980, QLatin1Char('X')));
            f->BitBtnUTIL_SEND_COMMAND->click();
        };
        stuckFailed = [&errors] { return !errors.isEmpty(); };
    } else {
        service = std::make_unique<TForm1>(nullptr, nullptr, choiceDir);
        service->show();
        TForm1 *f = service.get();
        QElapsedTimer t;
        t.start();
        // Waits up to 5 s for the port to open, running the event loop in 10 ms slices meanwhile.
        while (!f->COMServiceThread->portOpen() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!f->COMServiceThread->portOpen()) {
            say("ERROR port not open");
            return 1;
        }
        notices = {[f] { return f->MemoRecViewA->count(); }, [f](int i) { return f->MemoRecViewA->line(i); }};
        // The service tool shows answers in the same list as its notices.
        answers = notices;
        sent = {[f] { return f->MemoSendViewA->count(); }, [f](int i) { return f->MemoSendViewA->line(i); }};
        send = [f, &expectAnswer] {
            f->ComboBoxSendStrA->setEditText(QStringLiteral("VERSION"));
            const int n = f->COMServiceThread->NUM_COMMAND;
            f->SpeedButtonSendAClick();
            expectAnswer = QStringLiteral("RxD: :%1 VERSION").arg(n, 8, 10, QLatin1Char('0'));
        };
        sendStuck = [f] {
            // No new command is given while four or more are pending; the tick still counts as a
            // click.
            if (f->COMServiceThread->pendingCommands() >= 4)
                return;
            f->ComboBoxSendStrA->setEditText(QString(900, QLatin1Char('X')));
            f->SpeedButtonSendAClick();
        };
        // A failed write shows up as a line in the send list; its first 40 characters are kept as
        // the report's first error.
        stuckFailed = [&sent, &errors] {
            sent.scan([&](const QString &l) {
                if (l.startsWith(QStringLiteral("Not sent (write failed)")))
                    errors << l.left(40) + QStringLiteral("...");
            });
            return !errors.isEmpty();
        };
    }
    // Lines already shown before watching starts are skipped.
    notices.scanned = notices.count();
    answers.scanned = answers.count();

    // Looks at the window's lists after each of the window's own timer ticks (and, in the
    // service tool, at each link change), so the looking adds no wake-ups of its own.
    auto look = [&] {
        notices.scan([&](const QString &l) {
            if (l.endsWith(QLatin1String("COM1 disconnected")))
                say("GONE %lld", monoMs());
            else if (l.endsWith(QLatin1String("COM1 reconnected"))) {
                say("BACK %lld", monoMs());
                send();
            }
        });
        // Answers are only scanned while one is awaited; lines that arrive meanwhile stay
        // unscanned and are checked at the next send.
        if (!expectAnswer.isEmpty()) {
            answers.scan([&](const QString &l) {
                if (l.startsWith(expectAnswer)) {
                    say("ANSWER %lld", monoMs());
                    expectAnswer.clear();
                }
            });
        }
    };
    if (console) {
        // Queued, so look runs from the event loop after the window's own handlers for that tick
        // have finished.
        QObject::connect(console->TimerMAIN, &QTimer::timeout, &app, look, Qt::QueuedConnection);
    } else {
        QObject::connect(service->Timer1, &QTimer::timeout, &app, look, Qt::QueuedConnection);
        QObject::connect(service->COMServiceThread, &TMyCOMServiceThread::linkChanged, &app, look, Qt::QueuedConnection);
    }

    QTimer stuck;
    stuck.setInterval(2);
    QObject::connect(&stuck, &QTimer::timeout, [&] {
        // Stops after the first failed write or after 20000 clicks, whichever comes first, and
        // reports clicks, ms since STUCK, and the longest GUI gap.
        if (stuckFailed() || clicks > 20000) {
            stuck.stop();
            say("STUCK clicks=%d ms=%lld worstgap=%lld first=%s", clicks, monoMs() - stuckStart, beat.worst,
                qPrintable(errors.value(0, QStringLiteral("-"))));
            return;
        }
        ++clicks;
        sendStuck();
    });

    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        // End of file or a read error means the parent closed the pipe, so the child quits.
        if (r <= 0) {
            QCoreApplication::quit();
            return;
        }
        const QByteArray cmd = QByteArray(buf, r).trimmed();
        // INVENTORY is only acted on by the console tool; the service tool ignores it.
        if (cmd == "INVENTORY" && console)
            console->BitBtnEPC_INVENTORY_TIME->click();
        else if (cmd == "SEND")
            send();
        else if (cmd == "STUCK") {
            errors.clear();
            stuckStart = monoMs();
            beat.start();
            stuck.start();
        } else if (cmd == "QUIT")
            QCoreApplication::quit();
    });
    // Tells the parent the window is up and the link watched.
    say("READY %lld", monoMs());
    QApplication::exec();
    // The windows are destroyed here, while the QApplication still exists.
    console.reset();
    service.reset();
    return 0;
}

// ---- the parent: the simulator, the child's CPU, the timings ---------------------------------

// CPU time of every thread of a process, in ns.
long long cpuNs(qint64 pid)
{
    // The first field of each thread's schedstat is its time on the CPU in ns; a thread that ends
    // before its file is opened adds nothing.
    long long sum = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            sum += f.readAll().split(' ').value(0).toLongLong();
    }
    return sum;
}

struct Child {
    QProcess p;
    // Output read past the last line handed out, kept for the next waitFor.
    QByteArray buffered;
    // Waits for a line starting with word; returns its number after the word (or -1).
    long long waitFor(const QByteArray &word, int ms, QByteArray *whole = nullptr)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            // Lines are consumed in order and any that do not start with word are dropped, so a
            // word printed before it is waited for is lost.
            const int nl = static_cast<int>(buffered.indexOf('\n'));
            if (nl >= 0) {
                const QByteArray l = buffered.left(nl);
                buffered.remove(0, nl + 1);
                if (l.startsWith("ERROR"))
                    std::fprintf(stderr, "child: %s\n", l.constData());
                if (l.startsWith(word + ' ')) {
                    if (whole)
                        *whole = l;
                    // For "GONE 12345" this returns 12345.
                    return l.mid(word.size() + 1).split(' ').value(0).toLongLong();
                }
                continue;
            }
            // -1 when the time is up or the child has exited with no matching line left.
            if (t.elapsed() > ms || p.state() == QProcess::NotRunning)
                return -1;
            p.waitForReadyRead(50);
            buffered += p.readAllStandardOutput();
        }
    }
    void tell(const char *cmd)
    {
        p.write(cmd);
        p.write("\n");
        p.waitForBytesWritten(1000);
    }
};

// Share of one core over ms: for example 50 ms of CPU during a 5000 ms sleep gives 1 %.
double cpuPercent(qint64 pid, int ms)
{
    const long long a = cpuNs(pid);
    QThread::msleep(static_cast<unsigned long>(ms));
    return 100.0 * static_cast<double>(cpuNs(pid) - a) / (static_cast<double>(ms) * 1e6);
}

int runParent(const QString &tool, int goneSeconds)
{
    sim::Simulator simulator;
    sim::PortOptions o;
    o.kind = tool == QLatin1String("console") ? sim::Kind::Vrx900 : sim::Kind::Dsp;
    simulator.addPort(1, o);
    QTemporaryDir choice;
    {
        // The folder holding this file is handed to the child as choiceDir, which only the service
        // window uses.
        QFile f(choice.filePath(QStringLiteral("SRV.dat")));
        if (f.open(QIODevice::WriteOnly))
            f.write("COM1\r\n");
    }
    Child c;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child finds the simulated ports through COMPORT_DIR.
    env.insert(QStringLiteral("COMPORT_DIR"), simulator.dir());
    c.p.setProcessEnvironment(env);
    // Only stdout carries the READY, GONE, BACK, ANSWER and STUCK lines; the child's stderr goes
    // straight to this program's stderr.
    c.p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The same program, started again in child mode.
    c.p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), tool, choice.path()});
    if (c.waitFor("READY", 30000) < 0) {
        std::fprintf(stderr, "%s: child did not start\n", qPrintable(tool));
        return 1;
    }
    const qint64 pid = c.p.processId();
    if (tool == QLatin1String("service")) {
        // In the service tool one exchange is answered before the idle CPU is measured.
        c.tell("SEND");
        c.waitFor("ANSWER", 10000);
    }
    // 1.5 s to settle, then the idle CPU over 5 s.
    QThread::msleep(1500);
    const double idle = cpuPercent(pid, 5000);

    if (tool == QLatin1String("console")) {
        c.tell("INVENTORY");
        QThread::msleep(2000);
    } else {
        // A block of 100 000 words begun and never finished.
        simulator.inject(1, QByteArray(">\xa0\x86\x01\x00\x01\x02\x03\x04", 9));
        QThread::msleep(500);
    }
    const long long unplugAt = monoMs();
    simulator.unplug(1);
    // -1 if no GONE came within 10 s, which ms below turns into a printed -1.
    const long long goneAt = c.waitFor("GONE", 10000);
    // A second passes after the notice so the reaction to the unplug is not counted in the CPU
    // while gone.
    QThread::msleep(1000);
    const double gone = cpuPercent(pid, goneSeconds * 1000);
    const long long replugAt = monoMs();
    simulator.replug(1);
    const long long backAt = c.waitFor("BACK", 10000);
    // The child sends a command itself when it sees the link come back, so ANSWER follows BACK.
    const long long answerAt = c.waitFor("ANSWER", 10000);

    QThread::msleep(500);
    // The device stops taking bytes while the child keeps giving long commands every 2 ms; the
    // wait allows two minutes.
    simulator.setReading(1, false);
    c.tell("STUCK");
    QByteArray stuckLine;
    c.waitFor("STUCK", 120000, &stuckLine);
    simulator.setReading(1, true);
    c.tell("QUIT");
    // Closing stdin gives the child end of file, which quits it even if QUIT was not read.
    c.p.closeWriteChannel();
    c.p.waitForFinished(10000);

    // Difference in ms, or -1 when the later stamp was never seen.
    auto ms = [](long long to, long long from) { return to < 0 ? -1 : to - from; };
    std::printf("%s (QT_QPA_PLATFORM=%s)\n", qPrintable(tool),
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "default" : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("  CPU connected, idle:           %.2f %% of a core\n", idle);
    std::printf("  time to notice the unplug:     %lld ms\n", ms(goneAt, unplugAt));
    std::printf("  CPU while gone (%d s):         %.2f %% of a core\n", goneSeconds, gone);
    std::printf("  return to resumed link:        %lld ms\n", ms(backAt, replugAt));
    std::printf("  return to answered command:    %lld ms\n", ms(answerAt, replugAt));
    std::printf("  stuck writes:                  %s\n", stuckLine.constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Child mode needs the tool and the folder after --child.
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QString tool = QStringLiteral("both");
    int goneSeconds = 10;
    // A flag in the last place, with no value after it, is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--tool") == 0)
            tool = QString::fromLocal8Bit(argv[++i]);
        else if (qstrcmp(argv[i], "--gone-seconds") == 0)
            goneSeconds = atoi(argv[++i]);
    }
    QCoreApplication app(argc, argv);
    int rc = 0;
    // Console first, then service; any run that fails makes the exit code nonzero.
    for (const QString &t : {QStringLiteral("console"), QStringLiteral("service")})
        if (tool == QLatin1String("both") || tool == t)
            rc |= runParent(t, goneSeconds);
    return rc;
}
