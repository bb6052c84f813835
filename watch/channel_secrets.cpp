/*
 * Keeps, for each alert channel that takes a secret, where its secret stands, and moves that
 * secret between the secret store and the channel. read and store both go through begin, which
 * finds the channel, bumps the channel's ask number and sets Asking, or settles at once as
 * Unavailable when there is no store. The store answers later through a callback. The callback
 * acts only if its ask number is still the latest, then hands the value to the channel, records
 * the final state through setStatus (which emits changed) and emits answered.
 */
#include "watch/channel_secrets.h"

#include "core/alert_dispatcher.h"
#include "core/secret_store.h"

namespace quarn {

ChannelSecrets::ChannelSecrets(SecretStore *store, AlertDispatcher *dispatcher, QString stateFolder, QObject *parent)
    : QObject(parent), store_(store), dispatcher_(dispatcher), stateFolder_(std::move(stateFolder))
{
}

QString ChannelSecrets::key(const QString &channelKey) const
{
    // The key is built from both the channel key and the state folder, so two watches with
    // different folders keep separate secrets for the same channel.
    return WatchSecretKey(channelKey, stateFolder_);
}

AlertChannel *ChannelSecrets::channel(const QString &channelKey) const
{
    AlertChannel *channel = dispatcher_ ? dispatcher_->channel(channelKey) : nullptr;
    // A channel that does not take a secret counts as no channel, so begin, and with it read and
    // store, does nothing for it.
    return channel && channel->takesSecret() ? channel : nullptr;
}

void ChannelSecrets::readWanted()
{
    if (!dispatcher_)
        return;
    // Only channels still Unknown are read, so one already Asking, Kept, Missing or Unavailable is
    // left alone; read() is the way to ask again.
    for (const QPointer<AlertChannel> &channel : dispatcher_->channels())
        if (channel && channel->takesSecret() && channel->wantsSecret() &&
            status(channel->key()).state == State::Unknown)
            read(channel->key());
}

std::optional<ChannelSecrets::Ask> ChannelSecrets::begin(const QString &channelKey)
{
    AlertChannel *target = channel(channelKey);
    if (!target)
        return std::nullopt;
    // The number is bumped before the store check, so even an ask that fails at once outdates any
    // answer still pending. For example, a read gets 1 and a store then gets 2; the read's answer
    // compares 1 with 2 and is dropped.
    const quint64 number = ++asks_[channelKey];
    if (!store_) {
        // With no store, the channel is cleared rather than left with a secret from before.
        target->setSecret({});
        setStatus(channelKey, State::Unavailable, NoSecretServiceText());
        return std::nullopt;
    }
    setStatus(channelKey, State::Asking);
    // The store answers later, to this object only while it lives; the
    // channel may have gone meanwhile.
    return Ask{number, QPointer<AlertChannel>(target)};
}

void ChannelSecrets::read(const QString &channelKey)
{
    const std::optional<Ask> asked = begin(channelKey);
    if (!asked)
        return;
    store_->read(key(channelKey), this,
                 [this, channelKey, number = asked->number,
                  target = asked->channel](const Result<std::optional<QString>> &secret) {
                     // Only the newest ask's answer may set the channel and status; an older one
                     // would undo a later write.
                     if (asks_.value(channelKey) != number)
                         return; // a later read or write answers for it
                     if (target)
                         target->setSecret(secret.value.value_or(QString()));
                     if (!secret.ok())
                         setStatus(channelKey, State::Unavailable, secret.problem);
                     else
                         setStatus(channelKey, secret.value && !secret.value->isEmpty() ? State::Kept : State::Missing);
                     emit answered(channelKey);
                 });
}

void ChannelSecrets::store(const QString &channelKey, const QString &secret)
{
    const std::optional<Ask> asked = begin(channelKey);
    if (!asked)
        return;
    store_->write(key(channelKey), secret, this,
                  [this, channelKey, number = asked->number, target = asked->channel, secret](const Outcome &written) {
                      if (asks_.value(channelKey) != number)
                          return;
                      // A password the store could not keep is not used either:
                      // e-mail stays off rather than work until the next start.
                      if (target)
                          target->setSecret(written.ok() ? secret : QString());
                      if (!written.ok())
                          setStatus(channelKey, State::Unavailable, written.problem);
                      else
                          setStatus(channelKey, secret.isEmpty() ? State::Missing : State::Kept);
                      emit answered(channelKey);
                  });
}

void ChannelSecrets::setStatus(const QString &channelKey, State state, const QString &problem)
{
    // The whole Status is replaced, so the default empty problem clears an earlier reason once the
    // state is no longer Unavailable.
    statuses_.insert(channelKey, Status{state, problem});
    emit changed(channelKey);
}

} // namespace quarn
