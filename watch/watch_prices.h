#pragma once
// The watch's three prices and what a new reading does to them. The watch
// holds them; the window (or any other view) only shows them, and the
// watch price box hands over what the user types.
//
// Each price is a text of ASCII digits, or empty for none, exactly as it is
// shown; it is compared as a signed 32-bit whole number, never as text. A
// text of digits too long for that has no value, but is still shown.

#include <QList>
#include <QString>
#include <optional>

namespace quarn {

struct WatchPrices {
    QString current;       // lowest price of the latest read that found flights (lblPrice)
    QString historicalLow; // lowest price since the first read, kept across runs (lblHistoryPrice)
    QString watch;         // the user's watch price (txtAlarmPrice)

    friend bool operator==(const WatchPrices &, const WatchPrices &) = default;
};

enum class PriceAlert {
    BelowWatchPrice, // the price fell below the watch price, which follows it down
    NewLow,          // the price is a new historical low
};

// What one reading did to the prices.
struct PriceStep {
    WatchPrices prices;                // after the reading
    std::optional<qint32> price;       // the reading's value; none for a text without one
    std::optional<qint32> watchBefore; // the watch price before the reading lowered it
    std::optional<qint32> lowBefore;   // the historical low before it; a one-character one counts as none
    QList<PriceAlert> alerts;          // in the order raised: the watch check runs first
};

// A new price read off the page (its text as the parser cut it):
// 1. the current price becomes the text's digits;
// 2. watch check: where both it and the watch price have a value and the
//    price is strictly lower, the watch price follows it down (so the same
//    price does not alert again) and BelowWatchPrice is raised;
// 3. history check: a historical low longer than one character that is
//    strictly higher than a price with a value is replaced by it and NewLow
//    is raised; an empty or one-character low counts as none and takes the
//    current price silently, whatever it is (even empty).
PriceStep TrackPrice(const WatchPrices &before, const QString &priceText);

} // namespace quarn
