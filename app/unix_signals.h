#pragma once

#include <functional>

namespace quarn {

// Turns SIGTERM, SIGINT and SIGHUP into a call of onSignal on the event loop
// (self-pipe: the handler only writes one byte).
void InstallTerminationSignals(std::function<void()> onSignal);

} // namespace quarn
