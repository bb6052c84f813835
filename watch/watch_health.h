#pragma once
// The watch's health: how its queries have been ending, and when the user
// must hear of it. A verification page is a clear sign and is told at the
// end of the first query that ends on it; other failures only once three
// queries in a row failed, whatever way each failed (a site that answers in
// turn with an error and with an empty page reads nothing either), since a
// single slow or empty answer is part of a normal day; the notice names the
// last failure. Nothing is told twice for the same reason (a verification
// page, or queries that keep failing otherwise), and a recovery after a told
// failure is told once. A site that asked every watch to leave it alone for
// a while is shown with the time it will be tried again, and told once,
// unless its verification page was told already.

#include "core/query_outcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace quarn {

namespace test {
class WatchInternals;
}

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

    // The watch's load waits until the site's own wait ends at until (the
    // site named the time, or refused without a word and is left alone).
    // Returns what the user must be told now, if anything.
    std::optional<Notice> siteWaits(const QDateTime &until, bool siteNamedTheTime, const QDateTime &now);
    // The watch's load began, or was dropped: the indicator shows how the
    // queries end again.
    void siteWaitEnded();

    // A channel away from the desk gave up on an alert after its last try
    // (problem), or sent again (problem empty). Until it sends again, the
    // indicator's tooltip carries a line for it below the query's times.
    void alertChannelEnded(const QString &channelName, const QString &problem);

    // Where what went wrong is written down (quarn.log), for the tooltip's last line.
    void setLogPath(const QString &path) { logPath_ = path; }

    // The window's indicator: a few words, and a tooltip with the times, the
    // channels that gave up and where the log is.
    QString indicatorText() const;
    QString indicatorToolTip() const;

private:
    friend class test::WatchInternals;

    QList<std::pair<QString, QString>> downChannels_; // name, problem; in the order they gave up
    std::optional<QueryOutcome> last_;
    QDateTime lastAt_;
    // Failed queries since the last that read flights or the last notice,
    // and whether they failed in more than one way.
    int failuresInARow_ = 0;
    bool mixedFailures_ = false;
    std::optional<QueryOutcome> told_; // the failure the user has heard of
    QDateTime lastFlightsAt_;          // the last query that found flights; invalid before one did
    QString logPath_;
    QDateTime siteWaitUntil_; // while the load waits for the site
    QDateTime siteWaitSeenAt_;
    bool siteWaitTold_ = false; // the user has heard of the site's wait, until flights are read again
};

// Failed queries in a row before a failure other than a verification page is told.
inline constexpr int kFailuresBeforeTelling = 3;

// "邮件提醒发送失败：<problem>", "Webhook 提醒发送失败：<problem>"
QString AlertFailureLine(const QString &channelName, const QString &problem);

} // namespace quarn
