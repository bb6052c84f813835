#include "app/run_quarn.h"

#include "app/unix_signals.h"
#include "browser/reader_client.h"
#include "core/app_identity.h"
#include "gui/app_icon.h"
#include "gui/desktop_notifications.h"
#include "gui/desktop_services.h"
#include "gui/main_window.h"
#include "history/sql_price_history.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSessionManager>

namespace quarn {

namespace {

// The real desktop: one of each service.
struct DesktopServices {
    explicit DesktopServices(const QIcon &icon) : tray(icon), notifier(icon) {}

    ReaderProcessBrowser browser;
    XdgUrlOpener opener;
    QtMessageBoxes messages;
    SystemClock clock;
    QtTrayIcon tray;
    DBusNotifier notifier;
    SqlPriceHistory history;
    struct : PageVerifier {
        void open(const QString &, std::function<void()> closed) override { closed(); }
        bool isOpen() const override { return false; }
    } verifier;
};

} // namespace

int RunQuarn(QApplication &app, const SiteConfig &config)
{
    app.setApplicationName("Quarn");
    app.setApplicationDisplayName(QString());
    // The help window may outlive the main window; the process ends with the last one.
    app.setQuitOnLastWindowClosed(true);

    // The menu entry of an installed Quarn, so the desktop matches the window to it.
    app.setDesktopFileName(kAppId);
    const QIcon icon = AppIcon();
    app.setWindowIcon(icon);

    DesktopServices desktop(icon);
    const Services services = ServicesOf(desktop, SystemDesktopPaths());

    QPointer<MainWindow> window = new MainWindow(config, services);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(icon);
    desktop.messages.setParentWindow(window);

    // A logout or kill saves the state like a normal close.
    InstallTerminationSignals([window, &app] {
        if (window)
            window->shutDown();
        app.quit();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [window](QSessionManager &) {
        if (window)
            window->shutDown();
    });

    window->startUp();
    window->show();
    const int code = app.exec();
    if (window) {
        window->shutDown();
        delete window.data();
    }
    return code;
}

} // namespace quarn
