#include "BlockProgress.h"

namespace srv {

QString BlockProgressText(qint64 done, qint64 total)
{
    if (total <= 0)
        return {};
    const qint64 percent = done * 100 / total;
    // Rounded up: "0 s left" only once the last word is in.
    const qint64 secondsLeft = ((total - done) * 2 + kLineBytesPerSecond - 1) / kLineBytesPerSecond;
    return QStringLiteral("Data block: %1 of %2 words, %3 %, %4 s left").arg(done).arg(total).arg(percent).arg(secondsLeft);
}

} // namespace srv
