#include "watch/remote_alerts.h"

#include "core/alert_settings.h"
#include "core/guarded.h"
#include "core/price_history.h"
#include "core/settings_file.h"

namespace quarn {

RemoteAlerts::RemoteAlerts(const Services &services, QObject *parent)
    : QObject(parent), services_(services),
      settingsPath_(AlertSettingsPath(
          StateFolder(services.paths.programPath, services.paths.stateHome, services.paths.watchName)))
{
    if (!services_.alerts)
        return;
    connect(services_.alerts, &AlertDispatcher::sendEnded, this,
            [this](AlertChannel *channel, const QDateTime &at, const QString &problem, bool test) {
                Guarded([&] { recordSend(channel, at, problem, test); });
            });
    reload();
}

void RemoteAlerts::reload()
{
    if (services_.alerts)
        services_.alerts->configure(LoadAlertSettings(settingsPath_));
}

bool RemoteAlerts::apply(const AlertSettings &settings, QString *problem)
{
    const bool saved = SaveAlertSettings(settingsPath_, settings, problem);
    if (services_.alerts)
        services_.alerts->configure(settings);
    return saved;
}

void RemoteAlerts::sendTest(const QString &channelKey, RemoteAlert sample)
{
    AlertChannel *channel = services_.alerts ? services_.alerts->channel(channelKey) : nullptr;
    if (!channel)
        return;
    sample.test = true;
    if (!channel->isConfigured()) {
        // Nothing to try: the row says what is missing, and the desktop is not bothered.
        SaveSendOutcome(
            settingsPath_, channelKey,
            {services_.clock->now(), QStringLiteral("地址没有填写，或不是 http:// 或 https:// 开头的网址")});
        emit sendRecorded(channelKey);
        return;
    }
    services_.alerts->sendTest(channel, sample);
}

void RemoteAlerts::send(const RemoteAlert &alert, QueryOutcome readOutcome)
{
    if (services_.alerts)
        services_.alerts->dispatch(alert, readOutcome);
}

void RemoteAlerts::recordSend(AlertChannel *channel, const QDateTime &at, const QString &problem, bool test)
{
    if (!channel)
        return;
    const QString key = channel->key();
    SaveSendOutcome(settingsPath_, key, {at, problem});
    emit sendRecorded(key);
    if (problem.isEmpty()) {
        toldFailures_.remove(key);
        return;
    }
    // The user pressing "发送测试提醒" reads the outcome in its row.
    if (test)
        return;
    // Told once: a channel that stays down does not notify at every alert.
    if (toldFailures_.contains(key) || !services_.notifier)
        return;
    toldFailures_.insert(key);
    services_.notifier->notify(QStringLiteral("%1 提醒没有发出").arg(channel->name()),
                               problem + QStringLiteral("。请在“提醒方式”中检查设置。"));
}

} // namespace quarn
