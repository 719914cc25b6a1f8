#pragma once
// SIGTERM and SIGINT end a tool as closing its window does: the handler runs in the event loop
// (through a self-pipe), never inside the signal.
#include <QObject>
#include <functional>

namespace plat {

// Installs the signal handlers; onSignal runs in context's thread once per signal.
void onTerminationSignal(QObject *context, std::function<void()> onSignal);

} // namespace plat
