/*
 * Pure rules for nearby dates, which keep no state of their own and work only on the DateReadings
 * passed in. DatesToRead orders the nearby offsets, drops past dates and puts the dates read
 * longest ago first, up to the per-query limit. PriceCalendar lists the chosen date and its
 * neighbours as rows. JudgeCheaperDate decides, from what was told before, whether a cheaper date
 * is news now. Both PriceCalendar and JudgeCheaperDate use ShownPrice and Cheapest, so they agree
 * on which price a date has and which date is cheapest.
 */
#include "watch/nearby_dates.h"

#include "core/time_text.h"

#include <algorithm>
#include <cstdlib>

namespace quarn {

namespace {

const QString kChosenMark = QStringLiteral("当天");
const QString kCheapestMark = QStringLiteral("最低");

// The price a date shows: that of its last query, where it found flights.
std::optional<qint32> ShownPrice(const DateReadings &known, const QDate &date)
{
    const auto it = known.find(date);
    // A price stays in the reading after later queries, but it is shown only while the last query
    // found flights; a date whose latest query failed has no price here.
    if (it == known.end() || it->second.lastOutcome != QueryOutcome::FlightsRead)
        return std::nullopt;
    return it->second.price;
}

// The chosen date and the nearby dates not before today, in calendar order.
QList<QDate> CalendarDates(const QDate &chosen, int daysEitherSide, const QDate &today)
{
    QList<QDate> dates;
    for (int offset = -daysEitherSide; offset <= daysEitherSide; ++offset) {
        const QDate date = chosen.addDays(offset);
        // The chosen date is kept even when it is past; only the neighbours are dropped. For
        // example, with chosen = today and 2 days either side, the list is today, +1, +2.
        if (offset == 0 || date >= today)
            dates << date;
    }
    return dates;
}

// Of the dates with a price, the cheapest: the chosen date on a tie, else
// the nearest, then the earlier.
std::optional<QDate> Cheapest(const QDate &chosen, const QList<QDate> &dates, const DateReadings &known)
{
    std::optional<QDate> best;
    std::optional<qint32> bestPrice;
    const auto rank = [&chosen](const QDate &date) {
        // Ranked by distance, then by date. The chosen date has distance 0 and so wins a tie. With
        // the chosen date the 10th and equal prices on the 9th and 11th, both are at distance 1
        // and the earlier 9th wins.
        const qint64 distance = std::abs(chosen.daysTo(date));
        return std::pair(distance, date);
    };
    for (const QDate &date : dates) {
        const std::optional<qint32> price = ShownPrice(known, date);
        if (!price)
            continue;
        // bestPrice is set together with best, so it is present whenever best is.
        if (!best || *price < *bestPrice || (*price == *bestPrice && rank(date) < rank(*best))) {
            best = date;
            bestPrice = price;
        }
    }
    return best;
}

QString WeekdayText(const QDate &date)
{
    static const char16_t *const kDays[] = {u"周一", u"周二", u"周三", u"周四", u"周五", u"周六", u"周日"};
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, hence the minus one.
    return QString::fromUtf16(kDays[date.dayOfWeek() - 1]);
}

} // namespace

QStringList NearbyChoiceItems()
{
    // The zero-days choice comes first, so index n of the list is n days either side.
    QStringList items{QStringLiteral("只查当天")};
    for (int days = 1; days <= kMostDaysEitherSide; ++days)
        items << QStringLiteral("前后%1天").arg(days);
    return items;
}

QList<int> NearbyOffsets(int daysEitherSide)
{
    QList<int> offsets;
    // Clamped: a negative count gives no offsets and anything above the most is capped. With 2 the
    // offsets are -1, +1, -2, +2.
    for (int days = 1; days <= std::clamp(daysEitherSide, 0, kMostDaysEitherSide); ++days)
        offsets << -days << days;
    return offsets;
}

QList<QDate> DatesToRead(const QDate &chosen, int daysEitherSide, const QDate &today, const DateReadings &known)
{
    QList<QDate> candidates;
    for (int offset : NearbyOffsets(daysEitherSide)) {
        const QDate date = chosen.addDays(offset);
        // Past dates are dropped before the sort, so they never take one of the limited slots.
        if (date >= today)
            candidates << date;
    }
    const auto lastQuery = [&known](const QDate &date) {
        const auto it = known.find(date);
        // A never-read date gives -1, so it sorts ahead of every read one.
        return it == known.end() ? -1 : it->second.lastQuery;
    };
    // Stable: among dates read at the same query the nearest stays first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const QDate &a, const QDate &b) { return lastQuery(a) < lastQuery(b); });
    // With 3 days either side, a first query has six unread candidates and keeps -1, +1, -2, +2.
    // The next query sorts the still unread -3 and +3 first, then the dates read before.
    if (candidates.size() > kMostExtraPagesPerQuery)
        candidates.resize(kMostExtraPagesPerQuery);
    return candidates;
}

QString CalendarRow::spokenText() const
{
    QStringList parts{dayText};
    if (!priceText.isEmpty())
        parts << priceText;
    parts << stateText;
    if (!markText.isEmpty())
        parts << markText;
    return parts.join(QStringLiteral("，"));
}

QList<CalendarRow> PriceCalendar(const QDate &chosen, int daysEitherSide, const QDate &today, const DateReadings &known)
{
    // Clamped here too, so the calendar covers the same range as NearbyOffsets.
    const QList<QDate> dates = CalendarDates(chosen, std::clamp(daysEitherSide, 0, kMostDaysEitherSide), today);
    const std::optional<QDate> cheapest = Cheapest(chosen, dates, known);
    QList<CalendarRow> rows;
    for (const QDate &date : dates) {
        CalendarRow row;
        row.date = date;
        row.dayText = date.toString(QStringLiteral("M月d日 ")) + WeekdayText(date);
        row.chosen = date == chosen;
        row.cheapest = cheapest == date;
        const auto it = known.find(date);
        // No lastOutcome means no query of this date has ended yet.
        if (it == known.end() || !it->second.lastOutcome) {
            row.stateText = QStringLiteral("尚未查询");
        } else if (const std::optional<qint32> price = ShownPrice(known, date)) {
            row.priceText = QStringLiteral("¥%1").arg(*price);
            row.stateText = MomentText(it->second.pricedAt);
        } else {
            // A query that ended without flights shows how it ended and when, instead of a price.
            row.stateText = OutcomeText(*it->second.lastOutcome) + QLatin1Char(' ') + MomentText(it->second.queriedAt);
        }
        QStringList marks;
        if (row.chosen)
            marks << kChosenMark;
        if (row.cheapest)
            marks << kCheapestMark;
        row.markText = marks.join(QLatin1Char(' '));
        rows << row;
    }
    return rows;
}

CheaperDateStep JudgeCheaperDate(const std::optional<CheaperDate> &told, const QDate &chosen, const QDate &today,
                                 const DateReadings &known, qint32 minimumDrop)
{
    const std::optional<qint32> chosenPrice = ShownPrice(known, chosen);
    // With no current price for the chosen date, what was told stays as it was and nothing new is
    // told.
    if (!chosenPrice)
        return {told, std::nullopt};
    QList<QDate> nearby;
    // Every known date that is not past and is not the chosen date counts, however far it lies
    // from the chosen date.
    for (const auto &[date, reading] : known)
        if (date != chosen && date >= today)
            nearby << date;
    const std::optional<QDate> cheapest = Cheapest(chosen, nearby, known);
    // With no priced nearby date the price equals the chosen one, so the saving is 0 and what was
    // told is cleared.
    const qint32 price = cheapest ? *ShownPrice(known, *cheapest) : *chosenPrice;
    const qint32 saving = *chosenPrice - price;
    if (saving <= 0)
        return {std::nullopt, std::nullopt}; // nothing is cheaper now: a cheaper date later is news
    // A minimum drop of zero or less becomes 1, which means any drop at all.
    const qint32 step = std::max<qint32>(1, minimumDrop);
    if (saving < step)
        return {told, std::nullopt};
    const CheaperDate now{*cheapest, price, saving};
    // Example with a step of 50 and a chosen price of 500: a date at 440 saves 60 and is told. The
    // same date at 430 saves 70, which is below 60 + 50, so it stays quiet. At 385 it saves 115
    // and is told again. A different date is told as soon as it saves 50.
    if (told && told->date == now.date && saving < told->saving + step)
        return {told, std::nullopt};
    return {now, now};
}

QString CheaperDateText(const CheaperDate &cheaper)
{
    return cheaper.date.toString(QStringLiteral("M月d日")) + QStringLiteral(" 比当天便宜 ¥%1").arg(cheaper.saving);
}

} // namespace quarn
