#pragma once
// The watch: its commands (start, stop, booking, partners, swap, the
// verification page), wired to the parts that each do one job: the query
// cycle (timers, loads, reads, how each query ends), the price rules
// (watch_prices.h), the alerts (watch_alerts.h), the watch's health,
// start-up and shut-down (Session) and the link commands. It holds the
// watch's values (the route as the commands stored it, the route a start
// fixed, the prices) and reaches the window only through WatchView, which
// shows them.

#include "core/embedded_browser.h"
#include "core/partner_links.h"
#include "core/services.h"
#include "core/site_config.h"
#include "core/watch_settings.h"
#include "watch/link_commands.h"
#include "watch/nearby_dates.h"
#include "watch/remote_alerts.h"
#include "watch/session.h"
#include "watch/watch_alerts.h"
#include "watch/watch_health.h"
#include "watch/watch_state.h"

#include <QObject>

namespace quarn {

struct NearbyPageEnd;
struct PageSnapshot;
class NearbyPages;
class QueryCycle;
class WatchView;

namespace test {
class WatchInternals;
}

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
    // fixes the watched route, loads its search address and starts polling.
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
    // The user changed the watch price: the box's text is the watch price,
    // whatever it holds.
    void setWatchPrice(const QString &text);

    // "前后天数" was changed: the days either side of the chosen date that
    // the next queries read; kept in the watch's settings file.
    void setNearbyDays(int days);

    // The route whose history the window shows: the watched route, or before
    // any start the one in the boxes.
    Route watchedRoute() const;

    // Writes log.dat now, as shut-down does: a watch with no window keeps a
    // new low and a lowered watch price at once, so that a crash or a
    // power cut between them and the exit loses neither.
    void saveState();

    RemoteAlerts &remoteAlerts() { return remoteAlerts_; }
    // What "发送测试提醒" sends: the watched route, with its prices as the window shows them.
    RemoteAlert testAlert() const;

signals:
    // A start passed its checks: a new route and date are watched.
    void watchStarted();
    // A read found flights: the prices after it, and the alerts it raised,
    // once the window has shown them and the alerts have gone out.
    void pricesRead(const quarn::WatchPrices &prices, const QList<quarn::PriceAlert> &alerts);
    // A query ended, as the watch's health has taken it. A query that read
    // flights ends before its prices are read.
    void queryEnded(quarn::QueryOutcome outcome);

private:
    friend class test::WatchInternals;

    // Takes the flights off a page the cycle read, with the layout of the
    // route the commands stored.
    void readFlights(const PageSnapshot &page);
    // The price of the latest read that found flights: the prices follow it,
    // the reading goes into the price history, and its alerts are told.
    void trackPrice(const QString &priceText);
    void showPrices();
    // A query ended: kept in the history, shown by the watch's health, and
    // told once a failure lasts.
    void endQuery(QueryOutcome outcome, const QString &loadError);
    void showHealth();
    // What the watch's health says the user must hear, on the desktop.
    void tellHealth(const WatchHealth::Notice &notice);
    // The browser's loads wait their turn: a site's wait is shown and told.
    void onLoadTurn(const LoadTurn &turn);
    // Back from the notification area and on top, as an alert or a click on
    // a notification asks.
    void bringWindowForward();

    // The chosen date's query read its flights: the nearby dates' pages follow.
    void readNearbyDates();
    // A nearby date's page ended: kept in the history under its date, shown
    // in the calendar, and a cheaper date told.
    void endNearbyPage(const NearbyPageEnd &end);
    // The lowest price on a nearby date's page, in the watched route's layout.
    std::optional<QString> readNearbyPrice(const PageSnapshot &page) const;
    // The watched route on another date.
    Route routeOn(const QDate &date) const;
    void showPriceCalendar();
    // A nearby date cheaper than the chosen one is told once.
    void tellCheaperDate();

    SiteConfig config_;
    Services services_;
    WatchView &view_;
    WatchState state_;
    LinkCommands links_;
    Session session_;
    WatchHealth health_;
    RemoteAlerts remoteAlerts_;
    WatchAlerts alerts_;
    QueryCycle *cycle_;
    NearbyPages *nearby_;
    WatchSettingsFile settingsFile_;
    int nearbyDays_ = 0;
    DateReadings dates_; // what the watch knows of the chosen date and the nearby dates
    int queryCount_ = 0; // chosen date's queries that read flights since the start
    std::optional<CheaperDate> toldCheaper_;
};

} // namespace quarn
