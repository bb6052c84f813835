#pragma once
// Nearby dates: a watch may read a few days either side of its chosen date,
// so that the cheaper flight the day before is not missed. The chosen date
// stays the watch: its page, prices, alerts and history are as without
// nearby dates. The nearby dates are extra pages read after the chosen
// date's query has found its flights, shown in a price calendar, and a
// nearby date that is clearly cheaper is told once.
//
// Pure rules: which dates a query reads, what the calendar shows, when a
// cheaper date is told.

#include "core/query_outcome.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace quarn {

// The choices of "前后天数": index n reads n days either side.
inline constexpr int kMostDaysEitherSide = 3;
// A query sends at most this many extra pages after its chosen date's, so
// that a watch never sends more than five pages per interval to the site.
inline constexpr int kMostExtraPagesPerQuery = 4;

// "只查当天", "前后1天", "前后2天", "前后3天".
QStringList NearbyChoiceItems();

// The days either side, nearest first and the day before ahead of the day
// after: -1, +1, -2, +2, …
QList<int> NearbyOffsets(int daysEitherSide);

// What the watch knows of one date of its route.
struct DateReading {
    std::optional<qint32> price;             // lowest price of its last read that found flights
    QDateTime pricedAt;                      // when that read was
    std::optional<QueryOutcome> lastOutcome; // how its last query ended; none before one did
    QDateTime queriedAt;                     // when that was
    int lastQuery = -1;                      // the watch's query that last read it; -1: never
};
using DateReadings = std::map<QDate, DateReading>;

// The nearby dates the query numbered `query` reads, in order. Dates before
// today have no flights to sell and are never read. Where more dates are
// nearby than a query may read, those read longest ago go first (never read
// before all), nearest first among equals: with three days either side every
// date is read within two queries.
QList<QDate> DatesToRead(const QDate &chosen, int daysEitherSide, const QDate &today, const DateReadings &known);

// One row of the price calendar.
struct CalendarRow {
    QDate date;
    QString dayText;   // "12月12日 周六"
    QString priceText; // "¥450"; empty where the last query found none
    QString stateText; // when the price was read, how the last query ended, or "尚未查询"
    bool chosen = false;
    bool cheapest = false;
    QString markText; // "当天", "最低", "当天 最低"

    // The whole row as one sentence, as a screen reader says it.
    QString spokenText() const;
    friend bool operator==(const CalendarRow &, const CalendarRow &) = default;
};

// The calendar of the chosen date and the days either side (dates before
// today left out). A date whose last query found flights shows that price;
// the cheapest of them is marked (the chosen date on a tie, else the
// nearest, then the earlier).
QList<CalendarRow> PriceCalendar(const QDate &chosen, int daysEitherSide, const QDate &today,
                                 const DateReadings &known);

// A cheaper nearby date, as the watch last told it.
struct CheaperDate {
    QDate date;
    qint32 price = 0;
    qint32 saving = 0; // below the chosen date's price
    friend bool operator==(const CheaperDate &, const CheaperDate &) = default;
};

struct CheaperDateStep {
    std::optional<CheaperDate> told;   // what has been told, after this step
    std::optional<CheaperDate> notice; // to tell now
};

// Whether a nearby date is worth telling: the cheapest nearby date (as the
// calendar marks it) is below the chosen date's price by at least the
// minimum drop (any drop where none is set). It is told once; again only
// when another date becomes the cheapest or the saving grows by the minimum
// drop over what was told. Once no nearby date is cheaper, a later cheaper
// one is news again. A date before today (the day has turned since it was
// read) is no flight to buy.
CheaperDateStep JudgeCheaperDate(const std::optional<CheaperDate> &told, const QDate &chosen, const QDate &today,
                                 const DateReadings &known, qint32 minimumDrop);

// "12月12日 比当天便宜 ¥78"
QString CheaperDateText(const CheaperDate &cheaper);

} // namespace quarn
