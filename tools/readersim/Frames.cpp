/*
 * Builds the answer frames and splits command texts into words for the simulated devices to echo.
 */
#include "Frames.h"

namespace sim {

QByteArray frame(const QByteArray &number, const QByteArray &body) { return ':' + number + ' ' + body + ';'; }

QList<QByteArray> words(const QByteArray &text)
{
    QList<QByteArray> out;
    for (const QByteArray &w : text.split(' ')) {
        // Leading, trailing or repeated spaces give empty pieces, which are dropped.
        if (w.isEmpty())
            continue;
        QByteArray clean = w.left(64);
        for (char &c : clean) {
            if (static_cast<unsigned char>(c) < 0x20 || c == ';')
                c = '?';
        }
        out << clean;
    }
    return out;
}

} // namespace sim
