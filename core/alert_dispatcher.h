#pragma once
// Hands each alert of a watch to every channel the user set up, each on its
// own: a channel that fails or hangs never holds another back. A failed send
// is tried again after growing pauses; when the last try fails too, the
// failure is reported once, so that the settings row and the watch's health
// can show it.

#include "core/query_outcome.h"
#include "core/remote_alert.h"
#include "core/services.h"

#include <QObject>
#include <QPointer>
#include <optional>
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
    // below the minimum. Returns whether it went to the channels.
    bool dispatch(const RemoteAlert &alert, QueryOutcome readOutcome);
    // "发送测试提醒": to one channel, past the minimum drop, tried once: the
    // user waits for its outcome.
    void sendTest(AlertChannel *channel, const RemoteAlert &alert);

signals:
    // A send ended: on success (problem empty) or after its last try failed;
    // test: it was a "发送测试提醒".
    void sendEnded(quarn::AlertChannel *channel, const QDateTime &at, const QString &problem, bool test);
    // A try failed and another follows.
    void willRetry(quarn::AlertChannel *channel, const QString &problem, int nextTry);

private:
    void attempt(QPointer<AlertChannel> channel, const RemoteAlert &alert, int tryIndex);

    Clock &clock_;
    std::vector<int> retryDelaysMs_;
    std::vector<QPointer<AlertChannel>> channels_;
    qint32 minimumDrop_ = 0;
    std::optional<qint32> lastSentPrice_;
};

} // namespace quarn
