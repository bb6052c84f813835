#pragma once
// The watch's side of alerts away from the desk: it sets the channels up
// from the watch's settings file, hands them each alert, keeps the outcome
// of every channel's last send in that file for the settings window, and
// tells the user once when a channel gave up, through the same desktop
// notification as the watch's health, so that a dead channel never looks
// like a quiet market.
//
// A channel that logs in (e-mail) gets its password from the desktop's
// secret service (Services::secrets), under a key of its own for each
// watch; the password is never in the settings file nor in any other. A
// channel set up without one (the store could not be read, or keeps none)
// cannot send: at an alert it asks the store again, and where there is
// still none its failure is told as a channel's that gave up.

#include "core/alert_dispatcher.h"
#include "core/services.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

namespace quarn {

class RemoteAlerts : public QObject {
    Q_OBJECT
public:
    // Where a channel's secret stands, as the settings window shows it.
    struct SecretStatus {
        enum class State {
            Unknown,     // not asked yet
            Asking,      // a read or a write is under way
            Missing,     // the store keeps none
            Kept,        // the store keeps one, and the channel has it
            Unavailable, // no secret service answers: the channel stays off
        };
        State state = State::Unknown;
        QString problem; // Unavailable: why, in plain words
    };

    explicit RemoteAlerts(const Services &services, QObject *parent = nullptr);

    // The watch's alerts.ini.
    QString settingsPath() const { return settingsPath_; }
    // Reads the settings file afresh into the channels, and the secret of a
    // channel that wants one and was never asked for it.
    void reload();
    // Keeps the settings in the watch's file and sets the channels up from
    // them; false with the reason in *problem when the file cannot be written.
    bool apply(const AlertSettings &settings, QString *problem = nullptr);
    // "发送测试提醒": the sample to the channel with that key, at once, or
    // once its secret has been read or written where that is under way.
    void sendTest(const QString &channelKey, RemoteAlert sample);
    // See AlertDispatcher::dispatch.
    void send(const RemoteAlert &alert, QueryOutcome readOutcome);
    AlertDispatcher *dispatcher() const { return services_.alerts; }

    // The key of a channel's secret in the store: the channel's key and the
    // watch's state folder, so that every watch keeps its own password.
    QString secretKey(const QString &channelKey) const;
    SecretStatus secretStatus(const QString &channelKey) const { return secrets_.value(channelKey); }
    // Asks the store afresh for the channel's secret (the settings window
    // does as it opens: a secret service may have started since).
    void readSecret(const QString &channelKey);
    // Keeps a new secret in the store and, once it is kept there, hands it
    // to the channel; an empty one removes it.
    void storeSecret(const QString &channelKey, const QString &secret);

signals:
    // A channel's last send ended; its outcome is in the settings file.
    void sendRecorded(const QString &channelKey);
    // An alert of the watch (not a test) could not go out through the
    // channel after its last try (problem), or the channel sent again after
    // that (problem empty), a test included.
    void channelHealthChanged(const QString &channelName, const QString &problem);
    // secretStatus(channelKey) changed.
    void secretChanged(const QString &channelKey);

private:
    void recordSend(AlertChannel *channel, const QDateTime &at, const QString &problem, bool test);
    void readWantedSecrets();
    AlertChannel *secretChannel(const QString &channelKey) const;
    // Begins a read or write of the channel's secret: the ask that the
    // store's answer must still be the latest of, and the channel it is for.
    // None when there is no such channel or no store (then said at once).
    struct SecretAsk {
        quint64 ask;
        QPointer<AlertChannel> channel;
    };
    std::optional<SecretAsk> askForSecret(const QString &channelKey);
    void setSecretStatus(const QString &channelKey, SecretStatus::State state, const QString &problem = {});
    // Sends the tests that waited for the channel's secret.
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
    QString stateFolder_;
    QString settingsPath_;
    QSet<QString> toldFailures_;   // channels whose failure the user has heard of, until they send again
    QSet<QString> secretFailures_; // of those, the ones whose secret could not be had
    QHash<QString, SecretStatus> secrets_;
    // Bumped by every read and write of a channel's secret: only the answer
    // to the latest one counts.
    QHash<QString, quint64> secretAsks_;
    QHash<QString, RemoteAlert> waitingTests_;  // per channel key, waiting for its secret
    QHash<QString, RemoteAlert> waitingAlerts_; // the latest, per channel key, waiting for its secret
};

} // namespace quarn
