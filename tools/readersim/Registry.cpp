/*
 * Keeps one table, kKinds, tying each device kind to its command-line name, help text and maker.
 * Parsing, factory lookup and help all walk it in order. The makers are only declared here.
 */
#include "Registry.h"

#include <QStringList>

namespace sim {

// Each device's own file defines its maker.
std::unique_ptr<Persona> makeReader(int com, const PortOptions &opt);
std::unique_ptr<Persona> makeVrx900(int com, const PortOptions &opt);
std::unique_ptr<Persona> makeDspBoard(int com, const PortOptions &opt);
std::unique_ptr<Persona> makeSilentPort(int com, const PortOptions &opt);
std::unique_ptr<Persona> makeNoisyPort(int com, const PortOptions &opt);

namespace {

struct Row {
    const char *name;
    Kind kind;
    std::unique_ptr<Persona> (*make)(int com, const PortOptions &opt);
    const char *help;
};
const Row kKinds[] = {
    {"vrx900", Kind::Vrx900, makeVrx900, "900 MHz EPC reader (VERSION answer \"VRX900-15\", inventory)"},
    {"vrx433", Kind::Vrx433, makeReader, "433 MHz reader (\"VRX433-16\")"},
    {"saw", Kind::Vrx433Saw, makeReader, "433 MHz SAW reader (\"VRX433-SAW\")"},
    {"wg", Kind::Wiegand, makeReader, "Wiegand controller (\"WG\")"},
    {"k4000", Kind::K4000, makeReader, "K4000 device (\"K4000\")"},
    {"silent", Kind::Silent, makeSilentPort, "opens, never answers"},
    {"noisy", Kind::Noisy, makeNoisyPort, "random bytes, control codes and broken frames, never a model word"},
    {"dsp", Kind::Dsp, makeDspBoard, "DSP board of the service tool (text answers, REC_ID answers, data blocks)"},
};

} // namespace

bool kindFromString(const QString &s, Kind *out)
{
    // Case and surrounding blanks are ignored, so " SAW " gives Kind::Vrx433Saw; out may be null
    // to test a name, and an unknown name leaves *out untouched.
    const QString k = s.trimmed().toLower();
    for (const Row &r : kKinds) {
        if (k == QLatin1String(r.name)) {
            if (out)
                *out = r.kind;
            return true;
        }
    }
    return false;
}

PersonaFactory personaFactory(Kind k)
{
    for (const Row &r : kKinds)
        if (r.kind == k)
            return r.make;
    // Reached only for a Kind value with no row.
    return makeSilentPort;
}

QString kindsHelp()
{
    QStringList lines;
    for (const Row &r : kKinds)
        lines << QString::fromLatin1(r.name).leftJustified(8) + QString::fromLatin1(r.help);
    return QStringLiteral("Kinds: ") + lines.join(QStringLiteral("\n       "));
}

} // namespace sim
