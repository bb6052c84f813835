/*
 * Checks a route before a watch starts on it and builds the watched route from the site
 * configuration. CheckStartRoute must pass before StartedRoute.
 */
#include "watch/watched_route.h"

#include "core/city_directory.h"

namespace quarn {

Outcome CheckStartRoute(const Route &route, const QDate &today)
{
    // A malformed or impossible date fails here, before the cities are checked.
    const QDate date = QDate::fromString(route.date, "yyyy-MM-dd");
    if (!date.isValid())
        return Outcome::failed(QStringLiteral("日期错误，请重新选择日期"));
    if (date < today)
        return Outcome::failed(QStringLiteral("出发日期不能早于今天，请重新选择日期"));
    if (route.from.isEmpty())
        return Outcome::failed(QStringLiteral("请输入出发城市"));
    if (route.to.isEmpty())
        return Outcome::failed(QStringLiteral("请输入到达城市"));
    if (!IsKnownCity(route.from) || !IsKnownCity(route.to))
        return Outcome::failed(QStringLiteral("无该线路航班信息，请修改出发城市或到达城市后再次查询！"));
    return {};
}

WatchedRoute StartedRoute(const SiteConfig &config, const Route &route)
{
    WatchedRoute watched;
    watched.route = route;
    // The domestic flag is computed once and chooses both addresses, so the search and booking
    // addresses always use the same kind.
    watched.domestic = IsDomesticRoute(route.from, route.to);
    watched.searchAddress = SearchAddress(config, watched.domestic, route);
    watched.bookingAddress = BookingAddress(config, watched.domestic, route);
    return watched;
}

} // namespace quarn
