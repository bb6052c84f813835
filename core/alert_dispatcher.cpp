#include "core/alert_dispatcher.h"

#include "core/error_boundary.h"

#include <QTimer>

namespace quarn {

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
    if (readOutcome != QueryOutcome::FlightsRead || !WorthSending(lastSentPrice_, alert.price, minimumDrop_))
        return false;
    bool sent = false;
    for (const QPointer<AlertChannel> &channel : channels_) {
        if (!channel || !channel->isConfigured())
            continue;
        attempt(channel, alert, 0);
        sent = true;
    }
    if (sent)
        lastSentPrice_ = alert.price;
    return sent;
}

void AlertDispatcher::sendTest(AlertChannel *channel, const RemoteAlert &alert)
{
    attempt(channel, alert, int(retryDelaysMs_.size()));
}

void AlertDispatcher::attempt(QPointer<AlertChannel> channel, const RemoteAlert &alert, int tryIndex)
{
    if (!channel)
        return;
    QPointer<AlertDispatcher> self(this);
    channel->send(alert, [self, channel, alert, tryIndex](QString problem) {
        if (!self || !channel)
            return;
        if (problem.isEmpty() || tryIndex >= int(self->retryDelaysMs_.size())) {
            emit self->sendEnded(channel, self->clock_.now(), problem, alert.test);
            return;
        }
        emit self->willRetry(channel, problem, tryIndex + 1);
        // Each channel waits on its own timer: the others go on meanwhile.
        QTimer::singleShot(self->retryDelaysMs_[tryIndex], self,
                           GuardedHandler("send a remote alert again", [self, channel, alert, tryIndex] {
                               self->attempt(channel, alert, tryIndex + 1);
                           }));
    });
}

} // namespace quarn
