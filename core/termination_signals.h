#pragma once

#include <functional>

namespace quarn {

// Turns SIGTERM, SIGINT and SIGHUP into a call of onSignal on the event loop
// (self-pipe: the handler only writes one byte). Quarn saves its state on
// them; the verification window closes, so that its cookies are written.
// Where onHangUp is given, SIGHUP calls it instead and ends nothing: a
// service with no terminal reads its settings again on it, as daemons do.
void InstallTerminationSignals(std::function<void()> onSignal, std::function<void()> onHangUp = {});

} // namespace quarn
