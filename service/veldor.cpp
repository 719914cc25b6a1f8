// The DSP board service tool.
#include "COM_PORT_SELECT.h"
#include "SERV.h"
#include "ServiceHeadless.h"

#include <CaptureWriter.h>
#include <CommandLine.h>
#include <Handler.h>
#include <TerminationSignals.h>
#include <TimestampChoice.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char **argv)
{
    // "Since start" counts from here.
    plat::programStartUs();
    // Before the application object: --help, the run without a window and the check for a
    // display need none of Qt Gui.
    QCommandLineParser parser;
    srv::addServiceRunOptions(parser);
    const QCommandLineOption configHome(
        QStringLiteral("config-home"),
        QStringLiteral("Keep SRV.dat in ~/.config/veldor/ (created when missing) instead of the working folder; "
                       "the desktop entry starts the tool so."));
    parser.addOption(configHome);
    plat::ToolOptions options;
    const int rc = plat::handleToolCommandLine(
        parser, argc, argv, QStringLiteral("veldor"),
        QStringLiteral("The service tool of a reader's DSP board: sends commands on the COM port\n"
                       "named in SRV.dat (in the working folder), shows the answers and takes data\n"
                       "blocks. Without options it opens the service window; Qt's own options\n"
                       "(-platform, -style, ...) go to Qt.\n")
            + srv::serviceRunExamples(),
        &options);
    if (rc >= 0)
        return rc;
    if (srv::serviceRunRequested(parser)) {
        srv::ServiceRunOptions run;
        QString error;
        if (!srv::readServiceRunOptions(parser, &run, &error))
            return plat::usageError(parser, QStringLiteral("veldor"), error);
        QCoreApplication app(argc, argv);
        plat::CaptureScope captureScope;
        if (!plat::startCaptureOption(QStringLiteral("veldor"), options.capture))
            return 1;
        return srv::runServiceHeadless(run);
    }
    if (!plat::displayAvailable(argc, argv))
        return plat::noDisplay(QStringLiteral("veldor"), QStringLiteral("--port with --send runs without one"));
    QString folder;
    if (parser.isSet(configHome)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/veldor");
        QDir().mkpath(folder);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veldor"));
    QApplication::setApplicationVersion(plat::versionText());
    // Before the window: its ports' last bytes and their "closed" are in the file when it ends.
    plat::CaptureScope captureScope;
    if (!plat::startCaptureOption(QStringLiteral("veldor"), options.capture))
        return 1;
    plat::TimestampChoice::instance()->start(QStringLiteral("veldor"), options.timestamps);
    TForm1 form1(nullptr, nullptr, folder);
    TForm2 form2(nullptr, folder);
    form1.Form2 = &form2;
    form1.show();
    // SIGTERM and SIGINT end the program as closing its window does, without waiting on a box.
    plat::onTerminationSignal(&app, [] { plat::closeAllWindowsUnattended(); });
    return app.exec();
}
