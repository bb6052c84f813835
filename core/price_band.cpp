/*
 * Places a price among the same route's successful readings from the 60 days before it. JudgePrice
 * gathers that window, falls back to a count sentence below kBandMinReadings, sets the band from
 * the doubled mid-rank, and words the sentence as a new low, a new high or the distance from the
 * median. VerdictText joins BandName and that sentence.
 */
#include "core/price_band.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// One day in milliseconds, so the window can be compared with PricePoint::time.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

double Median(std::vector<qint32> prices)
{
    std::sort(prices.begin(), prices.end());
    const std::size_t n = prices.size();
    // An even count averages the two middle prices: 400, 500, 520, 600 give 510.
    return n % 2 ? prices[n / 2] : (double(prices[n / 2 - 1]) + prices[n / 2]) / 2.0;
}

QString DistanceFromMedian(qint32 price, double median)
{
    // Guards the division below, so a median of zero gives the level sentence.
    if (median <= 0)
        return QStringLiteral("与近%1天中位数持平").arg(kBandDays);
    // Price 440 against median 500 gives |−60|·100/500 = 12 per cent.
    const long percent = std::lround(std::abs(price - median) * 100.0 / median);
    if (percent == 0)
        return QStringLiteral("与近%1天中位数持平").arg(kBandDays);
    return QStringLiteral("比近%1天中位数%2%3%").arg(kBandDays).arg(price < median ? u"低" : u"高").arg(percent);
}

} // namespace

PriceVerdict JudgePrice(qint32 price, qint64 atMs, const std::vector<PricePoint> &points)
{
    std::vector<qint32> earlier;
    // The window is [atMs − 60 days, atMs): the reading at atMs itself is left out.
    for (const PricePoint &point : points)
        if (!point.failed() && point.time < atMs && point.time >= atMs - kBandDays * kDayMs)
            earlier.push_back(point.price);

    PriceVerdict verdict;
    verdict.compared = int(earlier.size());
    if (verdict.compared < kBandMinReadings) {
        verdict.sentence =
            verdict.compared == 0
                ? QStringLiteral("近%1天还没有读数，还不能判断价格高低").arg(kBandDays)
                : QStringLiteral("近%1天只有%2次读数，还不能判断价格高低").arg(kBandDays).arg(verdict.compared);
        return verdict;
    }

    const auto below = std::count_if(earlier.cbegin(), earlier.cend(), [price](qint32 p) { return p < price; });
    const auto equal = std::count(earlier.cbegin(), earlier.cend(), price);
    // Doubled mid-rank against doubled count: whole numbers, so the quarter
    // bounds are exact.
    const qint64 twiceRank = 2 * below + equal;
    const qint64 twiceCount = 2 * qint64(earlier.size());
    // With 8 readings, 2 below and none equal: 4·4 = 16 ≤ 16, so Low. With 8 equal readings: 32 is
    // above 16 and below 48, so Usual.
    if (4 * twiceRank <= twiceCount)
        verdict.band = PriceBand::Low;
    else if (4 * twiceRank >= 3 * twiceCount)
        verdict.band = PriceBand::High;
    else
        verdict.band = PriceBand::Usual;

    const auto [lowest, highest] = std::minmax_element(earlier.cbegin(), earlier.cend());
    // A price equal to the lowest is no new low and gets the median sentence.
    if (price < *lowest)
        verdict.sentence = QStringLiteral("近%1天最低").arg(kBandDays);
    else if (price > *highest)
        verdict.sentence = QStringLiteral("近%1天最高").arg(kBandDays);
    else
        verdict.sentence = DistanceFromMedian(price, Median(earlier));
    return verdict;
}

QString BandName(PriceBand band)
{
    switch (band) {
    case PriceBand::Low:
        return QStringLiteral("低");
    case PriceBand::Usual:
        return QStringLiteral("一般");
    case PriceBand::High:
        return QStringLiteral("高");
    case PriceBand::TooFewReadings:
        break;
    }
    // TooFewReadings has no name, so VerdictText shows its sentence alone.
    return {};
}

QString VerdictText(const PriceVerdict &verdict)
{
    if (verdict.band == PriceBand::TooFewReadings)
        return verdict.sentence;
    return QStringLiteral("价位%1：%2").arg(BandName(verdict.band), verdict.sentence);
}

} // namespace quarn
