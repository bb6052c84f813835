#pragma once
// The fixture site's pages: result pages in the domestic and the
// international layout, the pages of its failure modes, what the heavy page
// loads beside its table, and what a browser reads back from a filled result
// page. The result cells come from one small model, so that the page markup
// and the snapshot come from one source.

#include "core/embedded_browser.h"
#include "demo_site/request_log.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quarn::fixture_pages {

inline const QString kDomesticPath = QStringLiteral("/homeow/trip_flight_search.htm");
inline const QString kInternationalPath = QStringLiteral("/ie/flight_searcher.htm");

// Defaults of a fresh site: a short page, filled a little later than a person
// would notice, at a typical discount fare.
inline constexpr int kDefaultFillDelayMs = 2000;
inline constexpr int kDefaultFlights = 12;
inline constexpr int kDefaultFirstPrice = 520;
inline constexpr int kLowestDriftPrice = 200;

// The robot check: where its button posts and the cookie that passing it sets.
inline const QString kVerifyPath = QStringLiteral("/security/verify");
inline const QByteArray kVerifiedCookie = QByteArrayLiteral("quarn_verified=1");
inline constexpr int kVerifiedCookieSeconds = 24 * 3600;

enum class Variant { Normal, NeverFills, EndlessScript, HugePage, HangingScript, ChangedMarkup, CaptchaScript };

// With heavyOnPort, the page loads everything of the heavy page, its
// third-party widget from that port.
QByteArray ResultPage(bool international, int flights, int firstPrice, int fillDelayMs, Variant variant,
                      std::optional<quint16> heavyOnPort = std::nullopt);
QByteArray ConsentPage();
QByteArray ErrorPage();
// A short page of the site refusing the robot outright.
QByteArray RefusalPage(const QString &title, const QString &text);
// The robot check that stands in for the result page at `returnPath` (path
// with query): a slider and a button, posted with the address to come back to.
QByteArray VerificationPage(const QString &returnPath, bool pressesItself);

struct Answer {
    QByteArray body;
    QByteArray type;
    int status = 200;
    // A static file that a browser may keep for a day, as a real site's
    // stylesheets, scripts, fonts and pictures say; the pages, the tracking
    // configuration and the beacons are asked for every time.
    bool keepable = false;
};
// The answer to a path that is none of the result pages: what the heavy page
// loads, or a plain page of the site.
Answer OtherAnswer(const QString &path, bool heavy);

// What a request for this path (without the query) asks for.
SiteResource ResourceOf(const QString &path);

// What the embedded browser reads from a filled result page.
PageSnapshot FilledSnapshot(bool international, int flights, int firstPrice, const QString &url);

} // namespace quarn::fixture_pages
