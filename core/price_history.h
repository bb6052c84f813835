#pragma once
// The price history: every read that yields a price is kept as one reading
// of its route, so the history window can draw how the fare moved, and every
// query that ends without a price is kept as a failed query, so that the
// chart shows a gap there instead of a line across it. The store sits behind
// PriceHistory; the rules it and the window share (which points a chart of a
// given width draws, the CSV export, the captions) are pure functions here.

#include "core/addresses.h"
#include "core/outcome.h"
#include "core/query_outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quarn {

// One read that yielded a price, as the watch saw it.
struct PriceReading {
    QDateTime time;
    Route route;                      // normalised cities and the departure date "2026-12-20"
    qint32 price = 0;                 // the current lowest price
    std::optional<qint32> watchPrice; // the watch price as it stood when the price was read
};

// A query that ended without a price. It is kept so that the chart shows a
// gap there: a failed read is never drawn as a price.
struct FailedQuery {
    QDateTime time;
    Route route;
    QueryOutcome outcome = QueryOutcome::NotLoaded; // never FlightsRead
};

// A reading of a known route, or a query of it that failed, as the chart and
// the export need it.
struct PricePoint {
    qint64 time = 0;  // milliseconds since the epoch
    qint32 price = 0; // unused for a failed query
    std::optional<qint32> watchPrice;
    // How a query that found no price ended; none for a reading. A failed
    // query is never a price: not drawn, never the lowest.
    std::optional<QueryOutcome> failure = std::nullopt;

    bool failed() const { return failure.has_value(); }
};

// Where the readings are kept. Every call returns at once: the work is done
// elsewhere, and answers and signals arrive later on the caller's thread. A
// store that cannot keep a reading drops it and says why in status(); the
// watch never waits for it.
class PriceHistory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The database file; start-up puts it beside log.dat.
    virtual void setDatabasePath(const QString &path) = 0;
    virtual void record(const PriceReading &reading) = 0;
    // Kept beside the readings; a query that read flights is no failure and is not kept.
    virtual void recordFailedQuery(const FailedQuery &query) = 0;
    // The readings and failed queries of one route and date, oldest first (a
    // reading before a failure of the same millisecond); done runs on the
    // receiver's thread, and not at all once the receiver is gone.
    virtual void load(const Route &route, QObject *receiver, std::function<void(std::vector<PricePoint>)> done) = 0;
    // How the latest record or load went: why readings cannot be kept, as
    // a sentence for the user, or done while all is well.
    virtual Outcome status() const = 0;

signals:
    void readingRecorded(const quarn::PriceReading &reading);
    void failedQueryRecorded(const quarn::FailedQuery &query);
    void statusChanged(const quarn::Outcome &status);
};

// The points a chart `columns` pixels wide draws: the span from the first to
// the last point is cut into that many equal columns, and each column that
// holds readings gives the index of its lowest price (the earliest of equal
// ones). A column that holds failed queries only gives the index of its first
// one: the chart breaks its line there. Failures that share a column with a
// reading are hidden under it, since a gap narrower than a pixel cannot be
// seen. Points must be sorted by time; indices come back in time order. No
// low is lost: every column's minimum, and so the overall minimum, is drawn.
std::vector<std::size_t> ColumnLows(const std::vector<PricePoint> &points, int columns);

// The index of the lowest price (the earliest of equal ones); none when no
// point is a reading.
std::optional<std::size_t> LowestPoint(const std::vector<PricePoint> &points);

// "12月20日" for "2026-12-20"; a text that is no date comes back as it is.
QString DepartureCaption(const QString &date);

// "北京 → 上海 12月20日"
QString RouteCaption(const Route &route);

// The readings as a CSV file for a spreadsheet: UTF-8 with a byte-order
// mark, CR LF line ends, a header line, then one line per point with the
// local time, the two cities, the departure date, the price and the outcome
// in words (OutcomeText). A failed query has an empty price, so that a
// spreadsheet's sums and minimums pass over it, and says how it ended; a
// reading says "已读到航班".
QByteArray HistoryCsv(const Route &route, const std::vector<PricePoint> &points);

} // namespace quarn
