#pragma once
// The command line of the two tools, read before any window exists so that printing options
// work without a display.
#include "Usage.h"

#include <QString>

namespace plat {

// What the command line asks of the window's run.
struct ToolOptions {
    QString capture;    // --capture FILE: record every port to FILE (pcapng)
};

// qelm18 and veldor: --help, --version and --ports print and give 0; a bad command line gives
// kUsageExit with the usage on stderr. Otherwise --port-dir is put in place of COMPORT_DIR and
// the result is -1: go on and open the window. Qt's own options (-platform, -style, ...) are
// accepted and left in argv for the application object.
int handleToolCommandLine(int argc, char **argv, const QString &program, const QString &description,
                          ToolOptions *options = nullptr);

} // namespace plat
