// The DSP board service tool.
#include "COM_PORT_SELECT.h"
#include "SERV.h"

#include <CaptureWriter.h>
#include <CommandLine.h>
#include <TerminationSignals.h>

#include <QApplication>

int main(int argc, char **argv)
{
    // Before the application object: --help and friends need no display.
    plat::ToolOptions options;
    const int rc = plat::handleToolCommandLine(
        argc, argv, QStringLiteral("veldor"),
        QStringLiteral("The service tool of a reader's DSP board: sends commands on the COM port\n"
                       "named in SRV.dat (in the working folder), shows the answers and takes data\n"
                       "blocks. Without options it opens the service window; Qt's own options\n"
                       "(-platform, -style, ...) go to Qt."),
        &options);
    if (rc >= 0)
        return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veldor"));
    QApplication::setApplicationVersion(plat::versionText());
    // Before the window: its ports' last bytes and their "closed" are in the file when it ends.
    plat::CaptureScope captureScope;
    if (!options.capture.isEmpty()) {
        QString err;
        if (!plat::startCapture(options.capture, &err)) {
            fprintf(stderr, "%s: %s\n", "veldor", qPrintable(err));
            return 1;
        }
    }
    TForm1 form1;
    TForm2 form2;
    form1.Form2 = &form2;
    form1.show();
    // SIGTERM and SIGINT end the program as closing its window does.
    plat::onTerminationSignal(&app, [] { QApplication::closeAllWindows(); });
    return app.exec();
}
