#pragma once
// The watch's side of alerts away from the desk: it sets the channels up
// from the watch's settings file, hands them each alert, keeps the outcome
// of every channel's last send in that file for the settings window, and
// tells the user once when a channel gave up, through the same desktop
// notification as the watch's health, so that a dead channel never looks
// like a quiet market.

#include "core/alert_dispatcher.h"
#include "core/services.h"

#include <QObject>
#include <QSet>

namespace quarn {

class RemoteAlerts : public QObject {
    Q_OBJECT
public:
    explicit RemoteAlerts(const Services &services, QObject *parent = nullptr);

    // The watch's alerts.ini.
    QString settingsPath() const { return settingsPath_; }
    // Reads the settings file afresh into the channels.
    void reload();
    // Keeps the settings in the watch's file and sets the channels up from
    // them; false with the reason in *problem when the file cannot be written.
    bool apply(const AlertSettings &settings, QString *problem = nullptr);
    // "发送测试提醒": the sample to the channel with that key, at once.
    void sendTest(const QString &channelKey, RemoteAlert sample);
    // See AlertDispatcher::dispatch.
    void send(const RemoteAlert &alert, QueryOutcome readOutcome);
    AlertDispatcher *dispatcher() const { return services_.alerts; }

signals:
    // A channel's last send ended; its outcome is in the settings file.
    void sendRecorded(const QString &channelKey);

private:
    void recordSend(AlertChannel *channel, const QDateTime &at, const QString &problem, bool test);

    Services services_;
    QString settingsPath_;
    QSet<QString> toldFailures_; // channels whose failure the user has heard of, until they send again
};

} // namespace quarn
