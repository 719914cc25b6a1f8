/*
 * Answers command lines as a plain bus reader. Lines for another bus address get nothing. VERSION
 * gets the model word and firmware from kModels, unless versionAnswer replaces the whole reply.
 * Any other command goes first to the virtual command() hook, and otherwise gets "<command> OK",
 * or "ERROR" when the text has no first word.
 */
#include "Reader.h"

#include "Frames.h"

namespace sim {

namespace {

struct Model {
    Kind kind;
    const char *word;
    const char *firmware;
};
const Model kModels[] = {
    {Kind::Vrx900, "VRX900-15", "V2.1"}, {Kind::Vrx433, "VRX433-16", "V3.0"}, {Kind::Vrx433Saw, "VRX433-SAW", "V1.4"},
    {Kind::Wiegand, "WG", "V1.2"},       {Kind::K4000, "K4000", "V1.0"},
};

// Silent, Noisy and Dsp have no row, so they get nullptr.
const Model *modelOf(Kind k)
{
    for (const Model &m : kModels)
        if (m.kind == k)
            return &m;
    return nullptr;
}

} // namespace

QString modelWord(Kind k)
{
    const Model *m = modelOf(k);
    return m ? QString::fromLatin1(m->word) : QString();
}

Reader::Reader(const PortOptions &opt) : opt_(opt) {}

void Reader::answer(DevicePort &port, const QByteArray &number, const QByteArray &body, int tag)
{
    port.send(frame(number, body) + "\r\n", true, tag);
}

void Reader::line(DevicePort &port, const WireLine &l, Clock::time_point now)
{
    const CommandLine &c = l.command;
    if (c.address != opt_.busAddress)
        return;
    const QList<QByteArray> w = words(c.text);
    const QByteArray cmd = w.isEmpty() ? QByteArray() : w.first();
    if (cmd == "VERSION") {
        const Model *m = modelOf(opt_.kind);
        // The override goes out as given, unframed and without CR LF; a kind with no row and no
        // override answers VERSION with nothing.
        if (!opt_.versionAnswer.isEmpty())
            port.send(opt_.versionAnswer.toLatin1());
        else if (m)
            answer(port, c.number, QByteArray("VERSION ") + m->word + ' ' + m->firmware);
        return;
    }
    if (command(port, c, cmd, now))
        return;
    answer(port, c.number, cmd.isEmpty() ? QByteArray("ERROR") : cmd + " OK");
}

bool Reader::command(DevicePort &, const CommandLine &, const QByteArray &, Clock::time_point) { return false; }

std::unique_ptr<Persona> makeReader(int, const PortOptions &opt) { return std::make_unique<Reader>(opt); }

} // namespace sim
