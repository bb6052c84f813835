#include "watch/remote_alerts.h"

#include "core/error_boundary.h"
#include "core/price_history.h"
#include "core/secret_store.h"
#include "core/settings_file.h"

#include <QPointer>

namespace quarn {

using SecretState = ChannelSecrets::State;

RemoteAlerts::RemoteAlerts(const Services &services, QObject *parent)
    : QObject(parent), services_(services),
      settingsFile_(AlertSettingsFile::inFolder(
          StateFolder(services.paths.programPath, services.paths.stateHome, services.paths.watchName))),
      secrets_(services.secrets, services.alerts,
               StateFolder(services.paths.programPath, services.paths.stateHome, services.paths.watchName))
{
    connect(&secrets_, &ChannelSecrets::changed, this,
            GuardedHandler("go on after a secret", [this](const QString &channelKey) { secretChanged(channelKey); }));
    connect(&secrets_, &ChannelSecrets::answered, this,
            GuardedHandler("tell how a secret stands",
                           [this](const QString &channelKey) { tellSecretOutcome(channelKey); }));
    if (!services_.alerts)
        return;
    connect(services_.alerts, &AlertDispatcher::sendEnded, this,
            [this](AlertChannel *channel, const QDateTime &at, const Outcome &sent, bool test) {
                RunGuarded("record a send", [&] { recordSend(channel, at, sent.problem, test); });
            });
    reload();
}

void RemoteAlerts::reload()
{
    if (!services_.alerts)
        return;
    services_.alerts->configure(settingsFile_.load());
    secrets_.readWanted();
}

Outcome RemoteAlerts::apply(const AlertSettings &settings)
{
    const Outcome saved = settingsFile_.save(settings);
    if (services_.alerts) {
        services_.alerts->configure(settings);
        secrets_.readWanted();
    }
    return saved;
}

void RemoteAlerts::sendTest(const QString &channelKey, RemoteAlert sample)
{
    AlertChannel *channel = services_.alerts ? services_.alerts->channel(channelKey) : nullptr;
    if (!channel)
        return;
    sample.test = true;
    QString untried;
    if (channel->takesSecret()) {
        const ChannelSecrets::Status secret = secrets_.status(channelKey);
        if (secret.state == SecretState::Asking || (secret.state == SecretState::Unknown && channel->wantsSecret())) {
            // The password typed a moment ago may still be on its way to the store.
            waitingTests_.insert(channelKey, sample);
            if (secret.state == SecretState::Unknown)
                secrets_.read(channelKey);
            return;
        }
        if (secret.state == SecretState::Unavailable)
            untried = secret.problem;
    }
    if (untried.isEmpty() && !channel->isConfigured())
        untried = channel->missingText();
    if (!untried.isEmpty()) {
        // Nothing to try: the row says what is missing, and the desktop is not bothered.
        settingsFile_.saveSendOutcome(channelKey, {services_.clock->now(), untried});
        emit sendRecorded(channelKey);
        return;
    }
    services_.alerts->sendTest(channel, sample);
}

void RemoteAlerts::send(const RemoteAlert &alert, QueryOutcome readOutcome)
{
    if (services_.alerts && services_.alerts->dispatch(alert, readOutcome))
        askSecretsFor(alert);
}

void RemoteAlerts::askSecretsFor(const RemoteAlert &alert)
{
    for (const QPointer<AlertChannel> &channel : services_.alerts->channels()) {
        if (!channel || !channel->takesSecret() || !channel->wantsSecret() || channel->isConfigured())
            continue;
        // A keyring that was locked or away may answer now: asked again at
        // every alert, and the alert goes once it has.
        const QString key = channel->key();
        waitingAlerts_.insert(key, alert);
        if (secrets_.status(key).state != SecretState::Asking)
            secrets_.read(key);
    }
}

void RemoteAlerts::secretChanged(const QString &channelKey)
{
    if (secrets_.status(channelKey).state == SecretState::Asking)
        return;
    sendWaitingTest(channelKey);
    sendWaitingAlert(channelKey);
}

void RemoteAlerts::sendWaitingAlert(const QString &channelKey)
{
    const auto waiting = waitingAlerts_.find(channelKey);
    if (waiting == waitingAlerts_.end())
        return;
    const RemoteAlert alert = *waiting;
    waitingAlerts_.erase(waiting);
    AlertChannel *channel = secrets_.channel(channelKey);
    if (!channel)
        return;
    if (channel->isConfigured()) {
        services_.alerts->sendTo(channel, alert);
        return;
    }
    if (!channel->wantsSecret())
        return; // no longer set up: nothing was expected of it
    // Set up to send this alert, the channel cannot: told as a channel that
    // gave up is, not passed over as one the user left unused.
    recordSend(channel, services_.clock->now(), secretProblem(*channel), false);
}

QString RemoteAlerts::secretProblem(const AlertChannel &channel) const
{
    const ChannelSecrets::Status secret = secrets_.status(channel.key());
    return secret.state == SecretState::Unavailable
               ? QStringLiteral("无法读取%1密码：%2").arg(channel.name(), secret.problem)
               : channel.missingText();
}

void RemoteAlerts::tellSecretOutcome(const QString &channelKey)
{
    AlertChannel *channel = secrets_.channel(channelKey);
    if (!channel)
        return;
    const SecretState state = secrets_.status(channelKey).state;
    if (state == SecretState::Kept) {
        // The secret was what kept the channel from sending: it can now.
        if (secretFailures_.remove(channelKey) && toldFailures_.remove(channelKey))
            emit channelHealthChanged(channel->name(), QString());
        return;
    }
    // A channel set up but for its secret cannot send a single alert: the
    // user hears of it now, while they can still mend it, and not only once
    // an alert has been lost.
    if ((state != SecretState::Unavailable && state != SecretState::Missing) || !channel->wantsSecret() ||
        channel->isConfigured())
        return;
    secretFailures_.insert(channelKey);
    tellFailure(*channel, secretProblem(*channel), QStringLiteral("%1 提醒无法发送"));
}

void RemoteAlerts::sendWaitingTest(const QString &channelKey)
{
    const auto waiting = waitingTests_.find(channelKey);
    if (waiting == waitingTests_.end())
        return;
    const RemoteAlert sample = *waiting;
    waitingTests_.erase(waiting);
    sendTest(channelKey, sample);
}

void RemoteAlerts::recordSend(AlertChannel *channel, const QDateTime &at, const QString &problem, bool test)
{
    if (!channel)
        return;
    const QString key = channel->key();
    settingsFile_.saveSendOutcome(key, {at, problem});
    emit sendRecorded(key);
    if (problem.isEmpty()) {
        secretFailures_.remove(key);
        if (toldFailures_.remove(key))
            emit channelHealthChanged(channel->name(), QString());
        return;
    }
    // The user pressing "发送测试提醒" reads the outcome in its row.
    if (test)
        return;
    tellFailure(*channel, problem, QStringLiteral("%1 提醒没有发出"));
}

void RemoteAlerts::tellFailure(const AlertChannel &channel, const QString &problem, const QString &title)
{
    const bool told = toldFailures_.contains(channel.key());
    toldFailures_.insert(channel.key());
    emit channelHealthChanged(channel.name(), problem);
    // Told once: a channel that stays down does not notify at every alert.
    if (told || !services_.notifier)
        return;
    services_.notifier->notify(title.arg(channel.name()), problem + QStringLiteral("。请在“提醒方式”中检查设置。"));
}

} // namespace quarn
