// readersim: plays reader devices and the DSP board on pseudo-terminals linked as COMn.
#include "ReaderSim.h"
#include "Replay.h"

#include <Usage.h>

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// The name used in messages, in help and in version output.
const char kProgram[] = "readersim";

// The kinds of device follow, from the registry.
const char kDescription[] =
    "Makes one pseudo-terminal per --port, links its program side as DIR/COMn and plays\n"
    "a device on it. Point the tools at it with COMPORT_DIR=DIR (or their --port-dir DIR).\n"
    "Prints \"READY DIR\" on stdout once all ports are up, runs until SIGTERM or SIGINT,\n"
    "then removes its links.\n"
    "\n"
    "  readersim --dir DIR --port COMn=KIND [--port ...] [options]\n"
    "  readersim --dir DIR --replay FILE [--speed X]\n"
    "\n"
    "--replay plays the device side of a capture (qelm18/veldor --capture): one port per COM\n"
    "name in it; a line the program writes is paired with the next recorded line of the same\n"
    "command text, and what the device sent after that one goes out with its recorded gaps.\n"
    "\n";

// The options; a new one is a row here and a line where the values are read below.
struct OptionRow {
    const char *name;
    const char *valueName; // null for a switch
    const char *text;
};
// Each row becomes one QCommandLineOption; the rows with a null valueName are switches.
const OptionRow kOptions[] = {
    {"dir", "DIR", "folder for the COMn links (created when missing)"},
    {"port", "COMn=KIND", "add a device; repeatable"},
    {"addr", "COMn=A", "bus address the reader on COMn answers (default 1); repeatable"},
    {"tags", "N", "tags answering per inventory cycle (default 5)"},
    {"rate", "N", "inventory cycles per second, 0 = back to back (default 5)"},
    {"flood", nullptr, "inventory answers back to back at the line rate"},
    {"ignore-stops", "N", "EPC_STOP lines ignored before STOP_INVENTORY is answered"},
    {"signal-drift", "N", "each tag's signal (item 6 of INV) wanders up to N around its level"},
    {"tag-churn", "MS", "every MS milliseconds one tag leaves and a new tag comes"},
    {"no-pace", nullptr, "do not pace output at the line rate (10472 bytes/s)"},
    {"no-line-check", nullptr, "understand bytes whatever the line settings of the program side"},
    {"unplug-after", "S", "S seconds after READY, every port vanishes: its pty is closed and its link removed "
                          "(prints \"UNPLUGGED COMn\")"},
    {"replug-after", "S", "S seconds after the unplug, every port comes back as a new pty under the same link "
                          "(prints \"REPLUGGED COMn\")"},
    {"until-stdin-eof", nullptr, "also stop when stdin reaches end of file"},
    {"log", nullptr, "print a wire log on stderr"},
    {"replay", "FILE", "play the device side of a capture (pcapng of qelm18/veldor --capture)"},
    {"speed", "X", "with --replay: recorded gaps divided by X (default 1)"},
};

// Accepts "COM" in any case followed by a number from 1 to 255: "com7" gives 7, while "COM0",
// "COM256" and "COM7x" are rejected.
bool comNumber(const QString &name, int *n)
{
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return false;
    bool ok = false;
    *n = name.mid(3).toInt(&ok);
    return ok && *n >= 1 && *n <= 255;
}

