#pragma once
// Alerts that reach the user away from the desk: what one says, the
// interface every channel (ntfy, webhook, e-mail) stands behind, and the
// rules they share. The channels themselves live in alerts/; the watch only
// hands an alert to the AlertDispatcher (core/alert_dispatcher.h).

#include "core/addresses.h"
#include "core/alert_settings.h"
#include "core/outcome.h"
#include "core/price_band.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace quarn {

// One alert as every channel tells it.
struct RemoteAlert {
    QDateTime time;
    Route route;
    qint32 price = 0;
    std::optional<qint32> watchPrice;    // as it stood before the alert lowered it
    std::optional<qint32> historicalLow; // as it stood before this price
    QString alertText; // the window's status line: "当前价格是新的历史最低价格，请关注！"
    PriceVerdict verdict;
    QString bookingAddress; // where the route is booked
    bool test = false;      // sent by "发送测试提醒", not by a price
};

// "北京 → 上海 12月20日 ¥450"
QString RemoteAlertTitle(const RemoteAlert &alert);
// The alert text, the band and the booking address, one per line.
QString RemoteAlertMessage(const RemoteAlert &alert);

// The webhook's JSON body (README "Alerts away from the desk" lists the
// fields): route, date, price, watch price, historical low, alert text,
// band, booking address.
QByteArray WebhookJson(const RemoteAlert &alert);

// The ntfy request: the message as body, the rest as headers. ntfy reads
// RFC 2047 encoded-words in headers, the only way a Chinese title passes
// through HTTP header bytes.
QList<std::pair<QByteArray, QByteArray>> NtfyHeaders(const RemoteAlert &alert);

// How one try of a channel ended: sent, or the failure in plain words.
struct SendResult : Outcome {
    bool permanent = false; // the server refused for good (an address it does not take): another try cannot help
};

// One way to reach the user. send makes one attempt and returns at once;
// done runs later on the caller's thread with how it ended. Retrying is the
// dispatcher's business.
class AlertChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // "ntfy", "邮件", "Webhook": the settings row and the messages name it so.
    virtual QString name() const = 0;
    // "ntfy", "email", "webhook": its section in the settings file.
    virtual QString key() const = 0;
    // Takes its fields from the watch's settings.
    virtual void configure(const AlertSettings &settings) = 0;
    // Set up by the user; a channel that is not is never sent to.
    virtual bool isConfigured() const = 0;
    // What keeps it from being set up, in plain words, for the row of a
    // "发送测试提醒" that could not be tried.
    virtual QString missingText() const = 0;
    // A channel that logs in (e-mail) takes a secret, its password, which
    // the watch reads from the desktop's secret service and hands in; it is
    // never in the settings file.
    virtual bool takesSecret() const { return false; }
    // Its other fields are filled: the secret is worth reading.
    virtual bool wantsSecret() const { return false; }
    // The secret as the store keeps it; empty: none.
    virtual void setSecret(const QString &) {}
    virtual void send(const RemoteAlert &alert, std::function<void(SendResult)> done) = 0;
};

// Whether a further remote alert about a route and date goes out: the first
// always does; after it, only a price at least minimumDrop yuan below the
// last one sent for them, so that small moves page nobody. A minimum drop of
// 0 lets every alert through.
bool WorthSending(std::optional<qint32> lastSentPrice, qint32 price, qint32 minimumDrop);

} // namespace quarn
