#pragma once
// Process-level wiring shared by the program and the demo: the platform
// adapters, the window, start-up, and the shut-down that also runs on SIGTERM,
// SIGINT, SIGHUP and the session manager's end-of-session request.

#include "core/site_config.h"

#include <functional>

class QApplication;

namespace quarn {

class frmMain;

int RunQuarn(QApplication &app, const SiteConfig &config);

// Turns SIGTERM, SIGINT and SIGHUP into a call of onSignal on the event loop
// (self-pipe: the handler only writes one byte).
void InstallTerminationSignals(std::function<void()> onSignal);

} // namespace quarn
