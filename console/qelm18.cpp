// The reader test console.
#include "CaptureWriter.h"
#include "CommandLine.h"
#include "TerminationSignals.h"
#include "Unit_main_qelm18.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before the application object: --help and friends need no display.
    plat::ToolOptions options;
    const int rc = plat::handleToolCommandLine(
        argc, argv, QStringLiteral("qelm18"),
        QStringLiteral("The reader test console: finds an RFID reader on COM1 to COM20, sends its\n"
                       "commands and shows every byte on the line. Without options it opens the\n"
                       "console window; Qt's own options (-platform, -style, ...) go to Qt."),
        &options);
    if (rc >= 0)
        return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qelm18"));
    QApplication::setApplicationVersion(plat::versionText());
    // Before the window: its ports' last bytes and their "closed" are in the file when it ends.
    plat::CaptureScope captureScope;
    if (!options.capture.isEmpty()) {
        QString err;
        if (!plat::startCapture(options.capture, &err)) {
            fprintf(stderr, "%s: %s\n", "qelm18", qPrintable(err));
            return 1;
        }
    }
    TFormPLUV FormPLUV;
    FormPLUV.show();
    // SIGTERM and SIGINT end the program as closing its window does.
    plat::onTerminationSignal(&app, [] { QApplication::closeAllWindows(); });
    return QApplication::exec();
}
