#pragma once
// The commands that open addresses outside Quarn (booking and the partner
// buttons) and the swap of the two cities. They read the boxes and store
// the route they read, as they always have; the route a running watch was
// started with is never theirs to change.

#include "core/addresses.h"
#include "core/partner_links.h"
#include "core/site_config.h"

namespace quarn {

class UrlOpener;
class WatchView;
struct WatchState;

class LinkCommands {
public:
    LinkCommands(const SiteConfig &config, UrlOpener &opener, WatchView &view, WatchState &state);

    // Opens the booking page of the watched route, or of the route in the boxes.
    void book();
    void openPartner(PartnerTarget target);
    // Ali flight deals for the stored route (or the boxes' before any start).
    void openAliFlightDeals();
    void swapCities();
    // Stores the route as the boxes and date lists show it.
    void readRouteFromWindow();

private:
    const SiteConfig &config_;
    UrlOpener &opener_;
    WatchView &view_;
    WatchState &state_;
};

// The route as the boxes and date lists show it, the names normalised.
Route RouteInWindow(const WatchView &view);

// Names the cities in front of the partner buttons' captions, each button
// where its city qualifies.
void ShowPartnerCaptions(WatchView &view, const QString &departure, const QString &arrival);

} // namespace quarn
