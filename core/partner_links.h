#pragma once
// The nine partner buttons of the "特价信息" group: one table gives each
// button's name, caption, place, the city its caption may carry and the
// address it opens; the functions below turn a row into captions and addresses.

#include "core/addresses.h"
#include "core/site_config.h"

#include <QString>
#include <array>
#include <optional>

namespace quarn {

// Which city a button names in front of its caption.
enum class CaptionCity { None, Departure, Arrival };

// What a button opens.
enum class PartnerTarget {
    AliFlightDeals, // Ali flight deals for the route
    CtripFlight,    // Ctrip flight search for the route
    AliHotel,
    CtripHotel,
    Inn,
    Ticket,
    GroupBuy,
    Holiday,
    TravelGuide, // Ctrip travel guide of the arrival city
};

struct PartnerButton {
    const char *objectName;
    const char16_t *caption;
    int topTwips; // inside the group; every button sits at left 120, 1965 x 375
    CaptionCity city;
    PartnerTarget target;
};

// Top to bottom.
const std::array<PartnerButton, 9> &PartnerButtons();

// The caption a button takes for the given cities: the city in front of the
// button's own caption when that city qualifies (a departure from the
// domestic list, an arrival from either list, more than one character);
// none when the caption stays as it is.
std::optional<QString> PartnerCaption(const PartnerButton &button, const QString &departure, const QString &arrival);

// The address a button opens for the route.
QString PartnerAddress(const SiteConfig &config, PartnerTarget target, const Route &route);

inline const QString kCtripFlightApp = QStringLiteral("0101B00");
inline const QString kCtripHotelApp = QStringLiteral("0101G00");
inline const QString kCtripGuideApp = QStringLiteral("0101I00");

// Bytes of the text in UTF-16 little-endian, two upper-case hex digits each.
QString StrToHex(const QString &text);

// "%uXXXX" for every UTF-16 unit of the name, high byte first.
QString TravelGuideQuery(const QString &name);

// The Ctrip redirect with the jump target appended unescaped.
QString CtripRedirectAddress(const SiteConfig &config, const QString &appCode, const QString &jumpTarget);

// The jump target of the Ctrip flight button for a route.
QString CtripFlightJumpTarget(const SiteConfig &config, const Route &route);

QString CtripHotelAddress(const SiteConfig &config);
QString TravelGuideAddress(const SiteConfig &config, const QString &arrival);

} // namespace quarn