// Escapes each byte outside printable ASCII, and the backslash itself, as \xNN, so that a logged
// backslash can't pass for an escape. ";\r" becomes ";\x0d". Beyond 160 bytes the text is cut and
// the full size appended.
QByteArray printable(const QByteArray &b)
{
    QByteArray out;
    for (char c : b.left(160)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    if (b.size() > 160)
        out += " ... (" + QByteArray::number(b.size()) + " bytes)";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const QString program = QString::fromLatin1(kProgram);
    QCommandLineParser parser;
    // The list of device kinds from the registry follows the fixed text.
    parser.setApplicationDescription(QString::fromLatin1(kDescription) + sim::kindsHelp());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("this text"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("print the version and exit"));
    parser.addOptions({help, version});
    for (const OptionRow &o : kOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromLatin1(o.text),
                                            o.valueName ? QString::fromLatin1(o.valueName) : QString()));
    // The error and where to look, not the whole help: the error stays on screen.
    auto usage = [&](const QString &msg) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, msg.toLocal8Bit().constData(),
                     kProgram);
        return plat::kUsageExit;
    };
    if (!parser.parse(plat::argumentList(argc, argv)))
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(help))
        return plat::printUsage(parser, program);
    if (parser.isSet(version))
        return plat::printVersion(program);

    // An option that is not given keeps its default and passes. A given one must be a whole number
    // of 0 or more, so "--rate 0" is accepted.
    auto number = [&](const char *name, int *v) {
        if (!parser.isSet(QString::fromLatin1(name)))
            return true;
        bool ok = false;
        *v = parser.value(QString::fromLatin1(name)).toInt(&ok);
        return ok && *v >= 0;
    };
    const QString dir = parser.value(QStringLiteral("dir"));
    QMap<int, sim::Kind> kinds;
    QMap<int, int> addrs;
    int tags = 5, rate = 5, ignoreStops = 0, signalDrift = 0, tagChurn = 0;
    const bool flood = parser.isSet(QStringLiteral("flood"));
    const bool pace = !parser.isSet(QStringLiteral("no-pace"));
    const bool lineCheck = !parser.isSet(QStringLiteral("no-line-check"));
    const bool untilEof = parser.isSet(QStringLiteral("until-stdin-eof"));
    const bool log = parser.isSet(QStringLiteral("log"));

    // "--dir" with an empty value gets its own message, apart from a missing --dir, which is
    // checked after the other options.
    if (parser.isSet(QStringLiteral("dir")) && dir.isEmpty())
        return usage(QStringLiteral("--dir needs a folder"));
    for (const char *opt : {"port", "addr"}) {
        const QString a = QStringLiteral("--") + QString::fromLatin1(opt);
        for (const QString &v : parser.values(QString::fromLatin1(opt))) {
            // "COM3=a=b" splits into three parts and is rejected.
            const QStringList parts = v.split('=');
            int com = 0;
            if (parts.size() != 2 || !comNumber(parts[0], &com))
                return usage(QStringLiteral("bad %1 %2").arg(a, v));
            if (a == QLatin1String("--port")) {
                sim::Kind k;
                if (!sim::kindFromString(parts[1], &k))
                    return usage(QStringLiteral("unknown kind %1").arg(parts[1]));
                // A COM named twice keeps the last kind given.
                kinds[com] = k;
            } else {
                bool ok = false;
                const int ad = parts[1].toInt(&ok);
                if (!ok || ad < 0 || ad > 255)
                    return usage(QStringLiteral("bad address %1").arg(parts[1]));
                addrs[com] = ad;
            }
        }
    }
    if (!number("tags", &tags))
        return usage(QStringLiteral("--tags needs a number"));
    if (!number("rate", &rate))
        return usage(QStringLiteral("--rate needs a number"));
    if (!number("ignore-stops", &ignoreStops))
        return usage(QStringLiteral("--ignore-stops needs a number"));
    if (!number("signal-drift", &signalDrift))
        return usage(QStringLiteral("--signal-drift needs a number"));
    if (!number("tag-churn", &tagChurn))
        return usage(QStringLiteral("--tag-churn needs a number"));
    // -1 means not given; 0 is allowed and means at once.
    double unplugAfter = -1, replugAfter = -1;
    for (const char *opt : {"unplug-after", "replug-after"}) {
        const QString name = QString::fromLatin1(opt);
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        const double secs = parser.value(name).toDouble(&ok);
        if (!ok || secs < 0)
            return usage(QStringLiteral("--%1 needs a number of seconds").arg(name));
        (name == QLatin1String("unplug-after") ? unplugAfter : replugAfter) = secs;
    }
    if (dir.isEmpty())
        return usage(QStringLiteral("--dir is required"));
    const QString replayFile = parser.value(QStringLiteral("replay"));
    double speed = 1.0;
    if (parser.isSet(QStringLiteral("speed"))) {
        bool ok = false;
        speed = parser.value(QStringLiteral("speed")).toDouble(&ok);
        if (!ok || speed <= 0)
            return usage(QStringLiteral("--speed needs a number above 0"));
        if (replayFile.isEmpty())
            return usage(QStringLiteral("--speed needs --replay"));
    }
    // In replay mode the ports come from the capture, so a --port would collide with them.
    if (!replayFile.isEmpty() && !kinds.isEmpty())
        return usage(QStringLiteral("--replay plays the capture's own ports; no --port with it"));
    QMap<int, sim::ReplayScript> scripts;
    if (!replayFile.isEmpty()) {
        const plat::Capture c = plat::readCaptureFile(replayFile);
        if (!c.error.isEmpty()) {
            const QString at = c.errorOffset >= 0 ? QStringLiteral(" at offset %1").arg(c.errorOffset) : QString();
            std::fprintf(stderr, "readersim: %s: %s%s\n", replayFile.toLocal8Bit().constData(),
                         c.error.toLocal8Bit().constData(), at.toLocal8Bit().constData());
            // A capture cut inside its last block (a killed program) still plays up to there.
            if (!c.cutShort)
                return 1;
        }
        QStringList skipped;
        scripts = sim::replayScripts(c, &skipped);
        for (const QString &name : skipped)
            std::fprintf(stderr, "readersim: %s: not a COM name, not played\n", name.toLocal8Bit().constData());
        if (scripts.isEmpty()) {
            std::fprintf(stderr, "readersim: %s: no port to play\n", replayFile.toLocal8Bit().constData());
            return 1;
        }
        // The replay ports enter kinds as Silent, so the loop below creates them like any port,
        // with the replay persona passed as the factory.
        for (auto it = scripts.cbegin(); it != scripts.cend(); ++it)
            kinds[it.key()] = sim::Kind::Silent;
    }
    if (kinds.isEmpty())
        return usage(QStringLiteral("no --port given"));
    // The replug delay counts from the unplug, so without an unplug it would never come due.
    if (replugAfter >= 0 && unplugAfter < 0)
        return usage(QStringLiteral("--replug-after needs --unplug-after"));
    // Checked after replay ports are added, so --addr can also name a COM taken from a capture.
    for (auto it = addrs.cbegin(); it != addrs.cend(); ++it)
        if (!kinds.contains(it.key()))
            return usage(QStringLiteral("--addr for COM%1, which has no --port").arg(it.key()));

    // Block the stop signals before the simulator's thread starts, so only signalfd sees them.
    sigset_t mask;
    // Threads started later inherit this mask, so no thread takes SIGTERM, SIGINT or SIGHUP; they
    // arrive as readable data on sfd instead. Ignoring SIGPIPE turns a write to a closed pipe into
    // an error return instead of an exit.
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int sfd = signalfd(-1, &mask, SFD_CLOEXEC);

    int rc = 0;
    {
        // The simulator lives in this block, so its destructor runs on the early return below as
        // well as on normal exit.
        sim::Simulator s(dir);
        if (log) {
            s.setWireTap([](int com, bool fromProgram, const QByteArray &bytes) {
                std::fprintf(stderr, "COM%d %s %s\n", com, fromProgram ? "<<" : ">>", printable(bytes).constData());
            });
        }
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
            sim::PortOptions o;
            o.kind = it.value();
            // A port without --addr answers bus address 1.
            o.busAddress = addrs.value(it.key(), 1);
            o.tagCount = tags;
            o.cyclesPerSecond = rate;
            o.flood = flood;
            o.stopsToIgnore = ignoreStops;
            o.signalDrift = signalDrift;
            o.tagChurnMs = tagChurn;
            o.pace = pace;
            o.checkLine = lineCheck;
            bool added;
            if (scripts.contains(it.key())) {
                const int com = it.key();
                // The factory takes its own copy of the script. Its callback prints each command
                // the capture holds no recording for.
                added = s.addPort(com, o, [script = scripts.value(com), speed](int com, const sim::PortOptions &) {
                    return sim::makeReplay(script, speed, [com](const QByteArray &command) {
                        std::fprintf(stderr, "readersim: COM%d: nothing recorded for \"%s\"\n", com,
                                     printable(command).constData());
                    });
                });
            } else {
                added = s.addPort(it.key(), o);
            }
            if (!added) {
                std::fprintf(stderr, "readersim: cannot create COM%d in %s\n", it.key(),
                             s.dir().toLocal8Bit().constData());
                return 1;
            }
            if (log)
                std::fprintf(stderr, "COM%d -> %s\n", it.key(), s.devicePath(it.key()).toLocal8Bit().constData());
        }
        // READY comes only after every port was added. The flush makes it reach a parent reading a
        // pipe at once, not when a buffer fills.
        std::printf("READY %s\n", s.dir().toLocal8Bit().constData());
        std::fflush(stdout);

        // The stdin entry is -1 when stdin isn't watched, and poll skips a negative descriptor.
        pollfd fds[2] = {{sfd, POLLIN, 0}, {untilEof ? STDIN_FILENO : -1, POLLIN, 0}};
        char buf[4096];
        // The unplug and replug times, in ms from READY; -1 when not (or no longer) due.
        QElapsedTimer since;
        since.start();
        // Seconds become ms from READY: 2.5 gives 2500.
        qint64 unplugAt = unplugAfter < 0 ? -1 : qint64(unplugAfter * 1000);
        qint64 replugAt = -1;
        // Applies act to each COM in ascending order and prints one line per port for which act
        // returned true, then flushes once.
        auto every = [&](const char *what, auto act) {
            for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
                if (act(it.key()))
                    std::printf("%s COM%d\n", what, it.key());
            std::fflush(stdout);
        };
        for (;;) {
            // At most one timer is live: the unplug first, then the replug it arms; -1 makes poll
            // wait with no timeout.
            const qint64 due = unplugAt >= 0 ? unplugAt : replugAt;
            if (due >= 0 && since.elapsed() >= due) {
                if (unplugAt >= 0) {
                    every("UNPLUGGED", [&](int com) { return s.unplug(com); });
                    unplugAt = -1;
                    if (replugAfter >= 0)
                        replugAt = since.elapsed() + qint64(replugAfter * 1000);
                } else {
                    every("REPLUGGED", [&](int com) { return s.replug(com); });
                    replugAt = -1;
                }
                // Checks the timers again before polling, since the replug may already be due.
                continue;
            }
            // The timeout is the time left until the due event, clamped at 0.
            const int pr = ::poll(fds, 2, due < 0 ? -1 : int(std::max<qint64>(0, due - since.elapsed())));
            // A timeout only means a timer is due; the next pass fires it.
            if (pr == 0)
                continue;
            if (pr < 0) {
                if (errno == EINTR)
                    continue;
                rc = 1;
                break;
            }
            // A pending stop signal ends the loop; the signal itself is never read.
            if (fds[0].revents & POLLIN)
                break;
            // POLLHUP and POLLERR are read too, so end of file or an error on stdin ends the loop;
            // what is read is discarded.
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
                if (r <= 0 && !(r < 0 && errno == EINTR))
                    break;
            }
        }
    } // the simulator closes its ports and removes the links here
    // rc is 1 only when poll failed with an error other than EINTR.
    return rc;
}
