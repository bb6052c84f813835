#pragma once
// The one place that wires Quarn to the real desktop: the Qt WebEngine
// browser, xdg-open, message boxes, the clock, the tray icon, desktop
// notifications, the price history, the channels away from the desk (ntfy,
// e-mail, webhook) with the desktop's secret service for the mail password,
// and the desktop's folders. The program and the demo differ only in the site.

#include "app/command_line.h"
#include "core/site_config.h"

class QApplication;

namespace quarn {

// Shows the main window of the watch the command line chose and runs until it
// closes, or a termination signal or the end of the desktop session asks
// Quarn to end; shut-down runs in every case. Where another program runs
// that watch already, its window comes forward and this one ends with 0.
int RunQuarn(QApplication &app, const SiteConfig &config, const CommandLine &command);

} // namespace quarn
