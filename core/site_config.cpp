/*
 * Builds a SiteConfig from three host suffixes. WithHosts joins each fixed subdomain to its suffix
 * and appends a fixed escaped token to one shared click prefix for every click link. production
 * and fixture differ only in the suffixes they hand it.
 */
#include "core/site_config.h"

namespace quarn {

namespace {

// The account values and click tokens stay the same whatever the suffixes, so only the hosts
// change between production and fixture.
SiteConfig WithHosts(const QString &alitripSuffix, const QString &taobaoClick, const QString &ctripSuffix)
{
    SiteConfig c;
    c.domesticSearchHost = "http://sjipiao.alitrip." + alitripSuffix;
    c.internationalSearchHost = "http://ijipiao.alitrip." + alitripSuffix;
    const QString click = "http://" + taobaoClick + "/t?e=";
    c.generalClickLink = click + "m%3D2%26s%3DqVxGeneral0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.domesticClickLink = click + "m%3D2%26s%3DqVxDomestic0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.internationalClickLink = click + "m%3D2%26s%3DqVxIntl0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.aliFlightClickLink = click + "m%3D2%26s%3DqVxAliFlight0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.aliHotelClickLink = click + "m%3D2%26s%3DqVxAliHotel0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.innClickLink = click + "m%3D2%26s%3DqVxInn0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.ticketClickLink = click + "m%3D2%26s%3DqVxTicket0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.groupBuyClickLink = click + "m%3D2%26s%3DqVxGroupBuy0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.holidayClickLink = click + "m%3D2%26s%3DqVxHoliday0kFz8Q%2BqX1cVjz5hN4R7wLr3oP%2Bb6S0aTfQ%3D%3D";
    c.ctripRedirectHost = "http://u.ctrip." + ctripSuffix;
    c.ctripFlightHost = "http://flights.ctrip." + ctripSuffix;
    c.ctripEFlightHost = "http://flights.ctrip." + ctripSuffix;
    c.ctripHotelHost = "http://hotels.ctrip." + ctripSuffix;
    c.ctripGuideHost = "http://you.ctrip." + ctripSuffix;
    c.ctripAllianceId = "299118";
    c.ctripSid = "735041";
    return c;
}

} // namespace

SiteConfig SiteConfig::production()
{
    return WithHosts("com", "s.click.taobao.com", "com");
}

SiteConfig SiteConfig::fixture(quint16 port)
{
    // For port 8123 the suffix is "localhost:8123". Every host keeps its own subdomain but ends in
    // that suffix, so all of them reach the one loopback server on port 8123.
    const QString suffix = QString("localhost:%1").arg(port);
    return WithHosts(suffix, "s.click.taobao." + suffix, suffix);
}

} // namespace quarn
