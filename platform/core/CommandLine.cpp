#include "CommandLine.h"

#include "PortReport.h"

#include <QCommandLineOption>
#include <QTextStream>

namespace plat {

namespace {

// Options QGuiApplication and QApplication take from the command line themselves.
const char *const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                       "style", "stylesheet", "display", "geometry", "title"};
const char *const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

int handleToolCommandLine(int argc, char **argv, const QString &program, const QString &description,
                          ToolOptions *options)
{
    QCommandLineParser parser;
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
    parser.addOptions({help, version, portDir, ports, capture});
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

    if (!parser.parse(argumentList(argc, argv)))
        return usageError(parser, program, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, program,
                          QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(help))
        return printUsage(parser, program);
    if (parser.isSet(version))
        return printVersion(program);
    if (parser.isSet(portDir)) {
        const QString dir = parser.value(portDir);
        if (dir.isEmpty())
            return usageError(parser, program, QStringLiteral("--port-dir needs a folder"));
        qputenv("COMPORT_DIR", dir.toLocal8Bit());
    }
    if (parser.isSet(capture) && parser.value(capture).isEmpty())
        return usageError(parser, program, QStringLiteral("--capture needs a file"));
    if (options) {
        options->capture = parser.value(capture);
    }
    if (parser.isSet(ports)) {
        QTextStream out(stdout);
        printPortReport(out);
        return 0;
    }
    return -1;
}

} // namespace plat
