// Quarn: watches the fares of one route on the travel site.

#include "app/command_line.h"
#include "app/run_headless.h"
#include "app/run_quarn.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    const quarn::CommandLine command = quarn::ParseCommandLine(quarn::ArgumentsOf(argc, argv));
    if (command.outcome != quarn::CommandLine::Outcome::Run)
        return quarn::ReportCommandLine(command);
    // Without a window, nothing may ask for a display or a session bus.
    if (command.action != quarn::CommandLine::Action::Window)
        return quarn::RunWithoutWindow(argc, argv, quarn::SiteConfig::production(), command);
    QApplication app(argc, argv);
    return quarn::RunQuarn(app, quarn::SiteConfig::production(), command);
}
