// The command line: the choice of a watch, help and version, Qt's own
// options let through, and every mistake a clear message with status 2.

#include "app/command_line.h"

#include <QTest>

using namespace quarn;

// Registering both enums as metatypes lets QTest::addColumn and QFETCH carry them through the data
// rows below.
Q_DECLARE_METATYPE(CommandLine::Outcome)
Q_DECLARE_METATYPE(CommandLine::Action)

class tst_CommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void action_data();
    void action();
};

void tst_CommandLine::parse_data()
{
    using Outcome = CommandLine::Outcome;
    // The parse test puts "/usr/bin/quarn" in front of these, so each row lists only what a user
    // types after the program name.
    QTest::addColumn<QStringList>("arguments"); // after the program
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("watch");
    QTest::addColumn<bool>("newWatch");
    // The parse test checks this with contains, so a fragment is enough. An empty string matches
    // any text, so such rows check nothing about the text.
    QTest::addColumn<QString>("said"); // part of the text

    // With no arguments the watch name stays empty, and an empty name means the first watch.
    QTest::newRow("nothing: the first watch") << QStringList{} << Outcome::Run << "" << false << "";
    QTest::newRow("a watch by number") << QStringList{"--watch", "2"} << Outcome::Run << "2" << false << "";
    QTest::newRow("a watch named in Chinese, with =")
        << QStringList{u"--watch=北京"_qs} << Outcome::Run << u"北京"_qs << false << "";
    // Naming watch 1 gives the same empty watch name as naming none, so both reach the same watch.
    QTest::newRow("watch 1 is the first") << QStringList{"--watch", "1"} << Outcome::Run << "" << false << "";
    QTest::newRow("new watch") << QStringList{"--new-watch"} << Outcome::Run << "" << true << "";
    // Qt's own options, with or without a value joined by '=', are let through without an error
    // and do not hide the --watch that follows them.
    QTest::newRow("Qt's options with one dash")
        << QStringList{"-platform", "offscreen", "-reverse", "-style=fusion", "--watch", "3"} << Outcome::Run << "3"
        << false << "";
    QTest::newRow("Qt's options with two dashes")
        << QStringList{"--platform", "xcb", "--display", ":1"} << Outcome::Run << "" << false << "";
    // Help is an outcome of its own, not Run. Its text shows the --watch option with its value
    // name.
    QTest::newRow("help") << QStringList{"--help"} << Outcome::Help << "" << false << "--watch <NAME>";
    // An unknown option beside -h turns the whole command into an error, so help is never printed
    // with a mistake in the same line.
    QTest::newRow("help with an unknown option")
        << QStringList{"-h", "--bogus"} << Outcome::Error << "" << false << "bogus";
    QTest::newRow("help leaves Qt's options out") << QStringList{"-h"} << Outcome::Help << "" << false << "--new-watch";
    QTest::newRow("version") << QStringList{"--version"} << Outcome::Version << "" << false << "quarn 1.0.0\n";

    // The full error wording: the program name, the option without its dashes in quotes, then a
    // pointer to --help.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << Outcome::Error << "" << false
                                    << "quarn: Unknown option 'bogus'.\nTry 'quarn --help'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << Outcome::Error << "" << false << "'x'";
    QTest::newRow("watch without a name") << QStringList{"--watch"} << Outcome::Error << "" << false << "watch";
    // A name that reaches into another folder is refused before any watch folder is made from it.
    QTest::newRow("watch name with a folder in it")
        << QStringList{"--watch", "../x"} << Outcome::Error << "" << false << "'../x' is no watch name";
    QTest::newRow("two watches") << QStringList{"--watch", "2", "--watch", "3"} << Outcome::Error << "" << false
                                 << "more than once";
    QTest::newRow("a watch and a new one")
        << QStringList{"--watch", "2", "--new-watch"} << Outcome::Error << "" << false << "exclude each other";
    QTest::newRow("stray argument") << QStringList{"log.dat"} << Outcome::Error << "" << false
                                    << "Unexpected argument 'log.dat'";
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Outcome, outcome);
    QFETCH(QString, watch);
    QFETCH(bool, newWatch);
    QFETCH(QString, said);

    // The program path goes first, as in argv, so ParseCommandLine sees the same list a real start
    // would give it.
    const CommandLine command = ParseCommandLine(QStringList{"/usr/bin/quarn"} + arguments);
    QCOMPARE(command.outcome, outcome);
    QCOMPARE(command.watchName, watch);
    QCOMPARE(command.newWatch, newWatch);
    QVERIFY2(command.text.contains(said), qPrintable(command.text));
    // Help must leave Qt's options out, so "platform" may not appear anywhere in its text.
    if (outcome == CommandLine::Outcome::Help)
        QVERIFY2(!command.text.contains("platform"), qPrintable(command.text));
    // Every error message ends with the same closing words from the --help pointer.
    if (outcome == CommandLine::Outcome::Error)
        QVERIFY(command.text.endsWith("for more information.\n"));
}

