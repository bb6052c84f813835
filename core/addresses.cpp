#include "core/addresses.h"

#include "core/city_directory.h"
#include "core/gbk.h"

namespace quarn {

QString UrlEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = ToGbk(text);
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = quint8(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out.append(QChar(b));
        } else {
            out.append('%');
            out.append(QChar(hex[b >> 4]));
            out.append(QChar(hex[b & 0xF]));
        }
    }
    return out;
}

QString RouteKeys(const Route &route)
{
    return "&depCityName=" + UrlEncode(route.from) + "&depCity=" + GetCityCode(route.from) + "&depDate=" + route.date +
           "&arrCityName=" + UrlEncode(route.to) + "&arrCity=" + GetCityCode(route.to) + "&arrDate=";
}

QString SearchAddress(const SiteConfig &config, bool domestic, const Route &route)
{
    if (domestic)
        return config.domesticSearchHost + "/homeow/trip_flight_search.htm?tripType=0" + RouteKeys(route);
    return config.internationalSearchHost + "/ie/flight_searcher.htm?tripType=0" + RouteKeys(route);
}

QString BookingAddress(const SiteConfig &config, bool domestic, const Route &route)
{
    const QString &link = domestic ? config.domesticClickLink : config.internationalClickLink;
    return link + "&tripType=0" + RouteKeys(route);
}

QString AliFlightDealsAddress(const SiteConfig &config, const Route &route)
{
    // The click link already holds a "?"; the site expects this query all the same.
    return config.aliFlightClickLink + "?depCityName=" + UrlEncode(route.from) + "&depCity=" + GetCityCode(route.from) +
           "&depDate=" + route.date + "&arrCityName=" + UrlEncode(route.to) + "&arrCity=" + GetCityCode(route.to);
}

} // namespace quarn
