#pragma once
// The watch's side of alerts away from the desk: it sets the channels up
// from the watch's alerts.ini, hands them each alert, keeps the outcome of
// every channel's last send in that file for the settings window, and tells
// the user once when a channel gave up, through the same desktop
// notification as the watch's health, so that a dead channel never looks
// like a quiet market.
//
// A channel that logs in (e-mail) gets its password through ChannelSecrets.
// A channel set up without one (the store could not be read, or keeps none)
// cannot send: at an alert it asks the store again, and where there is
// still none its failure is told as a channel's that gave up; so is a
// channel set up but for a password the store cannot give, as soon as the
// store has answered.

#include "core/alert_dispatcher.h"
#include "core/alert_settings.h"
#include "core/outcome.h"
#include "core/services.h"
#include "watch/channel_secrets.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace quarn {

namespace test {
class WatchInternals;
}

class RemoteAlerts : public QObject {
    Q_OBJECT
public:
    explicit RemoteAlerts(const Services &services, QObject *parent = nullptr);

    const AlertSettingsFile &settingsFile() const { return settingsFile_; }
    ChannelSecrets &secrets() { return secrets_; }
    AlertDispatcher *dispatcher() const { return services_.alerts; }

    // Keeps the settings in the watch's file and sets the channels up from
    // them; a file that cannot be written says so, and the channels take
    // the settings all the same.
    Outcome apply(const AlertSettings &settings);
    // "发送测试提醒": the sample to the channel with that key, at once, or
    // once its secret has been read or written where that is under way.
    void sendTest(const QString &channelKey, RemoteAlert sample);
    // See AlertDispatcher::dispatch.
    void send(const RemoteAlert &alert, QueryOutcome readOutcome);
    // Reads the settings file afresh into the channels, and the secret of a
    // channel that wants one and was never asked for it: at start, and when
    // a watch with no window is told to (SIGHUP) after its file was edited.
    void reload();

signals:
    // A channel's last send ended; its outcome is in the settings file.
    void sendRecorded(const QString &channelKey);
    // An alert of the watch (not a test) could not go out through the
    // channel after its last try (problem), or the channel sent again after
    // that (problem empty), a test included.
    void channelHealthChanged(const QString &channelName, const QString &problem);

private:
    friend class test::WatchInternals;

    void recordSend(AlertChannel *channel, const QDateTime &at, const QString &problem, bool test);
    // A secret was read or written: what waited for it goes on.
    void secretChanged(const QString &channelKey);
    // Sends the test that waited for the channel's secret.
    void sendWaitingTest(const QString &channelKey);
    // Asks for the secret of every channel that is set up but has none, and
    // hands it the alert once the store answers.
    void askSecretsFor(const RemoteAlert &alert);
    // The alert that waited for the channel's secret: to the channel, or its
    // failure told where there is still no secret.
    void sendWaitingAlert(const QString &channelKey);
    // Why a channel that takes a secret has none to send with.
    QString secretProblem(const AlertChannel &channel) const;
    // After an answer of the store: a channel set up but for a secret that
    // could not be had is a failure the user is told of at once; one whose
    // secret came is well again.
    void tellSecretOutcome(const QString &channelKey);
    // The indicator's line for the channel, and one notification (title: "%1"
    // for the channel's name) until it sends again.
    void tellFailure(const AlertChannel &channel, const QString &problem, const QString &title);

    Services services_;
    AlertSettingsFile settingsFile_;
    ChannelSecrets secrets_;
    QSet<QString> toldFailures_;                // channels whose failure the user has heard of, until they send again
    QSet<QString> secretFailures_;              // of those, the ones whose secret could not be had
    QHash<QString, RemoteAlert> waitingTests_;  // per channel key, waiting for its secret
    QHash<QString, RemoteAlert> waitingAlerts_; // the latest, per channel key, waiting for its secret
};

} // namespace quarn
