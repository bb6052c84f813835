// Quarn: watches the fares of one route on the travel site.

#include "app/run_quarn.h"
#include "core/chromium_flags.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    quarn::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    return quarn::RunQuarn(app, quarn::SiteConfig::Production());
}
