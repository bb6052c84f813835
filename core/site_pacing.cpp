/*
 * Keeps pacing state for each host in a hash keyed by HostOf strings. loadStarted and documentCame
 * push a host's next allowed load later, and answered sets a wait named by the site or a doubling
 * back-off. earliestLoad takes the later of the two times, and ChooseNextLoad uses it to pick from
 * the queue. save and restore carry the state across processes as one text line per host, and
 * restore drops lines that no longer matter.
 */
#include "core/site_pacing.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <tuple>

namespace quarn {

namespace {

// ReasonKey and ReasonFromKey map the three reasons to keys and back; an unknown key gives
// nothing, and restore then skips the line.
const char *ReasonKey(SiteWaitReason reason)
{
    switch (reason) {
    case SiteWaitReason::RetryAfter:
        return "retry-after";
    case SiteWaitReason::Backoff:
        return "backoff";
    case SiteWaitReason::None:
        break;
    }
    return "none";
}

std::optional<SiteWaitReason> ReasonFromKey(QByteArrayView key)
{
    for (SiteWaitReason reason : {SiteWaitReason::None, SiteWaitReason::RetryAfter, SiteWaitReason::Backoff})
        if (key == ReasonKey(reason))
            return reason;
    return std::nullopt;
}

// An HTTP date is always in GMT, in English.
std::optional<qint64> HttpDate(const QString &text, const QString &format)
{
    // The C locale reads English month names whatever the user's locale is. The parsed fields are
    // then relabelled UTC without being shifted, since the text is GMT.
    QDateTime time = QLocale::c().toDateTime(text, format);
    if (!time.isValid())
        return std::nullopt;
    time.setTimeSpec(Qt::UTC);
    return time.toMSecsSinceEpoch();
}

} // namespace

SitePacing::SitePacing(PacingRules rules, Random random) : rules_(rules), random_(std::move(random)) {}

qint64 SitePacing::earliestLoad(const QString &host) const
{
    const auto found = hosts_.constFind(host);
    if (found == hosts_.cend())
        return 0;
    return std::max(found->nextLoadMs, found->wait.untilMs);
}

SiteWait SitePacing::siteWait(const QString &host, qint64 now) const
{
    const auto found = hosts_.constFind(host);
    if (found == hosts_.cend() || found->wait.untilMs <= now)
        return {};
    return found->wait;
}

void SitePacing::loadStarted(const QString &host, qint64 now)
{
    // The clamp keeps the draw within 0 to jitterMs. With gap 10000 and jitter 5000, a draw of
    // 7000 at now 0 gives 15000.
    const qint64 jitter = rules_.jitterMs > 0 ? std::clamp<qint64>(random_(rules_.jitterMs), 0, rules_.jitterMs) : 0;
    hosts_[host].nextLoadMs = now + rules_.gapMs + jitter;
}

void SitePacing::documentCame(const QString &host, qint64 now)
{
    Host &state = hosts_[host];
    // This only ever moves the time later. With gap 10000, a nextLoadMs of 12000 and a page at
    // 5000, the time becomes 15000.
    state.nextLoadMs = std::max(state.nextLoadMs, now + rules_.gapMs);
}

bool SitePacing::answered(const QString &host, qint64 now, const SiteAnswer &answer)
{
    Host &state = hosts_[host];
    const SiteWait before = state.wait;
    const int status = answer.httpStatus;
    // A named time is capped at now plus longestRetryAfterMs. A time already past leaves the old
    // wait in place, and refusals are not counted.
    if ((status == 429 || status == 503) && answer.retryAfterMs) {
        // The site named its time: that, and no back-off of our own on top.
        const qint64 until = std::min(*answer.retryAfterMs, now + rules_.longestRetryAfterMs);
        if (until > now)
            state.wait = {until, SiteWaitReason::RetryAfter};
    } else if (status == 429 || status == 403 || answer.verificationPage) {
        ++state.refusals;
        qint64 minutes = rules_.longestBackoffMinutes;
        // 2, 4, 8 …: doubling, without overflowing on a long row.
        if (state.refusals <= 30)
            minutes = std::min<qint64>(qint64(rules_.firstBackoffMinutes) << (state.refusals - 1),
                                       rules_.longestBackoffMinutes);
        state.wait = {now + minutes * rules_.minuteMs, SiteWaitReason::Backoff};
    } else if (status == 0 || status < 400) {
        // The site reads again.
        state.refusals = 0;
    }
    return state.wait != before;
}

void SitePacing::passedByHand(const QString &host, qint64 now)
{
    // Only a back-off still in force is cleared, and refusals stay, so a further refusal doubles
    // from where the row left off.
    const auto found = hosts_.find(host);
    if (found != hosts_.end() && found->wait.reason == SiteWaitReason::Backoff && found->wait.untilMs > now)
        found->wait = {};
}

QByteArray SitePacing::save() const
{
    QByteArray text;
    // Each line holds five space-separated words: host, nextLoadMs, refusals, untilMs and reason.
    for (auto it = hosts_.cbegin(); it != hosts_.cend(); ++it)
        text += it.key().toUtf8() + ' ' + QByteArray::number(it->nextLoadMs) + ' ' + QByteArray::number(it->refusals) +
                ' ' + QByteArray::number(it->wait.untilMs) + ' ' + ReasonKey(it->wait.reason) + '\n';
    return text;
}

void SitePacing::restore(const QByteArray &saved, qint64 now)
{
    for (const QByteArray &line : saved.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // A line with the wrong word count, an empty host, a bad number or an unknown reason is
        // skipped. Negative refusals become 0.
        if (words.size() != 5 || words[0].isEmpty())
            continue;
        bool ok[3] = {};
        Host host;
        host.nextLoadMs = words[1].toLongLong(&ok[0]);
        host.refusals = std::max(0, words[2].toInt(&ok[1]));
        host.wait.untilMs = words[3].toLongLong(&ok[2]);
        const std::optional<SiteWaitReason> reason = ReasonFromKey(words[4]);
        if (!ok[0] || !ok[1] || !ok[2] || !reason)
            continue;
        host.wait.reason = *reason;
        if (host.wait.untilMs <= now)
            host.wait = {};
        // A host that may be loaded and has no refusals to remember is no
        // different from one never loaded.
        if (host.nextLoadMs <= now && host.refusals == 0 && host.wait.reason == SiteWaitReason::None)
            continue;
        hosts_.insert(QString::fromUtf8(words[0]), host);
    }
}

std::optional<qint64> ParseRetryAfter(QByteArrayView value, qint64 nowMs)
{
    const QString text = QString::fromLatin1(value.data(), value.size()).simplified();
    if (text.isEmpty())
        return std::nullopt;
    // Delay-seconds must be digits only. For example, "120" at nowMs 1000 gives 121000, and an
    // overflowing or huge count is taken as a hundred years.
    bool isNumber = !text.isEmpty();
    for (QChar c : text)
        isNumber = isNumber && c.isDigit();
    if (isNumber) {
        bool ok = false;
        const qint64 seconds = text.toLongLong(&ok);
        // Digits beyond any sensible wait still mean "a long time".
        return nowMs + (ok && seconds < 100LL * 365 * 24 * 3600 ? seconds : 100LL * 365 * 24 * 3600) * 1000;
    }
    // The day of the week is left out: it adds nothing, and a two-digit
    // year has no day of the week until its century is known.
    const qsizetype comma = text.indexOf(QLatin1String(", "));
    // The weekday is dropped. For the IMF and RFC 850 forms this is the text after ", "; for
    // asctime, which has no comma, it is everything after the first space.
    const QString date = comma > 0 ? text.mid(comma + 2) : text.section(QLatin1Char(' '), 1);
    if (auto time = HttpDate(date, QStringLiteral("dd MMM yyyy HH:mm:ss 'GMT'")))
        return time;
    // RFC 850: a two-digit year more than 50 years ahead is in the past century.
    if (auto time = HttpDate(date, QStringLiteral("dd-MMM-yy HH:mm:ss 'GMT'"))) {
        QDateTime parsed = QDateTime::fromMSecsSinceEpoch(*time, Qt::UTC);
        const int nowYear = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).date().year();
        // With nowYear 2030, a two-digit 95 gives 2095, which is more than 50 years ahead, so it
        // becomes 1995. A two-digit 40 stays 2040.
        int year = nowYear / 100 * 100 + parsed.date().year() % 100;
        if (year > nowYear + 50)
            year -= 100;
        parsed.setDate(QDate(year, parsed.date().month(), parsed.date().day()));
        return parsed.toMSecsSinceEpoch();
    }
    // asctime, its day padded with a space that simplified() has taken out.
    if (comma < 0)
        return HttpDate(date, QStringLiteral("MMM d HH:mm:ss yyyy"));
    return std::nullopt;
}

