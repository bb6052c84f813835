#pragma once
// The watch: the start and stop commands and the timer-driven query cycle.
//
// After a start the poll timer reads the page every 10 s until a read finds a
// flight or six reads have been made; 35 s later the final-read timer reads
// it once more and blanks the browser; the minute timer then counts minutes
// and loads the search address again every interval, each load read once by
// the final-read timer. The trim timer gives memory back while a watch runs.
// A read continues in its callback; a stop or a start made while a read is in
// flight drops that read's continuation.

#include "core/addresses.h"
#include "core/partner_links.h"
#include "core/services.h"
#include "core/site_config.h"
#include "watch/link_commands.h"
#include "watch/query_turn.h"
#include "watch/remote_alerts.h"
#include "watch/session.h"
#include "watch/watch_health.h"
#include "watch/watch_state.h"

#include <QObject>
#include <functional>

class QTimer;

namespace quarn {

struct PageSnapshot;
class WatchView;

class WatchController : public QObject {
    Q_OBJECT
public:
    // timerScale multiplies every timer interval; the program runs at 1.
    WatchController(SiteConfig config, Services services, WatchView &view, double timerScale = 1.0,
                    QObject *parent = nullptr);
    ~WatchController() override;

    // Fills the lists, reads log.dat, mirrors the autostart entry into its
    // box and puts the saved route, prices and interval back. It starts no
    // watch: a restored route waits for the user's start command.
    void startUp();
    // Checks the route and date (refusing bad input with a message box),
    // loads the search address and starts polling.
    void startWatch();
    // Blanks the browser and stops every timer.
    void stopWatch();
    // Shows the search page in a visible browser on the reader's profile, so
    // that the user can pass the site's verification by hand. The watch
    // holds its loads meanwhile and queries at once when the window closes.
    void openVerificationPage();
    // Shut-down of the session (runs once), and the end of a query in
    // flight: its page reader goes with the main window.
    void shutDown();

    // Opens the booking page of the watched route, or of the route in the boxes.
    void book();
    void swapCities();
    // The address of a partner button, for the route it takes.
    void openPartner(PartnerTarget target);
    // The autostart box was checked or cleared.
    void setAutoStart(bool on);

    // What each timer does when it fires; tests of the cycle call them at
    // the moments the timers would.
    void onPollTick();
    void onFinalReadTick();
    void onMinuteTick();
    void onTrimTick();

    // Shows the price of the latest read, lowers the watch price and the
    // historical low where it is below them, and alerts; the reading goes
    // into the price history.
    void trackPrice(const QString &priceText);

    // The route whose history the window shows: the one a start prepared,
    // or before any start the one in the boxes.
    Route watchedRoute() const;

    const WatchState &state() const { return state_; }
    // Puts the watch into a state as earlier starts and runs left it. Tests
    // start some cases from one no typing can reach (names that are no
    // cities, an address prepared by an earlier start, a route saved by an
    // earlier run).
    void restoreState(const WatchState &state) { state_ = state; }
    const SiteConfig &config() const { return config_; }
    const WatchHealth &health() const { return health_; }
    RemoteAlerts &remoteAlerts() { return remoteAlerts_; }
    // What "发送测试提醒" sends: the watched route, with its prices as the window shows them.
    RemoteAlert testAlert() const;

signals:
    // A start passed its checks: a new route and date are watched.
    void watchStarted();

private:
    // Reads the page and its flights with the reader of the stored route
    // kind; then() runs after that unless a stop or start came in between.
    void readPage(std::function<void()> then);
    void readFlights(const PageSnapshot &page);
    // The query a load of the search address began ends with this outcome.
    void endQuery(QueryOutcome outcome);
    void showHealth();
    // What the watch's health says the user must hear, on the desktop.
    void notifyHealth(const WatchHealth::Notice &notice);
    // The browser's loads wait their turn: the query counts from when its
    // page begins, and a site's wait is shown and told.
    void onLoadTurn(const LoadTurn &turn);
    // Starts the query again once the verification window has closed.
    void resumeAfterVerification();
    // Every load of the hidden browser goes through here, so that the memory
    // trim knows whether a page is in use.
    void loadInBrowser(const QString &address);
    // The search address, in a browser kept silent.
    void loadSearchPage();
    // An alert of the reading taken at readAt: the window comes forward and the desktop shows it.
    void alertAtTheDesk(const QString &alert, const QDateTime &readAt);
    // Back from the notification area and on top, as an alert or a click on
    // a notification asks.
    void bringWindowForward();
    // The alert as a desktop notification, beside the status line. The
    // price's band, here and away from the desk, is judged against the
    // readings before readAt: never against the reading itself, whenever
    // the history has stored it.
    void notifyAlert(const QString &alert, const QDateTime &readAt);
    // The alert of a reading to the channels away from the desk, with the
    // prices as they stood before the alert changed them.
    void sendRemoteAlert(const QString &alert, qint32 price, std::optional<qint32> watchBefore,
                         std::optional<qint32> lowBefore, const QDateTime &readAt);
    void recordReading(const QDateTime &readAt, qint32 price, std::optional<qint32> watchPrice);

    SiteConfig config_;
    Services services_;
    WatchView &view_;
    WatchState state_;
    LinkCommands links_;
    Session session_;
    QTimer *minuteTimer_;    // "Timer1"
    QTimer *finalReadTimer_; // "Timer2"
    QTimer *trimTimer_;      // "Timer3"
    QTimer *pollTimer_;      // "Timer4"
    QueryTurn turn_;
    // Bumped by every stop, start and reload: continuations of older reads are dropped.
    quint64 readGeneration_ = 0;
    bool pageInBrowser_ = false;
    bool watching_ = false; // a start passed its checks and no stop came since
    // The query under way: begun by a load of the search address, ended by
    // a read that finds flights or by the final read.
    bool queryOpen_ = false;
    QueryOutcome queryOutcome_ = QueryOutcome::NotLoaded; // what its latest read found
    QString queryLoadError_;
    bool loadHeldForVerification_ = false;
    WatchHealth health_;
    RemoteAlerts remoteAlerts_;
    // How the latest read ended: only a read of flights sends alerts away from the desk.
    QueryOutcome readOutcome_ = QueryOutcome::NotLoaded;
};

} // namespace quarn
