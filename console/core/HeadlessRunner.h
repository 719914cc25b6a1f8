#pragma once
// A run of the console without a window: the detection walk (or the ports named), each
// port's steps side by side, the report files, the exit status. Qt Core only.
#include "HeadlessOptions.h"

#include <QString>

namespace headless {

// Exit status of a run: 0 passed, 1 a check failed, 65 a script error, 69 a port that cannot
// be opened (the most severe of the ports'). Needs an application object (QCoreApplication).
int runHeadless(const HeadlessOptions &options, const QString &program = QStringLiteral("qelm18"));

// The port's status as exit statuses rank: 69 over 65 over any other failure over 0.
int worstExit(int a, int b);

} // namespace headless
