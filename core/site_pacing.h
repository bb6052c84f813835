#pragma once
// How the watches of one user share a travel site. Loads of one host are a
// gap apart plus a random jitter, whichever watch makes them, so that several
// watches never look like a burst; a site that refuses is left alone until
// it says (Retry-After), or where it says nothing, for a back-off that
// doubles with every refusal in a row. The order of the queue puts a watch's
// chosen date before any extra page.
//
// Pure rules: the time comes in as an argument (milliseconds since the
// epoch, since a wait named by the site is a wall-clock time and the waits
// outlive the process that learnt them) and the jitter from a source handed
// in, so that tests walk through them as tables.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quarn {

struct PacingRules {
    qint64 gapMs = 10000;                            // least time between two loads of one host
    qint64 jitterMs = 5000;                          // plus up to this much, drawn for every load
    qint64 minuteMs = 60000;                         // a minute of back-off (tests shorten it)
    int firstBackoffMinutes = 2;                     // after one refusal; doubled for each further one
    int longestBackoffMinutes = 60;                  // the back-off grows no further
    qint64 longestRetryAfterMs = 24LL * 3600 * 1000; // a longer wait named by a site is taken as this
};

// What a host answered a load with, as far as pacing cares.
struct SiteAnswer {
    int httpStatus = 0;                 // an HTTP error status; 0 for none
    bool verificationPage = false;      // the page asks the reader to prove it is a person
    std::optional<qint64> retryAfterMs; // the time named by the answer's Retry-After
};

// Why a host is not to be loaded yet beyond the gap.
enum class SiteWaitReason {
    None,       // only the gap between loads
    RetryAfter, // the site named a time
    Backoff,    // the site refused without naming one
};

struct SiteWait {
    qint64 untilMs = 0;
    SiteWaitReason reason = SiteWaitReason::None;
    bool operator==(const SiteWait &) const = default;
};

class SitePacing {
public:
    // A uniformly drawn whole number from 0 to bound, both included.
    using Random = std::function<qint64(qint64 bound)>;

    SitePacing(PacingRules rules, Random random);

    const PacingRules &rules() const { return rules_; }

    // The earliest time a load of the host may begin; at or before now: at once.
    qint64 earliestLoad(const QString &host) const;
    // The wait the site imposed on the host that still holds at now (reason
    // None when there is none).
    SiteWait siteWait(const QString &host, qint64 now) const;

    // A load of the host began at now: the next one comes a gap and a
    // freshly drawn jitter later.
    void loadStarted(const QString &host, qint64 now);
    // The page of the host's latest load came at now. Its request went out
    // somewhere between the load's start and now (a reader that is still
    // starting sends it late), so the next load keeps at least a gap from
    // now too: the site sees its loads a gap apart, not only the service.
    void documentCame(const QString &host, qint64 now);
    // The host answered a load at now. A 429 or 503 naming a time keeps
    // every load away until then; a 429, 403 or verification page without
    // one backs off 2, 4, 8 … minutes, at most 60, from now; any other
    // answer that is no refusal ends the row of refusals. Returns whether
    // the host's wait changed.
    bool answered(const QString &host, qint64 now, const SiteAnswer &answer);
    // The user passed the site's check by hand: a back-off ends (the row of
    // refusals stays until the site answers normally); a time the site
    // named still holds.
    void passedByHand(const QString &host, qint64 now);

    // The state as text, to be taken up by a later process; restore drops
    // whatever no longer matters at now.
    QByteArray save() const;
    void restore(const QByteArray &saved, qint64 now);

private:
    struct Host {
        qint64 nextLoadMs = 0;
        int refusals = 0;
        SiteWait wait;
    };

    PacingRules rules_;
    Random random_;
    QHash<QString, Host> hosts_;
};

// The time a Retry-After value names: delay-seconds or an HTTP date (the
// IMF fixdate, and the obsolete RFC 850 and asctime forms). Nothing for a
// value of neither form.
std::optional<qint64> ParseRetryAfter(QByteArrayView value, qint64 nowMs);

// The host an address loads from, in lower case, with the port where the
// address names one; empty for no address.
QString HostOf(const QString &address);

// A load waiting for its turn.
struct QueuedLoad {
    quint64 id = 0;     // whose load it is
    QString host;       // HostOf its address
    int priority = 0;   // 0: a watch's chosen date; 1: an extra page
    qint64 askedMs = 0; // when it first asked for its turn
};

struct NextLoad {
    std::optional<std::size_t> index; // the load to begin now
    std::optional<qint64> wakeMs;     // else when to look again; nothing while none is queued
};

// Which queued load begins now: in the order of priority, then of asking,
// the first whose host may be loaded; a host that has to wait holds none of
// the loads of other hosts.
NextLoad ChooseNextLoad(const std::vector<QueuedLoad> &queue, const SitePacing &pacing, qint64 nowMs);

} // namespace quarn
