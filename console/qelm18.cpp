// The reader test console.
#include "CommandLine.h"
#include "Unit_main_qelm18.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before the application object: --help and friends need no display.
    const int rc = plat::handleToolCommandLine(
        argc, argv, QStringLiteral("qelm18"),
        QStringLiteral("The reader test console: finds an RFID reader on COM1 to COM20, sends its\n"
                       "commands and shows every byte on the line. Without options it opens the\n"
                       "console window; Qt's own options (-platform, -style, ...) go to Qt."));
    if (rc >= 0)
        return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qelm18"));
    QApplication::setApplicationVersion(plat::versionText());
    TFormPLUV FormPLUV;
    FormPLUV.show();
    return QApplication::exec();
}
