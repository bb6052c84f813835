#include "core/partner_links.h"

#include "core/city_directory.h"
#include "core/pinyin.h"

namespace quarn {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(QString &out, quint8 byte)
{
    out.append(QLatin1Char(kHexDigits[byte >> 4]));
    out.append(QLatin1Char(kHexDigits[byte & 0xF]));
}

} // namespace

const std::array<PartnerButton, 9> &PartnerButtons()
{
    static const std::array<PartnerButton, 9> buttons = {{
        {"cmdAli", u"阿里特价机票", 360, CaptionCity::Departure, PartnerTarget::AliFlightDeals},
        {"cmdXieChen", u"携程特价机票", 840, CaptionCity::Departure, PartnerTarget::CtripFlight},
        {"cmdJD", u"阿里特价酒店", 1320, CaptionCity::Arrival, PartnerTarget::AliHotel},
        {"cmdHC", u"携程特价酒店", 1800, CaptionCity::Arrival, PartnerTarget::CtripHotel},
        {"cmdKZ", u"特价客栈公寓", 2280, CaptionCity::Arrival, PartnerTarget::Inn},
        {"cmdMP", u"特价景点门票", 2760, CaptionCity::Arrival, PartnerTarget::Ticket},
        {"cmdTG", u"旅游特卖团购", 3240, CaptionCity::None, PartnerTarget::GroupBuy},
        {"cmdXL", u"特价旅游度假", 3720, CaptionCity::None, PartnerTarget::Holiday},
        {"cmdGL", u"旅行攻略", 4200, CaptionCity::Arrival, PartnerTarget::TravelGuide},
    }};
    return buttons;
}

std::optional<QString> PartnerCaption(const PartnerButton &button, const QString &departure, const QString &arrival)
{
    switch (button.city) {
    case CaptionCity::Departure:
        if (departure.size() > 1 && IsDomesticCity(departure))
            return departure + QString::fromUtf16(button.caption);
        break;
    case CaptionCity::Arrival:
        if (arrival.size() > 1 && IsKnownCity(arrival))
            return arrival + QString::fromUtf16(button.caption);
        break;
    case CaptionCity::None:
        break;
    }
    return std::nullopt;
}

QString PartnerAddress(const SiteConfig &config, PartnerTarget target, const Route &route)
{
    switch (target) {
    case PartnerTarget::AliFlightDeals:
        return AliFlightDealsAddress(config, route);
    case PartnerTarget::CtripFlight:
        return CtripRedirectAddress(config, kCtripFlightApp, CtripFlightJumpTarget(config, route));
    case PartnerTarget::AliHotel:
        return config.aliHotelClickLink;
    case PartnerTarget::CtripHotel:
        return CtripHotelAddress(config);
    case PartnerTarget::Inn:
        return config.innClickLink;
    case PartnerTarget::Ticket:
        return config.ticketClickLink;
    case PartnerTarget::GroupBuy:
        return config.groupBuyClickLink;
    case PartnerTarget::Holiday:
        return config.holidayClickLink;
    case PartnerTarget::TravelGuide:
        return TravelGuideAddress(config, route.to);
    }
    return {};
}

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
