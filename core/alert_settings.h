#pragma once
// The alert settings of one watch: one INI file, alerts.ini, in the watch's
// state folder (beside log.dat), so that copies of the program and further
// watches keep their own. It holds the channels' addresses, the minimum
// drop and the outcome of each channel's last send; never the mail
// password, which lives in the desktop's secret service. An address can be
// as good as a password (a webhook's token, a private ntfy topic): the file
// is readable and writable by its owner alone.

#include <QDateTime>
#include <QString>
#include <optional>

namespace quarn {

struct AlertSettings {
    QString ntfyAddress;
    QString mailServer;
    int mailPort = 587; // submission with STARTTLS; 465 is TLS from the start
    QString mailUser;
    QString mailRecipient;
    QString webhookAddress;
    qint32 minimumDrop = 0; // yuan, see WorthSending
};

// How a channel's last send ended.
struct SendOutcome {
    QDateTime at;
    QString problem; // empty: sent
};

// "<state folder>/alerts.ini"
QString AlertSettingsPath(const QString &stateFolder);

// Missing values come back as their defaults.
AlertSettings LoadAlertSettings(const QString &path);
// False with the reason in *problem when the file cannot be written.
bool SaveAlertSettings(const QString &path, const AlertSettings &settings, QString *problem = nullptr);

// Per channel key ("ntfy", "email", "webhook").
void SaveSendOutcome(const QString &path, const QString &channelKey, const SendOutcome &outcome);
std::optional<SendOutcome> LoadSendOutcome(const QString &path, const QString &channelKey);

// "12月12日 09:05 发送成功", "12月12日 09:05 发送失败：服务器 … 拒绝连接"
QString SendOutcomeText(const SendOutcome &outcome);

// An alert to this address crosses the network unencrypted: plain http to a
// host other than this machine (a self-hosted server on a home network). It
// is allowed; the row says so.
bool TravelsInTheClear(const QString &address);

// What the row of such an address says.
QString InTheClearText();

} // namespace quarn
