#pragma once
// The command line: Qt's own options plus the choice of a watch, help and
// version. It is read before the window system is reached, so that --help,
// --version and a mistyped option answer without a display.

#include <QString>
#include <QStringList>

namespace quarn {

struct CommandLine {
    enum class Outcome { Run, Help, Version, Error };
    // What a run does: show the watch's window, run it with no window
    // (--headless), write its state (--set), or list the watches (--list).
    enum class Action { Window, Headless, Set, List };
    Outcome outcome = Outcome::Run;
    Action action = Action::Window;
    QString watchName;       // --watch NAME; empty for the first watch
    bool newWatch = false;   // --new-watch
    QStringList assignments; // --set: each KEY=VALUE as given
    QString text;            // the help or version text, or what is wrong
};

// arguments as main() receives them, the program first.
CommandLine ParseCommandLine(const QStringList &arguments);

// Help and version go to standard output, a mistake to standard error with
// a pointer to --help. The exit status: 0, or 2 for a mistake.
int ReportCommandLine(const CommandLine &command);

// argv decoded as the local 8-bit text, as Qt decodes it.
QStringList ArgumentsOf(int argc, char **argv);

} // namespace quarn
