// Quarn: wires the main window to the real desktop and the travel site.

#include "core/frmMain.h"
#include "core/platform.h"
#include "core/site_config.h"
#include "core/webengine_browser.h"
#include "results/tray_icon.h"
#include "shell/app_shell.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    quarn::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    return quarn::RunQuarn(app, quarn::SiteConfig::Production());
}
