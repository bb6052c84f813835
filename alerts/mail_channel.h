#pragma once
// E-mail to one address over SMTP, always encrypted: TLS from the start on
// port 465, STARTTLS required on any other port, through libcurl. A server
// that refuses the sender, the recipient or the message for good (a 5xx
// reply) is told in its own words, and not tried again. curl's
// transfer blocks, so each try runs on a worker thread and answers on the
// channel's own thread; the window never waits for a mail server.

#include "core/remote_alert.h"

namespace quarn {

// How long one try may take, connection and dialogue together.
inline constexpr int kMailTimeoutMs = 30'000;

class MailChannel : public AlertChannel {
    Q_OBJECT
public:
    explicit MailChannel(int timeoutMs = kMailTimeoutMs, QObject *parent = nullptr);

    QString name() const override { return QStringLiteral("邮件"); }
    QString key() const override { return QStringLiteral("email"); }
    void configure(const AlertSettings &settings) override;
    // Certificates to trust besides the system's (a test's throw-away one).
    void setExtraCaFile(const QString &path) { caFile_ = path; }
    // A server, a recipient and a password.
    bool isConfigured() const override;
    QString missingText() const override;
    // The password is the secret; it is worth reading once a server and a
    // recipient are filled in. It comes from the desktop's secret service,
    // never from the settings file.
    bool takesSecret() const override { return true; }
    bool wantsSecret() const override;
    void setSecret(const QString &secret) override { password_ = secret; }
    // One try on a worker thread; done runs on the channel's thread, and not
    // at all once the channel is gone.
    void send(const RemoteAlert &alert, std::function<void(SendResult)> done) override;

private:
    AlertSettings settings_;
    QString password_;
    QString caFile_;
    int timeoutMs_;
};

// The message as SMTP carries it: headers (the date from the alert's time,
// a Message-ID of its own, the subject as an RFC 2047 encoded-word), a blank
// line, the UTF-8 text.
QByteArray MailMessage(const RemoteAlert &alert, const QString &from, const QString &to);

} // namespace quarn
