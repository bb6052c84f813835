#pragma once
// The alert settings of one watch: one INI file, alerts.ini, in the watch's
// state folder (beside log.dat), so that copies of the program and further
// watches keep their own. It holds the channels' addresses, the minimum
// drop and the outcome of each channel's last send; never the mail
// password, which lives in the desktop's secret service. An address can be
// as good as a password (a webhook's token, a private ntfy topic): the file
// is readable and writable by its owner alone.

#include "core/outcome.h"
#include "core/settings_table.h"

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

// Every setting of alerts.ini: its key and the field it fills; the defaults
// are AlertSettings's own.
inline const SettingsKey<AlertSettings> kAlertSettingsKeys[] = {
    {"ntfy/address", &AlertSettings::ntfyAddress},
    {"email/server", &AlertSettings::mailServer},
    {"email/port", &AlertSettings::mailPort},
    {"email/user", &AlertSettings::mailUser},
    {"email/recipient", &AlertSettings::mailRecipient},
    {"webhook/address", &AlertSettings::webhookAddress},
    {"alerts/minimum_drop", &AlertSettings::minimumDrop, 0}, // no drop is less than none
};

// A watch's alerts.ini: the settings, and the outcome of each channel's
// last send under the channel's key ("ntfy", "email", "webhook").
class AlertSettingsFile {
public:
    // "<state folder>/alerts.ini"
    static AlertSettingsFile inFolder(const QString &stateFolder);
    explicit AlertSettingsFile(QString path) : path_(std::move(path)) {}

    const QString &path() const { return path_; }
    // Missing values come back as their defaults.
    AlertSettings load() const;
    Outcome save(const AlertSettings &settings) const;
    void saveSendOutcome(const QString &channelKey, const SendOutcome &outcome) const;
    std::optional<SendOutcome> sendOutcome(const QString &channelKey) const;

private:
    QString path_;
};

// "12月12日 09:05 发送成功", "12月12日 09:05 发送失败：服务器 … 拒绝连接"
QString SendOutcomeText(const SendOutcome &outcome);

// An alert to this address crosses the network unencrypted: plain http to a
// host other than this machine (a self-hosted server on a home network). It
// is allowed; the row says so.
bool TravelsInTheClear(const QString &address);

// What the row of such an address says.
QString InTheClearText();

} // namespace quarn
