/*
 * Sends an alert over HTTP and turns the server's reply into a problem text that is empty on
 * success. HttpAlertChannel keeps the address and its timeout and checks that the address is
 * usable. It takes the request and body for each alert from its subclasses, posts them once
 * through its own QNetworkAccessManager, and on the reply's end hands done the text
 * HttpAlertProblem makes. NtfyChannel posts the alert message as UTF-8 plain text with ntfy
 * headers; WebhookChannel posts JSON.
 */
#include "alerts/http_channels.h"

#include "core/error_boundary.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace quarn {

QString HttpAlertProblem(QNetworkReply &reply, int timeoutMs)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl url = reply.url();
    const QString server = url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    switch (reply.error()) {
    case QNetworkReply::NoError:
        // A reply without a network error still fails outside 200–299, including status 0 when the
        // reply carries no HTTP status.
        return status >= 200 && status < 300 ? QString() : QStringLiteral("服务器没有接受（HTTP %1）").arg(status);
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("服务器 %1 拒绝连接").arg(server);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器 %1").arg(url.host());
    // A transfer time-out ends the reply as cancelled.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // Seconds are rounded up, so 20000 ms reads as 20 and 1500 ms as 2.
        return QStringLiteral("服务器 %1 在 %2 秒内没有回应").arg(server).arg((timeoutMs + 999) / 1000);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("和服务器 %1 建立加密连接失败").arg(server);
    default:
        break;
    }
    // Errors not matched above report the HTTP status when it is 400 or more, and Qt's own error
    // text otherwise.
    if (status >= 400)
        return QStringLiteral("服务器出错（HTTP %1）").arg(status);
    return QStringLiteral("发送失败：%1").arg(reply.errorString());
}

HttpAlertChannel::HttpAlertChannel(int timeoutMs, QObject *parent) : AlertChannel(parent), timeoutMs_(timeoutMs) {}

bool HttpAlertChannel::isConfigured() const
{
    const QUrl u = url();
    return u.isValid() && !u.host().isEmpty() && (u.scheme() == "http" || u.scheme() == "https");
}

QString HttpAlertChannel::missingText() const
{
    return isConfigured() ? QString() : QStringLiteral("地址没有填写，或不是 http:// 或 https:// 开头的网址");
}

void HttpAlertChannel::send(const RemoteAlert &alert, std::function<void(SendResult)> done)
{
    if (!isConfigured()) {
        // Answered later all the same: a caller never sees done run inside send.
        QTimer::singleShot(0, this, [done, problem = missingText()] { done({problem}); });
        return;
    }
    QNetworkRequest req = request(alert);
    // The transfer timeout is what ends a hanging server's reply; it then arrives as
    // OperationCanceledError.
    req.setTransferTimeout(timeoutMs_);
    QNetworkReply *reply = network_.post(req, body(alert));
    const int timeoutMs = timeoutMs_;
    // Using this as the context means the answer is dropped once the channel is gone; the timeout
    // is copied so the lambda needs nothing else from the channel.
    connect(reply, &QNetworkReply::finished, this, [reply, done, timeoutMs] {
        // deleteLater only deletes on a later pass of the event loop, so the reply can still be
        // read below.
        reply->deleteLater();
        const QString problem = HttpAlertProblem(*reply, timeoutMs);
        RunGuarded("answer an HTTP send", [&] { done({problem}); });
    });
}

QNetworkRequest NtfyChannel::request(const RemoteAlert &alert) const
{
    QNetworkRequest req(url());
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    // Each name and value pair from NtfyHeaders becomes a raw header on top of the content type.
    for (const auto &[name, value] : NtfyHeaders(alert))
        req.setRawHeader(name, value);
    return req;
}

QByteArray NtfyChannel::body(const RemoteAlert &alert) const
{
    return RemoteAlertMessage(alert).toUtf8();
}

QNetworkRequest WebhookChannel::request(const RemoteAlert &) const
{
    QNetworkRequest req(url());
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return req;
}

QByteArray WebhookChannel::body(const RemoteAlert &alert) const
{
    return WebhookJson(alert);
}

} // namespace quarn
