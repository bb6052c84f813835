#pragma once
// The watch's health: how its queries have been ending, and when the user
// must hear of it. A verification page is a clear sign and is told at the
// end of the first query that ends on it; other failures only once three
// queries in a row ended the same way, since a single slow or empty answer
// is part of a normal day. Nothing is told twice for the same reason, and a
// recovery after a told failure is told once.

#include "core/query_outcome.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quarn {

class WatchHealth {
public:
    // What the desktop notification says.
    struct Notice {
        QString summary;
        QString body;
        bool offersVerification = false; // the page can be passed by hand
    };

    // A query ended; returns what the user must be told now, if anything.
    std::optional<Notice> queryEnded(QueryOutcome outcome, const QDateTime &at, const QString &loadError = {});

    // The time of the last query that found flights; invalid before one did.
    QDateTime lastFlightsAt() const { return lastFlightsAt_; }

    // The window's indicator: a few words, and a tooltip with the times.
    QString indicatorText() const;
    QString indicatorToolTip() const;

private:
    std::optional<QueryOutcome> last_;
    QDateTime lastAt_;
    int sameInARow_ = 0;
    std::optional<QueryOutcome> told_; // the failure the user has heard of
    QDateTime lastFlightsAt_;
};

// Queries in a row that must end the same way before a failure other than
// a verification page is told.
inline constexpr int kFailuresBeforeTelling = 3;

} // namespace quarn