void tst_CommandLine::action_data()
{
    using Action = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments"); // after the program
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QStringList>("assignments");
    // An empty mistake means the row must parse cleanly and is then checked field by field.
    QTest::addColumn<QString>("mistake"); // part of the text; empty: none

    QTest::newRow("the window") << QStringList{} << Action::Window << "" << QStringList{} << "";
    QTest::newRow("no window, first watch")
        << QStringList{"--headless"} << Action::Headless << "" << QStringList{} << "";
    QTest::newRow("no window, watch 1 is the first")
        << QStringList{"--headless", "--watch", "1"} << Action::Headless << "" << QStringList{} << "";
    QTest::newRow("no window, a named watch")
        << QStringList{"--watch", u"家"_qs, "--headless"} << Action::Headless << u"家"_qs << QStringList{} << "";
    // KEY=VALUE arguments are collected in the order given, including non-Latin values, and the
    // watch named with --watch travels with them.
    QTest::newRow("set, values after it") << QStringList{"--watch", "2", "--set", u"from=北京"_qs, "interval=10"}
                                          << Action::Set << "2" << QStringList{u"from=北京"_qs, "interval=10"} << "";
    // Values may also come before --set; position does not matter, only that --set is present.
    QTest::newRow("set, values before it")
        << QStringList{"price=600", "--set"} << Action::Set << "" << QStringList{"price=600"} << "";
    QTest::newRow("list") << QStringList{"--list"} << Action::List << "" << QStringList{} << "";

    // In these error rows the action column holds Window only as a filler. The action test returns
    // before comparing action, watch or assignments.
    QTest::newRow("set with nothing to set")
        << QStringList{"--set"} << Action::Window << "" << QStringList{} << "--set needs at least one KEY=VALUE";
    QTest::newRow("a value without set") << QStringList{"--headless", "price=600"} << Action::Window << ""
                                         << QStringList{} << "Unexpected argument 'price=600'";
    QTest::newRow("no window and set") << QStringList{"--headless", "--set", "price=1"} << Action::Window << ""
                                       << QStringList{} << "exclude each other";
    QTest::newRow("no window and list") << QStringList{"--headless", "--list"} << Action::Window << "" << QStringList{}
                                        << "exclude each other";
    // A headless run cannot create a watch, so combining it with --new-watch is an error that
    // names that option.
    QTest::newRow("no window on a new watch")
        << QStringList{"--headless", "--new-watch"} << Action::Window << "" << QStringList{} << "--new-watch";
    QTest::newRow("list of one watch") << QStringList{"--list", "--watch", "2"} << Action::Window << "" << QStringList{}
                                       << "takes no --watch";
}

// What each action is given, and the combinations that make no sense
// refused before anything is read or written.
void tst_CommandLine::action()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, watch);
    QFETCH(QStringList, assignments);
    QFETCH(QString, mistake);

    const CommandLine command = ParseCommandLine(QStringList{"/usr/bin/quarn"} + arguments);
    // For a mistake only the outcome and the message are compared, then the row ends.
    if (!mistake.isEmpty()) {
        QCOMPARE(command.outcome, CommandLine::Outcome::Error);
        QVERIFY2(command.text.contains(mistake), qPrintable(command.text));
        return;
    }
    // A clean parse must be Run, and only then are the action, the watch and the assignments
    // compared.
    QCOMPARE(command.outcome, CommandLine::Outcome::Run);
    QCOMPARE(command.action, action);
    QCOMPARE(command.watchName, watch);
    QCOMPARE(command.assignments, assignments);
}

// The GUI-less main starts a core application only, so these parsing tests need no display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
