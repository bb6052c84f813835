#include "links/partner_links.h"

#include "core/city_directory.h"
#include "links/pinyin.h"

namespace quarn {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(QString &out, quint8 byte)
{
    out.append(QLatin1Char(kHexDigits[byte >> 4]));
    out.append(QLatin1Char(kHexDigits[byte & 0xF]));
}

} // namespace

QString StrToHex(const QString &text)
{
    QString hex;
    hex.reserve(text.size() * 4);
    for (QChar unit : text) {
        AppendHexByte(hex, quint8(unit.unicode() & 0xFF));
        AppendHexByte(hex, quint8(unit.unicode() >> 8));
    }
    return hex;
}

QString TravelGuideQuery(const QString &name)
{
    // The guide site reads the JavaScript escape() form: the little-endian
    // digit pairs of each unit are turned round into "%u" + high + low.
    QString hex = StrToHex(name);
    QString query;
    while (hex.size() >= 4) {
        query += QStringLiteral("%u") + hex.mid(2, 2) + hex.left(2);
        hex.remove(0, 4);
    }
    return query;
}

QString CtripRedirectAddress(const SiteConfig &config, const QString &appCode, const QString &jumpTarget)
{
    // The redirect service takes the jump target verbatim, so it is not escaped.
    return config.ctripRedirectHost + QStringLiteral("/union/CtripRedirect.aspx?TypeID=2&AllianceID=") +
           config.ctripAllianceId + QStringLiteral("&sid=") + config.ctripSid + QStringLiteral("&ouid=&app=") +
           appCode + QStringLiteral("&jumpUrl=") + jumpTarget;
}

QString CtripFlightJumpTarget(const SiteConfig &config, const Route &route)
{
    if (!IsKnownCity(route.from) || !IsKnownCity(route.to))
        return config.ctripEFlightHost + QStringLiteral("/flight/eflightonline/SearchFlights.aspx");
    const QString fromCode = GetCityCode(route.from);
    const QString toCode = GetCityCode(route.to);
    if (IsDomesticRoute(route.from, route.to))
        return config.ctripFlightHost + QStringLiteral("/domestic/booking/") + fromCode + "-" + toCode +
               QStringLiteral("-day-1.html?DDate1=") + route.date;
    return config.ctripFlightHost + QStringLiteral("/international/") + ToPinyin(route.from) + "-" +
           ToPinyin(route.to) + "-" + fromCode + "-" + toCode + "?" + route.date;
}

QString CtripHotelAddress(const SiteConfig &config)
{
    return CtripRedirectAddress(config, kCtripHotelApp, config.ctripHotelHost + "/");
}

QString TravelGuideAddress(const SiteConfig &config, const QString &arrival)
{
    return CtripRedirectAddress(config, kCtripGuideApp,
                                config.ctripGuideHost + QStringLiteral("/SearchSite/?query=") +
                                    TravelGuideQuery(arrival));
}

} // namespace quarn
