// Quarn against the bundled demo site on loopback, with prices that drift
// between queries: a watch can be tried without the travel site.

#include "app/command_line.h"
#include "app/run_headless.h"
#include "app/run_quarn.h"
#include "demo_site/fixture_site.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    const quarn::CommandLine command = quarn::ParseCommandLine(quarn::ArgumentsOf(argc, argv));
    if (command.outcome != quarn::CommandLine::Outcome::Run)
        return quarn::ReportCommandLine(command);
    if (command.action != quarn::CommandLine::Action::Window) {
        QCoreApplication app(argc, argv);
        quarn::FixtureSite site;
        site.setDriftingPrices(true);
        site.setPricesByDate(true);
        if (command.action == quarn::CommandLine::Action::Headless && !site.listen())
            return 1;
        return quarn::RunWithoutWindow(app, site.config(), command);
    }
    QApplication app(argc, argv);
    quarn::FixtureSite site;
    site.setDriftingPrices(true);
    // Nearby dates show a real price calendar.
    site.setPricesByDate(true);
    if (!site.listen())
        return 1;
    return quarn::RunQuarn(app, site.config(), command);
}
