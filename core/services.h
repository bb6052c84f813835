#pragma once
// Small interfaces in front of the desktop services, so that the rules never
// touch the real desktop: the program hands in Qt adapters, tests hand in
// doubles that record what they were asked.

#include <QDateTime>
#include <QString>
#include <functional>

namespace quarn {

class AlertDispatcher;
class EmbeddedBrowser;
class PriceHistory;
class SecretStore;

// Opens an address in the user's default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QString &address) = 0;
};

// Modal message box, OK only, captioned with the application title.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(const QString &text) = 0;
    // A question with Yes and No, No the default; true for Yes.
    virtual bool confirm(const QString &text) = 0;
};

// The other watches of this program, each started as a process of its own,
// so that a crash of one never takes another down.
class WatchStarter {
public:
    virtual ~WatchStarter() = default;
    // Starts the program on the named watch (empty: the first); where the
    // watch runs already, its window comes forward instead.
    virtual void open(const QString &watchName) = 0;
    // Starts the program on a new watch with a state of its own.
    virtual void openNew() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// The notification-area icon.
class TrayIcon {
public:
    enum class Click { Left, Double, Right, Middle };
    virtual ~TrayIcon() = default;
    virtual bool isAvailable() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setClickHandler(std::function<void(Click)> handler) = 0;
    // A balloon from the icon for msecs, where the desktop draws one. A
    // hidden icon shows none.
    virtual void showMessage(const QString &title, const QString &text, int msecs) = 0;
};

// Desktop notifications. notify returns at once; activating a notification
// calls the handler. A notification that no service takes goes to the
// fallback (the tray's balloon), and is dropped where there is none.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString &summary, const QString &body) = 0;
    // As notify, with a button of its own on the notification; pressing it
    // runs action. Where no notification service answers, the fallback
    // shows the text, and the window offers the same command.
    virtual void notifyWithAction(const QString &summary, const QString &body, const QString &actionText,
                                  std::function<void()> action) = 0;
    virtual void setActivationHandler(std::function<void()> handler) = 0;
    virtual void setFallback(std::function<void(const QString &summary, const QString &body)> fallback) = 0;
};

// A visible browser window on the page reader's own profile, in which the
// user passes a site's verification by hand; what they earn there (cookies)
// serves the next queries. open returns at once; closed runs when the window
// has gone: with an empty problem when the user closed it, or with why, in
// words for the user, when it could not be shown or ended by itself
// (crashed, failed).
class PageVerifier {
public:
    virtual ~PageVerifier() = default;
    virtual void open(const QString &address, std::function<void(const QString &problem)> closed) = 0;
    virtual bool isOpen() const = 0;
};

// Where the program lives and where the desktop keeps its files.
struct DesktopPaths {
    QString programPath; // real path of the running executable
    QString configHome;  // $XDG_CONFIG_HOME
    QString desktopDir;  // the user's desktop folder; empty when there is none
    QString stateHome;   // $XDG_STATE_HOME (by default ~/.local/state)
    QString watchName;   // the watch this program runs; empty for the first
};

// Everything the watch and its window need from outside the process.
struct Services {
    EmbeddedBrowser *browser = nullptr;
    UrlOpener *opener = nullptr;
    MessageBoxes *messages = nullptr;
    Clock *clock = nullptr;
    TrayIcon *tray = nullptr;          // may be null: no notification area at all
    Notifier *notifier = nullptr;      // may be null: alerts stay in the window
    PriceHistory *history = nullptr;   // may be null: no price history is kept
    PageVerifier *verifier = nullptr;  // may be null: no page can be shown
    WatchStarter *watches = nullptr;   // may be null: no other watch is offered
    AlertDispatcher *alerts = nullptr; // may be null: alerts stay on the desktop
    SecretStore *secrets = nullptr;    // may be null: a channel that logs in (e-mail) stays off
    DesktopPaths paths;
    // A browser of its own for the nearby dates' extra pages, so that the
    // chosen date's page is never touched by them; may be null: no nearby
    // date is read.
    EmbeddedBrowser *nearbyBrowser = nullptr;
};

// The services of a holder that keeps one of each as members named after
// them (browser, opener, messages, clock, tray, notifier, history,
// verifier, watches, alerts, secrets, and where it has one nearbyBrowser):
// the one place where services are wired, for the program and for the tests
// alike.
template <typename Holder> Services ServicesOf(Holder &holder, DesktopPaths paths)
{
    Services services{&holder.browser, &holder.opener,   &holder.messages, &holder.clock,
                      &holder.tray,    &holder.notifier, &holder.history,  &holder.verifier,
                      &holder.watches, &holder.alerts,   &holder.secrets,  std::move(paths)};
    if constexpr (requires { holder.nearbyBrowser; })
        services.nearbyBrowser = &holder.nearbyBrowser;
    return services;
}

} // namespace quarn
