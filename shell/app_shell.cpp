#include "shell/app_shell.h"

#include "core/frmMain.h"
#include "core/platform.h"
#include "core/webengine_browser.h"
#include "results/tray_icon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QSessionManager>
#include <QStyle>

namespace quarn {

int RunQuarn(QApplication &app, const SiteConfig &config)
{
    app.setApplicationName("Quarn");
    app.setApplicationDisplayName(QString());
    // The help window may outlive the main window; the process ends with the last one.
    app.setQuitOnLastWindowClosed(true);

    const QIcon icon = app.style()->standardIcon(QStyle::SP_ComputerIcon);
    app.setWindowIcon(icon);

    WebEngineBrowser browser;
    XdgUrlOpener opener;
    QtMessageBoxes messages;
    SystemClock clock;
    QtTrayIcon tray(icon);

    Platform platform;
    platform.browser = &browser;
    platform.opener = &opener;
    platform.messages = &messages;
    platform.clock = &clock;
    platform.tray = &tray;
    platform.paths = SystemDesktopPaths();

    QPointer<frmMain> window = new frmMain(config, platform);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(icon);

    // A logout or kill saves the state like a normal close.
    auto shutDown = [window, &app] {
        if (window)
            window->ShutDownOnce();
        app.quit();
    };
    InstallTerminationSignals(shutDown);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [window](QSessionManager &) {
        if (window)
            window->ShutDownOnce();
    });

    Guarded([&window] { window->Form_Load(); });
    window->show();
    const int code = app.exec();
    if (window) {
        window->ShutDownOnce();
        delete window.data();
    }
    return code;
}

} // namespace quarn
