// A port whose device opens and never answers: a COM port with nothing on it.
#include "Persona.h"

namespace sim {

std::unique_ptr<Persona> makeSilentPort(int, const PortOptions &) { return std::make_unique<Persona>(); }

} // namespace sim
