// Quarn: watches the fares of one route on the travel site.

#include "app/run_quarn.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return quarn::RunQuarn(app, quarn::SiteConfig::Production());
}
