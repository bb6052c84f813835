#pragma once
// Whether a price is a good one, judged from the user's own readings alone:
// no account and no cloud, only what this watch has seen of the same route
// and departure date.
//
// The rule, written once here and used by the history window, the desktop
// notification and every remote alert:
//
// - The price is compared with the readings of its route and date taken in
//   the 60 days before it (kBandDays); failed queries are no prices and are
//   passed over, and so is anything at or after the price's own time, so
//   that a reading never counts against itself.
// - With fewer than kBandMinReadings such readings the band is
//   TooFewReadings and the sentence says how many there are: a handful of
//   readings says nothing about a market.
// - Otherwise the price's place among them is its mid-rank: the share of
//   readings below it, with readings equal to it counting half. A place of at
//   most a quarter is 低, of at least three quarters 高, anything between
//   一般. Counting ties half keeps a price that equals every reading in the
//   middle, where a flat market belongs.
// - The sentence names a new low ("近60天最低") or a new high ("近60天最高");
//   otherwise it gives the distance from the median, rounded to whole per
//   cent ("比近60天中位数低12%", "比近60天中位数高8%", "与近60天中位数持平").

#include "core/price_history.h"

#include <QString>
#include <vector>

namespace quarn {

inline constexpr int kBandDays = 60;
inline constexpr int kBandMinReadings = 5;

enum class PriceBand {
    TooFewReadings,
    Low,   // 低
    Usual, // 一般
    High,  // 高
};

struct PriceVerdict {
    PriceBand band = PriceBand::TooFewReadings;
    QString sentence; // "近60天最低", "比近60天中位数低12%", "近60天只有3次读数，还不能判断价格高低"
    int compared = 0; // how many readings the price was compared with
};

// The verdict on `price`, read at `atMs` (milliseconds since the epoch),
// among the points of its route and date (any order; failed queries allowed).
PriceVerdict JudgePrice(qint32 price, qint64 atMs, const std::vector<PricePoint> &points);

// "低", "一般", "高"; empty for too few readings.
QString BandName(PriceBand band);

// The verdict as one line for a notification or an alert: "价位低：近60天最低",
// or the sentence alone where the readings are too few.
QString VerdictText(const PriceVerdict &verdict);

} // namespace quarn
