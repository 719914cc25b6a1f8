#pragma once
// The kinds of device by name: what --port COMn=KIND accepts and what each one makes.
#include "Persona.h"

#include <QString>

namespace sim {

// Parses "vrx900", "vrx433", "saw", "wg", "k4000", "silent", "noisy", "dsp".
bool kindFromString(const QString &s, Kind *out);
// The device of a kind.
PersonaFactory personaFactory(Kind k);
// The kinds for the help: one line each, "Kinds: " before the first, names in a column.
QString kindsHelp();

} // namespace sim
