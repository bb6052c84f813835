#pragma once
// How a query ended: a load of the search page and the reads that follow
// it, until one finds flights or the last one is made. Quarn decides it from
// what it saw of the page, shows it in the window and keeps it in the
// history, so that a watch that reads nothing never looks like a quiet market.

#include <QString>
#include <optional>

namespace quarn {

struct PageSnapshot;

enum class QueryOutcome {
    FlightsRead,  // a price was found
    NoFlights,    // the page loaded but holds no flights the parsers recognise
    Verification, // the site asks the user to prove they are a person, or refuses the robot
    NotLoaded,    // refused, no such host, time-out, server error
    NoReader,     // the page reader cannot be found, will not start or crashed
};

// What one read found, judged from the page and whether the parsers took a
// flight from it. A page with flights is read whatever scripts it carries; a
// blocking status or a page whose text or forms carry the signs of a
// verification is the site asking for a person.
QueryOutcome JudgeRead(const PageSnapshot &page, bool flightFound);

// The signs of a verification or block page in a page without flights.
bool LooksLikeVerificationPage(const PageSnapshot &page);

// A stable name for files ("flights", "no-flights", "verification",
// "not-loaded", "no-reader"), and back.
QString OutcomeKey(QueryOutcome outcome);
std::optional<QueryOutcome> OutcomeFromKey(const QString &key);

// The outcome in a few Chinese words, as the window shows it.
QString OutcomeText(QueryOutcome outcome);

} // namespace quarn
