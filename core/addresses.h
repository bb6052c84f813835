#pragma once
// Percent-encoding over GBK and the addresses built from a route.

#include "core/site_config.h"

#include <QString>

namespace quarn {

// ASCII letters pass; every other GBK byte becomes "%" and two upper-case hex digits.
QString UrlEncode(const QString &text);

struct Route {
    QString from; // normalised departure name
    QString to;   // normalised arrival name
    QString date; // "2016-05-01"

    friend bool operator==(const Route &, const Route &) = default;
};

// The route keys shared by search and booking addresses: "&depCityName=" up
// to the empty "&arrDate=" (the trip is one-way).
QString RouteKeys(const Route &route);

QString SearchAddress(const SiteConfig &config, bool domestic, const Route &route);
QString BookingAddress(const SiteConfig &config, bool domestic, const Route &route);
// The Ali flight deals link with the route query ("?depCityName=..." up to the arrival code).
QString AliFlightDealsAddress(const SiteConfig &config, const Route &route);

} // namespace quarn
