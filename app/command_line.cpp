/*
 * Reads the program's arguments into a CommandLine before any application object exists. The
 * program's own options and Qt's platform options are registered on one QCommandLineParser, Qt's
 * hidden from the help, so that they parse instead of being rejected as unknown. ParseCommandLine
 * answers help and version first, then rejects forbidden combinations in a fixed order, then fills
 * in the watch name, action and assignments. ReportCommandLine prints what the outcome carries and
 * gives the exit status, and ArgumentsOf provides the QStringList that ParseCommandLine takes.
 */
#include "app/command_line.h"

#include "core/watches.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

namespace quarn {

namespace {

// What QGuiApplication, QApplication and the xcb platform take from the
// command line themselves: accepted here, kept out of the help.
const char *const kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "geometry", "qwindowtitle",
    "title",    "qwindowicon",        "icon",          "session", "display",         "name",     "visual",
    "style",    "stylesheet",         "qmljsdebugger"};
// These Qt options take no value, unlike the list above.
const char *const kQtFlags[] = {"reverse", "testability", "nograb", "dograb", "widgetcount", "qdevel", "qdebug"};

QString ProgramName(const QStringList &arguments)
{
    // Only the last path component is kept, so "/usr/bin/quarn-demo" gives "quarn-demo"; an empty
    // list or a path ending in a slash gives an empty name and falls back to "quarn".
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.constFirst()).fileName();
    return name.isEmpty() ? QStringLiteral("quarn") : name;
}

CommandLine Mistake(const QString &program, const QString &what)
{
    CommandLine command;
    command.outcome = CommandLine::Outcome::Error;
    // With program "quarn" and what "X." this gives two lines: "quarn: X." and a pointer to "quarn
    // --help".
    command.text = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, what);
    return command;
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    const QString program = ProgramName(arguments);
    QCommandLineParser parser;
    // Qt's own options have one dash: "-platform" is one option, never seven.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Watches the air fares of one route; each watch has a window and "
                                                    "a state of its own."));
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("Opens the watch NAME (letters, digits, '-' or '_'), made at its "
                                                  "first start; without it, the first watch."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption newWatch(QStringLiteral("new-watch"),
                                      QStringLiteral("Opens a new watch with a state of its own."));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Runs the watch from its saved state with no window and no "
                                                     "display: a line per query on standard output, errors on "
                                                     "standard error. SIGTERM or SIGINT saves and ends, SIGHUP "
                                                     "reads alerts.ini again."));
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("Writes the watch's state from KEY=VALUE arguments (from, to, date "
                                                "YYYY-MM-DD, price, interval in minutes) with the checks of the "
                                                "window's start; the watch is made when it is new."));
    const QCommandLineOption list(QStringLiteral("list"),
                                  QStringLiteral("Lists the watches: route, date, watch price and their last query."));
    // Help and version are plain options rather than addHelpOption and addVersionOption, so they
    // are reported through the outcome instead of being handled inside the parser.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version."));
    parser.addOptions({watch, newWatch, headless, set, list, help, version});
    parser.addPositionalArgument(QStringLiteral("KEY=VALUE"), QStringLiteral("With --set: a value of the watch."),
                                 QStringLiteral("[KEY=VALUE...]"));
    // Without these, "-platform xcb" would fail as an unknown option, or leave "xcb" behind as an
    // unexpected positional argument.
    for (const char *name : kQtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name), QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // parse rather than process, so the parser never prints or exits on its own and every mistake
    // goes through Mistake.
    if (!parser.parse(arguments))
        return Mistake(program, parser.errorText());
    CommandLine command;
    // Help and version win over every combination check below, so "--help --set" still shows the
    // help.
    if (parser.isSet(help)) {
        command.outcome = CommandLine::Outcome::Help;
        // The usage line has no program name while no application object exists; the placeholder
        // is replaced by the program's name.
        command.text = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
        return command;
    }
    if (parser.isSet(version)) {
        command.outcome = CommandLine::Outcome::Version;
        command.text = program + QStringLiteral(" " QUARN_VERSION "\n");
        return command;
    }
    // Counts the exclusive actions: "--headless --list" gives 2 and is refused.
    const int actions = int(parser.isSet(headless)) + int(parser.isSet(set)) + int(parser.isSet(list));
    if (actions > 1)
        return Mistake(program, QStringLiteral("--headless, --set and --list exclude each other."));
    // Positional arguments are only allowed with --set; the first stray one is named in the
    // message.
    if (!parser.positionalArguments().isEmpty() && !parser.isSet(set))
        return Mistake(program, QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    if (parser.isSet(set) && parser.positionalArguments().isEmpty())
        return Mistake(program, QStringLiteral("--set needs at least one KEY=VALUE."));
    if (parser.isSet(newWatch) && actions > 0)
        return Mistake(program, QStringLiteral("--new-watch opens a window; name the watch with --watch instead."));
    if (parser.isSet(list) && parser.isSet(watch))
        return Mistake(program, QStringLiteral("--list lists every watch and takes no --watch."));
    // isSet alone cannot catch a repeated --watch, so the count of its values is checked.
    if (parser.values(watch).size() > 1)
        return Mistake(program, QStringLiteral("--watch is given more than once."));
    if (parser.isSet(watch) && parser.isSet(newWatch))
        return Mistake(program, QStringLiteral("--watch and --new-watch exclude each other."));
    if (parser.isSet(watch)) {
        const QString name = parser.value(watch);
        if (!IsWatchName(name))
            return Mistake(program, QStringLiteral("'%1' is no watch name: up to 32 letters, digits, '-' or '_', "
                                                   "not starting with '-'.")
                                        .arg(name));
        command.watchName = CanonicalWatchName(name);
    }
    command.newWatch = parser.isSet(newWatch);
    // The earlier check allows at most one of these actions, so at most one assignment runs and
    // their order does not matter; with none, the action stays Window.
    if (parser.isSet(headless))
        command.action = CommandLine::Action::Headless;
    if (parser.isSet(set)) {
        command.action = CommandLine::Action::Set;
        command.assignments = parser.positionalArguments();
    }
    if (parser.isSet(list))
        command.action = CommandLine::Action::List;
    return command;
}

int ReportCommandLine(const CommandLine &command)
{
    switch (command.outcome) {
    // A normal run prints nothing and leaves the exit status to the caller's run.
    case CommandLine::Outcome::Run:
        return 0;
    case CommandLine::Outcome::Help:
    case CommandLine::Outcome::Version:
        std::fputs(command.text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    case CommandLine::Outcome::Error:
        std::fputs(command.text.toLocal8Bit().constData(), stderr);
        // Status 2 marks a usage mistake, apart from the 0 of help and version.
        return 2;
    }
    // Reached only by an Outcome value outside the four cases.
    return 2;
}

QStringList ArgumentsOf(int argc, char **argv)
{
    QStringList arguments;
    // Every entry is taken, argv[0] included, since ParseCommandLine reads the program name from
    // the first argument.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace quarn
