#pragma once
// Shared by every program's command line: the version, the usage text and the usage error.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace plat {

// "1.2.3", the version of this build.
QString versionText();

// Exit code for a bad command line.
constexpr int kUsageExit = 2;

// The parser's usage text with the program's own name (no application object is needed).
QString usageText(const QCommandLineParser &parser, const QString &program);
// Prints "program: message" and the usage on stderr; returns kUsageExit.
int usageError(const QCommandLineParser &parser, const QString &program, const QString &message);
// Prints the usage on stdout (--help) and returns 0.
int printUsage(const QCommandLineParser &parser, const QString &program);
// Prints "program 1.2.3" on stdout (--version) and returns 0.
int printVersion(const QString &program);
// The program's arguments, its own name first.
QStringList argumentList(int argc, char **argv);

} // namespace plat
