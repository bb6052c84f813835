#include "support/doubles.h"

#include <QTimer>
#include <algorithm>

namespace quarn::test {

void FakeBrowser::readSnapshot(std::function<void(PageSnapshot)> done)
{
    ++reads;
    if (holdReads) {
        pending.push_back(std::move(done));
        return;
    }
    done(currentPage());
}

PageSnapshot FakeBrowser::currentPage() const
{
    return pageAt ? pageAt(navigations.isEmpty() ? QString() : navigations.last()) : page;
}

void FakeBrowser::releaseReads()
{
    auto held = std::move(pending);
    pending.clear();
    for (auto &done : held)
        done(currentPage());
}

void FakeBrowser::tellTurn(LoadTurn::State state, const QDateTime &siteWaitUntil, bool siteNamedTheTime)
{
    if (turnHandler)
        turnHandler(LoadTurn{state, siteWaitUntil, siteNamedTheTime});
}

QDateTime TestClock::now() const
{
    if (!pinned)
        return QDateTime::currentDateTime();
    const QDateTime time = *pinned;
    *pinned = pinned->addMSecs(stepMs);
    return time;
}

void FakeTray::show()
{
    visible = true;
    ++shows;
}

void FakeTray::hide()
{
    visible = false;
    ++hides;
}

void FakeTray::setToolTip(const QString &text)
{
    toolTip = text;
    ++toolTipCalls;
}

void FakeTray::showMessage(const QString &title, const QString &text, int)
{
    if (visible)
        messages << title + "\n" + text;
}

void FakeTray::click(Click c)
{
    if (handler)
        handler(c);
}

void RecordingNotifier::notifyWithAction(const QString &summary, const QString &body, const QString &actionText,
                                         std::function<void()> action)
{
    notify(summary, body);
    this->actionText = actionText;
    this->action = std::move(action);
}

void RecordingNotifier::activate()
{
    if (handler)
        handler();
}

void RecordingVerifier::open(const QString &address, std::function<void(const QString &)> closed)
{
    opened << address;
    this->closed = std::move(closed);
}

void RecordingVerifier::fail(const QString &problem)
{
    if (auto done = std::exchange(closed, {}))
        done(problem);
}

void RecordingHistory::record(const PriceReading &reading)
{
    readings.push_back(reading);
    emit readingRecorded(reading);
}

void RecordingHistory::recordFailedQuery(const FailedQuery &query)
{
    failedQueries.push_back(query);
    emit failedQueryRecorded(query);
}

void RecordingHistory::load(const Route &route, QObject *receiver, std::function<void(std::vector<PricePoint>)> done)
{
    ++loads;
    loadedFor << receiver;
    done(points(route));
}

std::vector<PricePoint> RecordingHistory::points(const Route &route) const
{
    std::vector<PricePoint> found;
    for (const PriceReading &r : readings)
        if (r.route == route)
            found.push_back({r.time.toMSecsSinceEpoch(), r.price, r.watchPrice});
    for (const FailedQuery &q : failedQueries)
        if (q.route == route)
            found.push_back({q.time.toMSecsSinceEpoch(), 0, std::nullopt, q.outcome});
    std::stable_sort(found.begin(), found.end(),
                     [](const PricePoint &a, const PricePoint &b) { return a.time < b.time; });
    return found;
}

void MemorySecretStore::read(const QString &key, QObject *receiver,
                             std::function<void(const Result<std::optional<QString>> &)> done)
{
    ++reads;
    const std::optional<QString> secret = kept.contains(key) ? std::optional<QString>(kept.value(key)) : std::nullopt;
    QTimer::singleShot(readDelayMs, receiver, [this, secret, done] {
        if (!unavailable.isEmpty())
            return done(Result<std::optional<QString>>::failed(unavailable));
        done(Result<std::optional<QString>>::done(secret));
    });
}

void MemorySecretStore::write(const QString &key, const QString &secret, QObject *receiver,
                              std::function<void(const Outcome &)> done)
{
    QTimer::singleShot(0, receiver, [this, key, secret, done] {
        if (!unavailable.isEmpty())
            return done(Outcome::failed(unavailable));
        if (secret.isEmpty())
            kept.remove(key);
        else
            kept.insert(key, secret);
        done(Outcome());
    });
}

} // namespace quarn::test
