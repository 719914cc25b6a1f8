#pragma once
// Plays the device side of a capture (qelm18/veldor --capture) back: each written line of the
// program is paired with a recorded one of the same command text, and what the device sent
// after that one goes out again with its recorded gaps.
#include "Persona.h"

#include <CaptureReader.h>

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace sim {

struct ReplayStep {
    enum What { Bytes, Unplug, Replug };
    int64_t atUs = 0; // after the written line the step follows (or after the start)
    What what = Bytes;
    QByteArray bytes;
};

struct ReplayExchange {
    QByteArray command; // the command text as parseCommandLine gives it; empty: none
    QList<ReplayStep> steps;
};

// One COM name's recording: what came before its first written line, then each written line
// with what followed it up to the next.
struct ReplayScript {
    QList<ReplayStep> opening;
    QList<ReplayExchange> exchanges;
};

// The scripts of a capture by COM number (interfaces of the same name go together); names that
// are not COMn are left out and named in *skipped.
QMap<int, ReplayScript> replayScripts(const plat::Capture &capture, QStringList *skipped = nullptr);

// The device of one script. Gaps are divided by speed; a line that pairs with nothing gets no
// answer and is told to unmatched.
std::unique_ptr<Persona> makeReplay(ReplayScript script, double speed,
                                    std::function<void(const QByteArray &command)> unmatched);

} // namespace sim
