#pragma once
// Reads flight rows out of a result page snapshot. One procedure serves both
// page layouts; a layout names the four cell markers and the price cut.

#include "core/embedded_browser.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quarn {

struct ResultLayout {
    QString flightMarker; // looked for in the lower-cased outerHTML of a td
    QString airportMarker;
    QString timeMarker;
    QString priceMarker;
    enum class PriceCut { UpToFirstSpace, AfterTaxes } priceCut;
};

const ResultLayout &DomesticLayout();      // flight-line, flight-port, flight-time, flight-price
const ResultLayout &InternationalLayout(); // col-flightinfo, col-airport, col-time, col-price

struct ParseResult {
    bool fromSite = false;    // the address names the travel site
    bool flightFound = false; // at least one complete flight
    // For every complete flight in page order: flight, airport, time and price
    // lines and the separator.
    QStringList flightLines;
    // Price text of the first flight after the layout's cut, for the price tracking.
    QString firstPriceText;
};

ParseResult ParseResultPage(const PageSnapshot &page, const ResultLayout &layout);

// The four lines put at the top of the list after a parse that found flights.
QStringList ResultHeaderLines(const QDateTime &queryTime, const QString &intervalText);

inline const QString kSeparator = QStringLiteral("==============");

} // namespace quarn
