/*
 * Reads the tools' command line with QCommandLineParser before any window exists, answers the
 * printing options itself and hands what the window needs back through ToolOptions. The parser
 * holds the tool's own options and Qt's options as hidden entries, so a Qt option is accepted
 * instead of being rejected as unknown. displayAvailable and noDisplay let a caller decide, before
 * a GUI application is made, whether a window can be shown, and report kUnavailableExit when it
 * cannot.
 */
#include "CommandLine.h"

#include "PortReport.h"

#include <QCommandLineOption>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace plat {

namespace {

// Options QGuiApplication and QApplication take from the command line themselves.
const char *const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                       "style", "stylesheet", "display", "geometry", "title"};
// Qt's options that take no value, listed apart so the parser does not swallow the argument after
// them as a value.
const char *const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

// For tools with no options of their own: a fresh parser that is dropped on return.
int handleToolCommandLine(int argc, char **argv, const QString &program, const QString &description,
                          ToolOptions *options)
{
    QCommandLineParser parser;
    return handleToolCommandLine(parser, argc, argv, program, description, options);
}

int handleToolCommandLine(QCommandLineParser &parser, int argc, char **argv, const QString &program,
                          const QString &description, ToolOptions *options)
{
    // Qt's own options are single-dash words (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(description);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption portDir(
        QStringLiteral("port-dir"),
        QStringLiteral("COMn is the file DIR/COMn, a link to the device (/dev/ttyUSB0, a pseudo-terminal, ...). "
                       "The same as the environment variable COMPORT_DIR; this option wins over it."),
        QStringLiteral("DIR"));
    const QCommandLineOption ports(
        QStringLiteral("ports"),
        QStringLiteral("Print one row per COM name: device, /dev/serial/by-id name, USB description, maker, "
                       "serial number, and whether you may open it now. Then exit. Opens no port."));
    const QCommandLineOption capture(
        QStringLiteral("capture"),
        QStringLiteral("Record every byte written and read on every port, and the ports' events, from start to "
                       "end into FILE (pcapng, opened by Wireshark and tshark as it is)."),
        QStringLiteral("FILE"));
    const QCommandLineOption timestamps(
        QStringLiteral("timestamps"),
        QStringLiteral("Show beside every line of the lists when it arrived: none, time (of day, hh:mm:ss.zzz), "
                       "start (seconds since the program started) or delta (milliseconds since the line "
                       "before). For this run; the lists' \"Timestamps\" menu and Ctrl+Shift+T choose one "
                       "that is remembered."),
        QStringLiteral("MODE"));
    parser.addOptions({help, version, portDir, ports, capture, timestamps});
    // Each Qt value option is added hidden with a placeholder value name, so --help lists only the
    // tool's options while "-platform offscreen" still parses.
    for (const char *name : kQtValueOptions) {
        QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption o(QString::fromLatin1(name), QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }

    // Parse errors, such as an unknown option or a missing value, come first, so a bad line fails
    // before --help or --version is looked at.
    if (!parser.parse(argumentList(argc, argv)))
        return usageError(parser, program, parser.errorText());
    // Neither tool takes plain arguments: only the first stray word is named, e.g. "foo bar" gives
    // "unexpected argument 'foo'".
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, program,
                          QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    // --help wins over --version, and both win over every check below, so a run with --help and a
    // bad --port-dir still prints the help.
    if (parser.isSet(help))
        return printUsage(parser, program);
    if (parser.isSet(version))
        return printVersion(program);
    if (parser.isSet(portDir)) {
        const QString dir = parser.value(portDir);
        if (dir.isEmpty())
            return usageError(parser, program, QStringLiteral("--port-dir needs a folder"));
        // A mistyped folder would otherwise look like a machine without serial ports.
        if (!QFileInfo(dir).isDir())
            return usageError(parser, program, QStringLiteral("--port-dir: no folder '%1'").arg(dir));
        // Set in this process's environment, so code that reads COMPORT_DIR later sees this folder
        // in place of the inherited one.
        qputenv("COMPORT_DIR", dir.toLocal8Bit());
    }
    if (parser.isSet(capture) && parser.value(capture).isEmpty())
        return usageError(parser, program, QStringLiteral("--capture needs a file"));
    // Stays empty when --timestamps is absent; an unknown name stops the run and lists the valid
    // ones.
    std::optional<TimeMode> timeMode;
    if (parser.isSet(timestamps)) {
        timeMode = timeModeFromName(parser.value(timestamps));
        if (!timeMode)
            return usageError(parser, program,
                              QStringLiteral("--timestamps: '%1' is not one of none, time, start, delta")
                                  .arg(parser.value(timestamps)));
    }
    // Filled only after every check has passed; capture is an empty string when --capture was not
    // given.
    if (options) {
        options->capture = parser.value(capture);
        options->timestamps = timeMode;
    }
    // --ports comes after the other options are checked and stored, and prints to stdout without
    // any window.
    if (parser.isSet(ports)) {
        QTextStream out(stdout);
        printPortReport(out);
        return 0;
    }
    // -1 means carry on: the caller opens the window and reads its own options from parser.
    return -1;
}

bool displayAvailable(int argc, char **argv)
{
    // Any non-empty DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM counts, with no check that the
    // display can be reached.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(v))
            return true;
    // argv[0] is skipped; single- and double-dash spellings, alone or with "=value", count, as the
    // parser accepts both.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-platform" || a == "--platform" || a.startsWith("-platform=") || a.startsWith("--platform="))
            return true;
    }
    return false;
}

int noDisplay(const QString &program, const QString &headless)
{
    // Plain stdio, needing no application object; e.g. program "tool" and headless "--ports works"
    // give "tool: no display; --ports works".
    std::fprintf(stderr, "%s: no display; %s\n", program.toLocal8Bit().constData(), headless.toLocal8Bit().constData());
    return kUnavailableExit;
}

} // namespace plat
