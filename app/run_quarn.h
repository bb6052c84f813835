#pragma once
// The one place that wires Quarn to the real desktop: the Qt WebEngine
// browser, xdg-open, message boxes, the clock, the tray icon, desktop
// notifications, the price history and the desktop's folders. The program
// and the demo differ only in the site.

#include "core/site_config.h"

class QApplication;

namespace quarn {

// Shows the main window and runs until it closes, or a termination signal or
// the end of the desktop session asks Quarn to end; shut-down runs in every case.
int RunQuarn(QApplication &app, const SiteConfig &config);

} // namespace quarn
