#include "app/run_quarn.h"

#include "alerts/http_channels.h"
#include "alerts/keychain_secret_store.h"
#include "alerts/mail_channel.h"
#include "app/watch_owner.h"
#include "app/x11_activation.h"
#include "browser/page_service_client.h"
#include "core/alert_dispatcher.h"
#include "core/app_identity.h"
#include "core/error_boundary.h"
#include "core/failure_log.h"
#include "core/termination_signals.h"
#include "core/watches.h"
#include "gui/app_icon.h"
#include "gui/desktop_notifications.h"
#include "gui/desktop_services.h"
#include "gui/main_window.h"
#include "history/sql_price_history.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSessionManager>
#include <cstdio>
#include <memory>

namespace quarn {

namespace {

// The real desktop: one of each service.
struct DesktopServices {
    DesktopServices(const QIcon &icon, const QString &programPath) : tray(icon), notifier(icon), watches(programPath)
    {
        alerts.addChannel(&ntfy);
        alerts.addChannel(&mail);
        alerts.addChannel(&webhook);
    }

    // The page service the user's watches share: it loads this watch's
    // pages and shows its verification window.
    PageServiceClient browser;
    // The nearby dates' extra pages, queued after every watch's chosen date.
    PageServiceClient nearbyBrowser;
    XdgUrlOpener opener;
    QtMessageBoxes messages;
    SystemClock clock;
    QtTrayIcon tray;
    DBusNotifier notifier;
    SqlPriceHistory history;
    PageServiceVerifier verifier{browser};
    ProcessWatchStarter watches;
    NtfyChannel ntfy;
    MailChannel mail;
    WebhookChannel webhook;
    AlertDispatcher alerts{clock};
    KeychainSecretStore secrets;
    LoggedNotifier loggedNotifier{notifier};
    LoggedMessageBoxes loggedMessages{messages};
};

// A start that cannot go on says why where it was started: on the terminal,
// and in a box for a start from the menu.
void ReportStartProblem(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName().toLower()), qPrintable(text));
    QtMessageBoxes().show(text);
}

} // namespace

int RunQuarn(QApplication &app, const SiteConfig &config, const CommandLine &command)
{
    app.setApplicationName("Quarn");
    app.setApplicationDisplayName(QString());
    // The help window may outlive the main window; the process ends with the last one.
    app.setQuitOnLastWindowClosed(true);

    // The menu entry of an installed Quarn, so the desktop matches the window to it.
    app.setDesktopFileName(kAppId);
    const QIcon icon = AppIcon();
    app.setWindowIcon(icon);

    DesktopPaths paths = SystemDesktopPaths();
    paths.watchName = command.watchName;
    if (command.newWatch) {
        paths.watchName = CreateWatch(paths.programPath, paths.stateHome);
        if (paths.watchName.isEmpty()) {
            ReportStartProblem(QStringLiteral("无法新建监视：%1 中不能建立文件夹。")
                                   .arg(WatchesFolder(paths.programPath, paths.stateHome)));
            return 1;
        }
    }
    // One program per watch: a second start brings the running window forward.
    const QString stateFolder = StateFolder(paths.programPath, paths.stateHome, paths.watchName);
    // What goes wrong, and what the user is told, is kept in the watch's own folder.
    InstallFailureLog(FailureLogPath(stateFolder));
    auto owner = std::make_unique<WatchOwner>(stateFolder);
    switch (owner->claim()) {
    case WatchOwner::Claim::Owned:
    case WatchOwner::Claim::Unguarded:
        break;
    case WatchOwner::Claim::HandedOver:
        return 0;
    // A watch with no window has no window to bring forward, and one watch
    // is never run by two programs at once.
    case WatchOwner::Claim::RunsHeadless:
    case WatchOwner::Claim::Running:
        ReportStartProblem(QStringLiteral("此监视已在没有窗口的模式下运行（quarn --headless），不能再打开它的窗口：%1\n"
                                          "要用窗口监视它，请先结束那个程序（例如 systemctl --user stop "
                                          "quarn-headless@%2）。")
                               .arg(stateFolder, paths.watchName.isEmpty() ? QStringLiteral("1") : paths.watchName));
        return 1;
    case WatchOwner::Claim::Unreachable:
        ReportStartProblem(QStringLiteral("此监视已在运行，但没有回应：%1").arg(stateFolder) +
                           (owner->reachable().ok() ? QString() : QLatin1Char('\n') + owner->reachable().problem));
        return 1;
    }

    auto desktop = std::make_unique<DesktopServices>(icon, paths.programPath);
    Services services = ServicesOf(*desktop, paths);
    // Everything the watch tells the user is also kept in its log.
    services.notifier = &desktop->loggedNotifier;
    services.messages = &desktop->loggedMessages;
    QObject::connect(&desktop->history, &PriceHistory::statusChanged, &app, [](const Outcome &status) {
        if (!status.ok())
            qCWarning(lcQuarn, "价格记录：%s", qUtf8Printable(status.problem));
    });

    QPointer<MainWindow> window = new MainWindow(config, services);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(icon);
    desktop->messages.setParentWindow(window);
    QObject::connect(owner.get(), &WatchOwner::comeForwardRequested, window, [window] {
        window->comeForward();
        ActivateOnUserRequest(*window);
    });
    // The help window may keep the program running after the main window
    // has closed; the watch is let go with the main window all the same: its
    // page reader and verification window end, then the lock and the socket
    // go, so that a new start of the watch shows a window of its own.
    QObject releaser;
    const auto releaseWatch = [&desktop, &owner] {
        desktop.reset();
        owner.reset();
    };
    QObject::connect(window, &QObject::destroyed, &releaser, GuardedHandler("let the watch go", releaseWatch),
                     Qt::QueuedConnection);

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
    // A watch that later starts cannot reach says so while it can still be seen.
    if (!owner->reachable().ok()) {
        const QString text = QStringLiteral("此监视再次启动时无法显示这个窗口：") + owner->reachable().problem;
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName().toLower()), qPrintable(text));
        window->setStatusText(text);
    }
    const int code = app.exec();
    if (window) {
        window->shutDown();
        delete window.data();
    }
    releaseWatch();
    return code;
}

} // namespace quarn
