#pragma once
// Hands each alert of a watch to every channel the user set up, each on its
// own: a channel that fails or hangs never holds another back. A failed send
// is tried again after growing pauses, unless the server refused it for good;
// when the last try fails too, the failure is reported once, so that the
// settings row and the watch's health can show it.

#include "core/query_outcome.h"
#include "core/remote_alert.h"
#include "core/services.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <vector>

namespace quarn {

// The pauses before the second, third … try: a server restarting or a phone
// line dropping for a few minutes still gets the alert, a day-long outage
// does not keep retrying an alert about a price long gone.
inline const std::vector<int> kAlertRetryDelaysMs{30'000, 120'000, 600'000};

class AlertDispatcher : public QObject {
    Q_OBJECT
public:
    AlertDispatcher(Clock &clock, std::vector<int> retryDelaysMs = kAlertRetryDelaysMs, QObject *parent = nullptr);

    void addChannel(AlertChannel *channel);
    const std::vector<QPointer<AlertChannel>> &channels() const { return channels_; }
    // Yuan; see WorthSending.
    void setMinimumDrop(qint32 yuan) { minimumDrop_ = yuan; }
    // The minimum drop and every channel's fields from the watch's settings.
    void configure(const AlertSettings &settings);
    // The channel with that key; null when there is none.
    AlertChannel *channel(const QString &key) const;

    // An alert of the watch, raised by a read that ended in readOutcome:
    // nothing goes out for a read that did not read flights, nor for a drop
    // below the minimum from the last alert of the same route and date that
    // reached a channel. Otherwise it goes to every channel that is set up,
    // and true comes back: a channel still waiting for its secret may take
    // it later through sendTo.
    bool dispatch(const RemoteAlert &alert, QueryOutcome readOutcome);
    // An alert that dispatch let through, to one channel, as dispatch sends
    // it (tried again, and counted once it reaches the channel).
    void sendTo(AlertChannel *channel, const RemoteAlert &alert);
    // "发送测试提醒": to one channel, past the minimum drop, tried once: the
    // user waits for its outcome.
    void sendTest(AlertChannel *channel, const RemoteAlert &alert);

signals:
    // A send ended: sent, failed after its last try, or refused for good;
    // test: it was a "发送测试提醒".
    void sendEnded(quarn::AlertChannel *channel, const QDateTime &at, const quarn::Outcome &sent, bool test);
    // A try failed and another follows.
    void willRetry(quarn::AlertChannel *channel, const quarn::Outcome &failed, int nextTry);

private:
    void attempt(QPointer<AlertChannel> channel, const RemoteAlert &alert, int tryIndex);
    // An alert reached a channel: the minimum drop counts from its price.
    void countSent(const RemoteAlert &alert);

    // The latest alert of a route and date that reached a channel.
    struct Sent {
        QDateTime time;
        qint32 price = 0;
    };

    Clock &clock_;
    std::vector<int> retryDelaysMs_;
    std::vector<QPointer<AlertChannel>> channels_;
    qint32 minimumDrop_ = 0;
    QHash<QString, Sent> lastSent_; // per route and date
};

} // namespace quarn
