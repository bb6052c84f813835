#include "core/alert_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace quarn {

QString AlertSettingsPath(const QString &stateFolder)
{
    return QDir(stateFolder).filePath(QStringLiteral("alerts.ini"));
}

AlertSettings LoadAlertSettings(const QString &path)
{
    const QSettings ini(path, QSettings::IniFormat);
    AlertSettings s;
    s.ntfyAddress = ini.value("ntfy/address").toString();
    s.mailServer = ini.value("email/server").toString();
    s.mailPort = ini.value("email/port", s.mailPort).toInt();
    s.mailUser = ini.value("email/user").toString();
    s.mailRecipient = ini.value("email/recipient").toString();
    s.webhookAddress = ini.value("webhook/address").toString();
    s.minimumDrop = std::max(0, ini.value("alerts/minimum_drop", 0).toInt());
    return s;
}

bool SaveAlertSettings(const QString &path, const AlertSettings &settings, QString *problem)
{
    // A new watch's folder appears with its first state file; the settings may come first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue("ntfy/address", settings.ntfyAddress);
    ini.setValue("email/server", settings.mailServer);
    ini.setValue("email/port", settings.mailPort);
    ini.setValue("email/user", settings.mailUser);
    ini.setValue("email/recipient", settings.mailRecipient);
    ini.setValue("webhook/address", settings.webhookAddress);
    ini.setValue("alerts/minimum_drop", settings.minimumDrop);
    ini.sync();
    if (ini.status() == QSettings::NoError)
        return true;
    if (problem)
        *problem = QStringLiteral("提醒设置无法写入 %1").arg(QDir::toNativeSeparators(path));
    return false;
}

void SaveSendOutcome(const QString &path, const QString &channelKey, const SendOutcome &outcome)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(channelKey + "/last_send", outcome.at.toString(Qt::ISODate));
    ini.setValue(channelKey + "/last_problem", outcome.problem);
}

std::optional<SendOutcome> LoadSendOutcome(const QString &path, const QString &channelKey)
{
    const QSettings ini(path, QSettings::IniFormat);
    const QDateTime at = QDateTime::fromString(ini.value(channelKey + "/last_send").toString(), Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    return SendOutcome{at, ini.value(channelKey + "/last_problem").toString()};
}

QString SendOutcomeText(const SendOutcome &outcome)
{
    const QString when = outcome.at.toString(QStringLiteral("M月d日 HH:mm"));
    return outcome.problem.isEmpty() ? when + QStringLiteral(" 发送成功")
                                     : when + QStringLiteral(" 发送失败：") + outcome.problem;
}

} // namespace quarn
