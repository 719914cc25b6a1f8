// The DSP board service tool.
#include "COM_PORT_SELECT.h"
#include "SERV.h"

#include <CommandLine.h>

#include <QApplication>

int main(int argc, char **argv)
{
    // Before the application object: --help and friends need no display.
    const int rc = plat::handleToolCommandLine(
        argc, argv, QStringLiteral("veldor"),
        QStringLiteral("The service tool of a reader's DSP board: sends commands on the COM port\n"
                       "named in SRV.dat (in the working folder), shows the answers and takes data\n"
                       "blocks. Without options it opens the service window; Qt's own options\n"
                       "(-platform, -style, ...) go to Qt."));
    if (rc >= 0)
        return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veldor"));
    QApplication::setApplicationVersion(plat::versionText());
    TForm1 form1;
    TForm2 form2;
    form1.Form2 = &form2;
    form1.show();
    return app.exec();
}
