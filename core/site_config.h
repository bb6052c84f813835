#pragma once
// Hosts, affiliate click links and account values of the build. Production
// hands SiteConfig::production() to the watch; tests and the demo hand in one
// that points at the loopback fixture site.

#include <QString>

namespace quarn {

struct SiteConfig {
    // Scheme and host, no trailing "/": "http://sjipiao.alitrip.com".
    QString domesticSearchHost;
    QString internationalSearchHost;

    // Taobao affiliate click links: complete addresses ending in "/t?e=<token>".
    QString generalClickLink;       // booking with no route
    QString domesticClickLink;      // booking, domestic route
    QString internationalClickLink; // booking, international route
    QString aliFlightClickLink;     // cmdAli, Ali flight deals
    QString aliHotelClickLink;      // cmdJD
    QString innClickLink;           // cmdKZ
    QString ticketClickLink;        // cmdMP
    QString groupBuyClickLink;      // cmdTG
    QString holidayClickLink;       // cmdXL

    // Ctrip affiliate redirect service and its jump targets (scheme and host).
    QString ctripRedirectHost;
    QString ctripFlightHost;
    QString ctripEFlightHost;
    QString ctripHotelHost;
    QString ctripGuideHost;
    QString ctripAllianceId;
    QString ctripSid;

    static SiteConfig production();
    // Every host on the given loopback fixture site, e.g. "sjipiao.alitrip.localhost:8123".
    static SiteConfig fixture(quint16 port);
};

} // namespace quarn
