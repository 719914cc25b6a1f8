#pragma once
// The command line of the two tools, read before any window exists so that printing options
// work without a display.
#include "TimeMargin.h"
#include "Usage.h"

#include <QString>

#include <optional>

namespace plat {

// What the command line asks of the window's run.
struct ToolOptions {
    QString capture;    // --capture FILE: record every port to FILE (pcapng)
    std::optional<TimeMode> timestamps; // --timestamps none|time|start|delta, for this run
};

// qelm18 and veldor: --help, --version and --ports print and give 0; a bad command line gives
// kUsageExit with the usage on stderr. Otherwise --port-dir is put in place of COMPORT_DIR and
// the result is -1: go on and open the window. Qt's own options (-platform, -style, ...) are
// accepted and left in argv for the application object.
int handleToolCommandLine(int argc, char **argv, const QString &program, const QString &description,
                          ToolOptions *options = nullptr);
// The same with the program's own options added to parser beforehand; after -1 the caller
// reads them from parser.
int handleToolCommandLine(QCommandLineParser &parser, int argc, char **argv, const QString &program,
                          const QString &description, ToolOptions *options = nullptr);

// Exit code of a service that is not there (sysexits EX_UNAVAILABLE): no display, a port that
// cannot be opened.
constexpr int kUnavailableExit = 69;
// True when a window can be shown: an X11 or Wayland display, or a platform named by
// QT_QPA_PLATFORM or by -platform on the command line.
bool displayAvailable(int argc, char **argv);
// "program: no display; <what runs without one>" on stderr; returns kUnavailableExit.
int noDisplay(const QString &program, const QString &headless);

} // namespace plat
