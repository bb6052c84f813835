#include "watch/watch_prices.h"

#include "core/price.h"

namespace quarn {

namespace {

// A historical low of one character counts as none: it is taken over by
// the next price, higher or not, and never alerts.
bool CountsAsLow(const QString &historicalLow)
{
    return historicalLow.size() > 1;
}

} // namespace

PriceStep TrackPrice(const WatchPrices &before, const QString &priceText)
{
    PriceStep step;
    step.prices = before;
    step.prices.current = ExtractDigits(priceText);
    step.price = PriceValue(step.prices.current);
    step.watchBefore = PriceValue(before.watch);
    if (CountsAsLow(before.historicalLow))
        step.lowBefore = PriceValue(before.historicalLow);

    if (step.price && step.watchBefore && *step.price < *step.watchBefore) {
        step.prices.watch = step.prices.current;
        step.alerts << PriceAlert::BelowWatchPrice;
    }

    if (!CountsAsLow(before.historicalLow)) {
        step.prices.historicalLow = step.prices.current;
    } else if (step.lowBefore && step.price && *step.lowBefore > *step.price) {
        step.prices.historicalLow = step.prices.current;
        step.alerts << PriceAlert::NewLow;
    }
    return step;
}

} // namespace quarn
