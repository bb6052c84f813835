#pragma once
// The secrets of the channels that log in (e-mail's password): where each
// stands, read from the desktop's secret service (Services::secrets) and
// handed to its channel, and written there when the user gives a new one.
// Each watch keeps its own, under a key of the channel and the watch's
// state folder; a secret is never in the settings file nor in any other.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace quarn {

class AlertChannel;
class AlertDispatcher;
class SecretStore;

namespace test {
class WatchInternals;
}

class ChannelSecrets : public QObject {
    Q_OBJECT
public:
    // Where a channel's secret stands, as the settings window shows it.
    struct Status {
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
    using State = Status::State;

    // store and dispatcher may be null: no secret can be kept, or there is no channel.
    ChannelSecrets(SecretStore *store, AlertDispatcher *dispatcher, QString stateFolder, QObject *parent = nullptr);

    Status status(const QString &channelKey) const { return statuses_.value(channelKey); }
    // Asks the store afresh for the channel's secret (the settings window
    // does as it opens: a secret service may have started since).
    void read(const QString &channelKey);
    // Keeps a new secret in the store and, once it is kept there, hands it
    // to the channel; an empty one removes it. A secret the store could not
    // keep is not used either.
    void store(const QString &channelKey, const QString &secret);
    // Reads the secret of every channel that wants one and was never asked for it.
    void readWanted();
    // The channel with that key, where it takes a secret; null otherwise.
    AlertChannel *channel(const QString &channelKey) const;

signals:
    // status(channelKey) changed.
    void changed(const QString &channelKey);
    // The store answered a read or a write of the channel's secret; comes
    // after the change it made.
    void answered(const QString &channelKey);

private:
    friend class test::WatchInternals;

    // The key of a channel's secret in the store.
    QString key(const QString &channelKey) const;
    // Begins a read or write: the ask that the store's answer must still be
    // the latest of, and the channel it is for. None when there is no such
    // channel or no store (then said at once).
    struct Ask {
        quint64 number;
        QPointer<AlertChannel> channel;
    };
    std::optional<Ask> begin(const QString &channelKey);
    void setStatus(const QString &channelKey, State state, const QString &problem = {});

    SecretStore *store_;
    AlertDispatcher *dispatcher_;
    QString stateFolder_;
    QHash<QString, Status> statuses_;
    // Bumped by every read and write of a channel's secret: only the answer
    // to the latest one counts.
    QHash<QString, quint64> asks_;
};

} // namespace quarn