QString HostOf(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString host = url.host().toLower();
    // A port of its own is a site of its own (the loopback sites of tests).
    return url.port() < 0 || host.isEmpty() ? host : host + QLatin1Char(':') + QString::number(url.port());
}

NextLoad ChooseNextLoad(const std::vector<QueuedLoad> &queue, const SitePacing &pacing, qint64 nowMs)
{
    std::vector<std::size_t> order(queue.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indexes instead of entries keeps next.index pointing into the caller's queue. Ties
    // are broken by askedMs, then by id.
    std::stable_sort(order.begin(), order.end(), [&queue](std::size_t a, std::size_t b) {
        return std::tie(queue[a].priority, queue[a].askedMs, queue[a].id) <
               std::tie(queue[b].priority, queue[b].askedMs, queue[b].id);
    });
    NextLoad next;
    for (std::size_t i : order) {
        const qint64 earliest = pacing.earliestLoad(queue[i].host);
        // The first ready entry is started at once, so wakeMs is cleared. Otherwise wakeMs ends as
        // the earliest time among blocked hosts, and it is empty only for an empty queue.
        if (earliest <= nowMs) {
            next.index = i;
            next.wakeMs.reset();
            return next;
        }
        next.wakeMs = next.wakeMs ? std::min(*next.wakeMs, earliest) : earliest;
    }
    return next;
}

} // namespace quarn
