#pragma once
// The route a watch was started with: built once by a start command that
// passed its checks, and from then on what the watch loads, records its
// readings and failed queries under, and names in its alerts, until the
// next start. The commands that read the boxes later (booking, the partner
// buttons, the swap) never change it.

#include "core/addresses.h"
#include "core/outcome.h"
#include "core/site_config.h"

#include <QDate>

#include <QString>

namespace quarn {

struct WatchedRoute {
    Route route;            // normalised names and the date, as the start read them
    bool domestic = false;  // both cities domestic: the domestic site and layout
    QString searchAddress;  // what the hidden browser loads at every query
    QString bookingAddress; // what 预订 opens for the watched route

    // A start has built it; before the first start it is empty.
    bool isSet() const { return !searchAddress.isEmpty(); }
};

// The start command's checks of a route (the normalised cities and the date
// as the lists show it), in its order and words: done where a watch may
// start on it today. Whatever starts a watch (the window's button, a watch
// with no window, a state set from the command line) asks the same.
Outcome CheckStartRoute(const Route &route, const QDate &today);

// The watched route of a start of this route: its kind and its addresses.
WatchedRoute StartedRoute(const SiteConfig &config, const Route &route);

} // namespace quarn
