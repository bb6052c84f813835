#pragma once
// The channels that speak HTTP: ntfy (a topic address on a server the user
// chooses) and a webhook (a JSON POST that Telegram bots, Home Assistant and
// the like take). Both post once per try through QNetworkAccessManager,
// which works on the event loop: a server that hangs costs the window
// nothing, and a try that gets no answer in time ends as a failure.

#include "core/remote_alert.h"

#include <QNetworkAccessManager>
#include <QUrl>

class QNetworkReply;

namespace quarn {

// How long one try waits for a server before it counts as failed.
inline constexpr int kHttpAlertTimeoutMs = 20'000;

// A failed HTTP try in plain words; empty when the reply is a success.
QString HttpAlertProblem(QNetworkReply &reply, int timeoutMs);

class HttpAlertChannel : public AlertChannel {
    Q_OBJECT
public:
    explicit HttpAlertChannel(int timeoutMs = kHttpAlertTimeoutMs, QObject *parent = nullptr);

    void setAddress(const QString &address) { address_ = address.trimmed(); }
    QString address() const { return address_; }
    // An http or https address with a host.
    bool isConfigured() const override;
    QString missingText() const override;
    void send(const RemoteAlert &alert, std::function<void(SendResult)> done) override;

protected:
    // The request and its body for one alert.
    virtual QNetworkRequest request(const RemoteAlert &alert) const = 0;
    virtual QByteArray body(const RemoteAlert &alert) const = 0;
    QUrl url() const { return QUrl(address_); }

private:
    QNetworkAccessManager network_;
    QString address_;
    int timeoutMs_;
};

class NtfyChannel : public HttpAlertChannel {
    Q_OBJECT
public:
    using HttpAlertChannel::HttpAlertChannel;
    QString name() const override { return QStringLiteral("ntfy"); }
    QString key() const override { return QStringLiteral("ntfy"); }
    void configure(const AlertSettings &settings) override { setAddress(settings.ntfyAddress); }

protected:
    QNetworkRequest request(const RemoteAlert &alert) const override;
    QByteArray body(const RemoteAlert &alert) const override;
};

class WebhookChannel : public HttpAlertChannel {
    Q_OBJECT
public:
    using HttpAlertChannel::HttpAlertChannel;
    QString name() const override { return QStringLiteral("Webhook"); }
    QString key() const override { return QStringLiteral("webhook"); }
    void configure(const AlertSettings &settings) override { setAddress(settings.webhookAddress); }

protected:
    QNetworkRequest request(const RemoteAlert &alert) const override;
    QByteArray body(const RemoteAlert &alert) const override;
};

} // namespace quarn
