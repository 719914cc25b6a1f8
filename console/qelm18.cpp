// The reader test console.
#include "CaptureWriter.h"
#include "CommandLine.h"
#include "Handler.h"
#include "HeadlessOptions.h"
#include "HeadlessRunner.h"
#include "StartupTrace.h"
#include "TerminationSignals.h"
#include "TimestampChoice.h"
#include "Unit_main_qelm18.h"

#include <QApplication>
#include <QCoreApplication>

namespace {

const char kNoDisplay[] = "--detect, --send, --antenna-test and --script run without one";

} // namespace

int main(int argc, char **argv)
{
    const long long mainStartNs = plat::startupClockNs();
    // "Since start" counts from here.
    plat::programStartUs();
    // Before any application object: --help, the runs without a window and the check for a
    // display need none of Qt Gui.
    QCommandLineParser parser;
    headless::addHeadlessOptions(parser);
    plat::ToolOptions options;
    const int rc = plat::handleToolCommandLine(
        parser, argc, argv, QStringLiteral("qelm18"),
        QStringLiteral("The reader test console: finds an RFID reader on COM1 to COM20, sends its\n"
                       "commands and shows every byte on the line. Without options it opens the\n"
                       "console window; Qt's own options (-platform, -style, ...) go to Qt.\n")
            + headless::headlessExamples(),
        &options);
    if (rc >= 0)
        return rc;
    if (headless::headlessRequested(parser)) {
        headless::HeadlessOptions run;
        QString error;
        if (!headless::readHeadlessOptions(parser, &run, &error))
            return plat::usageError(parser, QStringLiteral("qelm18"), error);
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("qelm18"));
        QCoreApplication::setApplicationVersion(plat::versionText());
        plat::CaptureScope captureScope;
        if (!plat::startCaptureOption(QStringLiteral("qelm18"), options.capture))
            return 1;
        return headless::runHeadless(run);
    }
    if (!plat::displayAvailable(argc, argv))
        return plat::noDisplay(QStringLiteral("qelm18"), QString::fromLatin1(kNoDisplay));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qelm18"));
    QApplication::setApplicationVersion(plat::versionText());
    // Before the window: its ports' last bytes and their "closed" are in the file when it ends.
    plat::CaptureScope captureScope;
    if (!plat::startCaptureOption(QStringLiteral("qelm18"), options.capture))
        return 1;
    plat::TimestampChoice::instance()->start(QStringLiteral("qelm18"), options.timestamps);
    TFormPLUV FormPLUV;
    plat::traceFirstFrame(&FormPLUV, "QELM18_STARTUP_TRACE", mainStartNs);
    FormPLUV.show();
    // SIGTERM and SIGINT end the program as closing its window does, without waiting on a box.
    plat::onTerminationSignal(&app, [] { plat::closeAllWindowsUnattended(); });
    return QApplication::exec();
}
