/*
 * Builds the command-line replies every program shares: the help text from a QCommandLineParser
 * with the program's name put in, usage errors on stderr, and help and version on stdout. Each of
 * these returns the exit code the caller passes on.
 */
#include "Usage.h"

#include <cstdio>

#ifndef PROJECT_VERSION_TEXT
// A build that is not given a version reports this text.
#define PROJECT_VERSION_TEXT "0.0.0"
#endif

namespace plat {

QString versionText()
{
    return QStringLiteral(PROJECT_VERSION_TEXT);
}

QString usageText(const QCommandLineParser &parser, const QString &program)
{
    QString text = parser.helpText();
    // Without an application object the parser cannot know the name.
    text.replace(QLatin1String("<executable_name>"), program);
    return text;
}

int usageError(const QCommandLineParser &parser, const QString &program, const QString &message)
{
    std::fprintf(stderr, "%s: %s\n\n%s", program.toLocal8Bit().constData(), message.toLocal8Bit().constData(),
                 usageText(parser, program).toLocal8Bit().constData());
    return kUsageExit;
}

int printUsage(const QCommandLineParser &parser, const QString &program)
{
    std::fputs(usageText(parser, program).toLocal8Bit().constData(), stdout);
    return 0;
}

int printVersion(const QString &program)
{
    std::printf("%s %s\n", program.toLocal8Bit().constData(), versionText().toLocal8Bit().constData());
    return 0;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace plat
