#include "watch/watched_route.h"

#include "core/city_directory.h"

namespace quarn {

WatchedRoute StartedRoute(const SiteConfig &config, const Route &route)
{
    WatchedRoute watched;
    watched.route = route;
    watched.domestic = IsDomesticRoute(route.from, route.to);
    watched.searchAddress = SearchAddress(config, watched.domestic, route);
    watched.bookingAddress = BookingAddress(config, watched.domestic, route);
    return watched;
}

} // namespace quarn
