#include "core/alert_dispatcher.h"

#include "core/error_boundary.h"

#include <QTimer>
#include <optional>

namespace quarn {

namespace {

// The cities are normalised and the date is numeric: none holds a newline.
QString RouteKey(const Route &route)
{
    return route.from + QLatin1Char('\n') + route.to + QLatin1Char('\n') + route.date;
}

} // namespace

AlertDispatcher::AlertDispatcher(Clock &clock, std::vector<int> retryDelaysMs, QObject *parent)
    : QObject(parent), clock_(clock), retryDelaysMs_(std::move(retryDelaysMs))
{
}

void AlertDispatcher::addChannel(AlertChannel *channel)
{
    channels_.emplace_back(channel);
}

void AlertDispatcher::configure(const AlertSettings &settings)
{
    minimumDrop_ = settings.minimumDrop;
    for (const QPointer<AlertChannel> &channel : channels_)
        if (channel)
            channel->configure(settings);
}

AlertChannel *AlertDispatcher::channel(const QString &key) const
{
    for (const QPointer<AlertChannel> &channel : channels_)
        if (channel && channel->key() == key)
            return channel;
    return nullptr;
}

bool AlertDispatcher::dispatch(const RemoteAlert &alert, QueryOutcome readOutcome)
{
    if (readOutcome != QueryOutcome::FlightsRead)
        return false;
    // Only an alert that reached someone holds the next ones back: one that
    // every channel gave up on, or one still on its way, does not.
    const auto sent = lastSent_.constFind(RouteKey(alert.route));
    const std::optional<qint32> lastPrice =
        sent == lastSent_.cend() ? std::nullopt : std::optional<qint32>(sent->price);
    if (!WorthSending(lastPrice, alert.price, minimumDrop_))
        return false;
    for (const QPointer<AlertChannel> &channel : channels_)
        if (channel && channel->isConfigured())
            attempt(channel, alert, 0);
    return true;
}

void AlertDispatcher::sendTo(AlertChannel *channel, const RemoteAlert &alert)
{
    attempt(channel, alert, 0);
}

void AlertDispatcher::sendTest(AlertChannel *channel, const RemoteAlert &alert)
{
    attempt(channel, alert, int(retryDelaysMs_.size()));
}

void AlertDispatcher::countSent(const RemoteAlert &alert)
{
    if (alert.test)
        return;
    Sent &last = lastSent_[RouteKey(alert.route)];
    // Tries end in any order: an older alert that arrives late does not
    // undo a newer one.
    if (last.time.isValid() && alert.time < last.time)
        return;
    last = {alert.time, alert.price};
}

void AlertDispatcher::attempt(QPointer<AlertChannel> channel, const RemoteAlert &alert, int tryIndex)
{
    if (!channel)
        return;
    QPointer<AlertDispatcher> self(this);
    channel->send(alert, [self, channel, alert, tryIndex](SendResult result) {
        if (!self || !channel)
            return;
        if (result.ok())
            self->countSent(alert);
        if (result.ok() || result.permanent || tryIndex >= int(self->retryDelaysMs_.size())) {
            emit self->sendEnded(channel, self->clock_.now(), result, alert.test);
            return;
        }
        emit self->willRetry(channel, result, tryIndex + 1);
        // Each channel waits on its own timer: the others go on meanwhile.
        QTimer::singleShot(self->retryDelaysMs_[tryIndex], self,
                           GuardedHandler("send a remote alert again", [self, channel, alert, tryIndex] {
                               self->attempt(channel, alert, tryIndex + 1);
                           }));
    });
}

} // namespace quarn
