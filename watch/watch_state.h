#pragma once
// What the watch's commands share: the route as the commands last stored
// it, the route a start fixed, the prices, and what start-up read from the
// state file.

#include "core/addresses.h"
#include "core/settings_file.h"
#include "watch/watch_prices.h"
#include "watch/watched_route.h"

#include <QString>

namespace quarn {

struct WatchState {
    // The route as the boxes and date lists showed it when a command last
    // stored it: the start command (even one it refuses), booking, the Ali
    // and Ctrip flight buttons, the travel guide and the swap each write it.
    // It is those commands' route, and it chooses the layout a read is
    // parsed in; it is not what the watch records (that is watched).
    Route route;
    WatchedRoute watched; // set by each start that passes its checks
    WatchPrices prices;
    QString stateFile; // full path of log.dat, once start-up looked for it
    SavedValues saved; // what start-up read from it
};

} // namespace quarn
