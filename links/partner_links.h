#pragma once
// Addresses of the partner buttons.

#include "core/addresses.h"
#include "core/site_config.h"

#include <QString>

namespace quarn {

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
