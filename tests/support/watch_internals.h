#pragma once
// What tests reach inside the watch, as its friend (the product keeps all of
// it private): the steps the timers take, called at the moments the timers
// would; the price tracking of one reading; the watch's state, read, or put
// as earlier starts and runs left it (some cases start from one no typing
// can reach: names that are no cities, an address prepared by an earlier
// start, a route saved by an earlier run); and the watch behind a window.

#include "gui/main_window.h"
#include "watch/channel_secrets.h"
#include "watch/nearby_pages.h"
#include "watch/query_cycle.h"
#include "watch/remote_alerts.h"
#include "watch/watch_controller.h"

namespace quarn::test {

// The query cycle's counters, as a test reads them.
struct CycleCounters {
    QString searchAddress; // what a reload loads
    int interval = 0;
    int minuteCount = 0;
    qint16 pollCount = 0;
    bool flightFound = false;
};

class WatchInternals {
public:
    static WatchController &controller(MainWindow &window) { return *window.controller_; }

    static void pollTick(WatchController &watch) { watch.cycle_->onPollTick(); }
    static void finalReadTick(WatchController &watch) { watch.cycle_->onFinalReadTick(); }
    static void minuteTick(WatchController &watch) { watch.cycle_->onMinuteTick(); }
    static void trimTick(WatchController &watch) { watch.cycle_->onTrimTick(); }
    // The read timer of the nearby dates' pages.
    static void nearbyTick(WatchController &watch) { watch.nearby_->onReadTick(); }
    static bool nearbyBusy(const WatchController &watch) { return watch.nearby_->busy(); }

    static void trackPrice(WatchController &watch, const QString &priceText) { watch.trackPrice(priceText); }

    static const WatchState &state(const WatchController &watch) { return watch.state_; }
    // The state as given, its prices shown as start-up shows restored ones.
    static void restoreState(WatchController &watch, const WatchState &state)
    {
        watch.state_ = state;
        watch.showPrices();
    }
    static void setPrices(WatchController &watch, const WatchPrices &prices)
    {
        watch.state_.prices = prices;
        watch.showPrices();
    }
    static CycleCounters cycle(const WatchController &watch)
    {
        const QueryCycle &cycle = *watch.cycle_;
        return {cycle.searchAddress_, cycle.interval_, cycle.minuteCount_, cycle.pollCount_, cycle.flightFound_};
    }
    static const SiteConfig &config(const WatchController &watch) { return watch.config_; }

    // The key the watch keeps a channel's secret under in the store.
    static QString secretKey(WatchController &watch, const QString &channelKey)
    {
        return watch.remoteAlerts().secrets().key(channelKey);
    }
    // The time of the last query that found flights; invalid before one did.
    static QDateTime lastFlightsAt(const WatchHealth &health) { return health.lastFlightsAt_; }
    // Reads alerts.ini afresh into the channels, as the watch does when it starts.
    static void reloadAlerts(WatchController &watch) { watch.remoteAlerts().reload(); }
};

} // namespace quarn::test
