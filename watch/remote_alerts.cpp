#include "watch/remote_alerts.h"

#include "core/alert_settings.h"
#include "core/error_boundary.h"
#include "core/price_history.h"
#include "core/secret_store.h"
#include "core/settings_file.h"

#include <QPointer>

namespace quarn {

using SecretState = RemoteAlerts::SecretStatus::State;

RemoteAlerts::RemoteAlerts(const Services &services, QObject *parent)
    : QObject(parent), services_(services),
      stateFolder_(StateFolder(services.paths.programPath, services.paths.stateHome, services.paths.watchName)),
      settingsPath_(AlertSettingsPath(stateFolder_))
{
    if (!services_.alerts)
        return;
    connect(services_.alerts, &AlertDispatcher::sendEnded, this,
            [this](AlertChannel *channel, const QDateTime &at, const QString &problem, bool test) {
                RunGuarded("record a send", [&] { recordSend(channel, at, problem, test); });
            });
    reload();
}

void RemoteAlerts::reload()
{
    if (!services_.alerts)
        return;
    services_.alerts->configure(LoadAlertSettings(settingsPath_));
    readWantedSecrets();
}

bool RemoteAlerts::apply(const AlertSettings &settings, QString *problem)
{
    const bool saved = SaveAlertSettings(settingsPath_, settings, problem);
    if (services_.alerts) {
        services_.alerts->configure(settings);
        readWantedSecrets();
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
        const SecretStatus secret = secretStatus(channelKey);
        if (secret.state == SecretState::Asking || (secret.state == SecretState::Unknown && channel->wantsSecret())) {
            // The password typed a moment ago may still be on its way to the store.
            waitingTests_.insert(channelKey, sample);
            if (secret.state == SecretState::Unknown)
                readSecret(channelKey);
            return;
        }
        if (secret.state == SecretState::Unavailable)
            untried = secret.problem;
    }
    if (untried.isEmpty() && !channel->isConfigured())
        untried = channel->missingText();
    if (!untried.isEmpty()) {
        // Nothing to try: the row says what is missing, and the desktop is not bothered.
        SaveSendOutcome(settingsPath_, channelKey, {services_.clock->now(), untried});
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
        if (secretStatus(key).state != SecretState::Asking)
            readSecret(key);
    }
}

void RemoteAlerts::sendWaitingAlert(const QString &channelKey)
{
    const auto waiting = waitingAlerts_.find(channelKey);
    if (waiting == waitingAlerts_.end())
        return;
    const RemoteAlert alert = *waiting;
    waitingAlerts_.erase(waiting);
    AlertChannel *channel = secretChannel(channelKey);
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
    const SecretStatus secret = secretStatus(channel.key());
    return secret.state == SecretState::Unavailable
               ? QStringLiteral("无法读取%1密码：%2").arg(channel.name(), secret.problem)
               : channel.missingText();
}

void RemoteAlerts::tellSecretOutcome(const QString &channelKey)
{
    AlertChannel *channel = secretChannel(channelKey);
    if (!channel)
        return;
    const SecretState state = secretStatus(channelKey).state;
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

QString RemoteAlerts::secretKey(const QString &channelKey) const
{
    return WatchSecretKey(channelKey, stateFolder_);
}

AlertChannel *RemoteAlerts::secretChannel(const QString &channelKey) const
{
    AlertChannel *channel = services_.alerts ? services_.alerts->channel(channelKey) : nullptr;
    return channel && channel->takesSecret() ? channel : nullptr;
}

void RemoteAlerts::readWantedSecrets()
{
    for (const QPointer<AlertChannel> &channel : services_.alerts->channels())
        if (channel && channel->takesSecret() && channel->wantsSecret() &&
            secretStatus(channel->key()).state == SecretState::Unknown)
            readSecret(channel->key());
}

std::optional<RemoteAlerts::SecretAsk> RemoteAlerts::askForSecret(const QString &channelKey)
{
    AlertChannel *channel = secretChannel(channelKey);
    if (!channel)
        return std::nullopt;
    const quint64 ask = ++secretAsks_[channelKey];
    if (!services_.secrets) {
        channel->setSecret({});
        setSecretStatus(channelKey, SecretState::Unavailable, NoSecretServiceText());
        return std::nullopt;
    }
    setSecretStatus(channelKey, SecretState::Asking);
    // The store answers later, to this object only while it lives; the
    // channel may have gone meanwhile.
    return SecretAsk{ask, QPointer<AlertChannel>(channel)};
}

void RemoteAlerts::readSecret(const QString &channelKey)
{
    const std::optional<SecretAsk> asked = askForSecret(channelKey);
    if (!asked)
        return;
    services_.secrets->read(
        secretKey(channelKey), this,
        [this, channelKey, ask = asked->ask, target = asked->channel](std::optional<QString> secret, QString problem) {
            if (secretAsks_.value(channelKey) != ask)
                return; // a later read or write answers for it
            if (target)
                target->setSecret(secret.value_or(QString()));
            if (!problem.isEmpty())
                setSecretStatus(channelKey, SecretState::Unavailable, problem);
            else
                setSecretStatus(channelKey, secret && !secret->isEmpty() ? SecretState::Kept : SecretState::Missing);
            tellSecretOutcome(channelKey);
        });
}

void RemoteAlerts::storeSecret(const QString &channelKey, const QString &secret)
{
    const std::optional<SecretAsk> asked = askForSecret(channelKey);
    if (!asked)
        return;
    services_.secrets->write(secretKey(channelKey), secret, this,
                             [this, channelKey, ask = asked->ask, target = asked->channel, secret](QString problem) {
                                 if (secretAsks_.value(channelKey) != ask)
                                     return;
                                 // A password the store could not keep is not used either:
                                 // e-mail stays off rather than work until the next start.
                                 if (target)
                                     target->setSecret(problem.isEmpty() ? secret : QString());
                                 if (!problem.isEmpty())
                                     setSecretStatus(channelKey, SecretState::Unavailable, problem);
                                 else
                                     setSecretStatus(channelKey,
                                                     secret.isEmpty() ? SecretState::Missing : SecretState::Kept);
                                 tellSecretOutcome(channelKey);
                             });
}

void RemoteAlerts::setSecretStatus(const QString &channelKey, SecretStatus::State state, const QString &problem)
{
    secrets_.insert(channelKey, SecretStatus{state, problem});
    emit secretChanged(channelKey);
    if (state == SecretState::Asking)
        return;
    sendWaitingTest(channelKey);
    sendWaitingAlert(channelKey);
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
    SaveSendOutcome(settingsPath_, key, {at, problem});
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
