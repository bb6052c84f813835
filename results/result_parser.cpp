#include "results/result_parser.h"
// placeholder
namespace quarn {
const ResultLayout &DomesticLayout() { static ResultLayout l{"flight-line", "flight-port", "flight-time", "flight-price", ResultLayout::PriceCut::UpToFirstSpace}; return l; }
const ResultLayout &InternationalLayout() { static ResultLayout l{"col-flightinfo", "col-airport", "col-time", "col-price", ResultLayout::PriceCut::AfterTaxes}; return l; }
ParseResult ParseResultPage(const PageSnapshot &, const ResultLayout &) { return {}; }
QStringList ResultHeaderLines(const QDateTime &, const QString &) { return {}; }
}
