#pragma once
// The watch with no window, for a machine with no display (a home server,
// a small board): the same watch, wired to standard output and standard
// error instead of a window, and what sets a watch up and lists the
// watches from the command line. None of them needs a display or a
// session bus: they run on a QCoreApplication.

#include "app/command_line.h"
#include "core/site_config.h"

class QCoreApplication;

namespace quarn {

// The exit status of a start that the saved state refuses, or a --set that
// its checks refuse: the command-line tools' status for bad input.
inline constexpr int kRefusedStatus = 2;

// Runs the chosen watch from its saved state at once, a line per query on
// standard output, until SIGTERM or SIGINT saves and ends it (status 0).
// SIGHUP reads alerts.ini again. A state it cannot watch ends it at once
// with kRefusedStatus, the state untouched; a watch that another program
// runs, with 1.
int RunHeadless(QCoreApplication &app, const SiteConfig &config, const CommandLine &command);

// --set: writes the chosen watch's state, made when it is new.
int RunSetWatch(QCoreApplication &app, const CommandLine &command);

// --list: every watch with its route, date, watch price and last query.
int RunListWatches(QCoreApplication &app);

// The action the command line chose other than the window, on app.
int RunWithoutWindow(QCoreApplication &app, const SiteConfig &config, const CommandLine &command);
// The same on a QCoreApplication of its own.
int RunWithoutWindow(int argc, char **argv, const SiteConfig &config, const CommandLine &command);

} // namespace quarn
