#include "core/alert_settings.h"

#include "core/time_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace quarn {

namespace {

// Narrows the file to its owner before QSettings writes it, making it
// (empty) where it is missing: QSettings writes a new file through a
// temporary one, which takes the rights of the file it replaces and, where
// there is none, those of the umask. A file system without owners (a copy
// of the program on a memory stick) takes no rights at all, and the
// settings are written all the same.
void KeepToOwner(const QString &path)
{
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (file.exists()) {
        file.setPermissions(kOwnerOnly);
        return;
    }
    if (file.open(QIODevice::WriteOnly, kOwnerOnly))
        file.close();
}

bool IsLoopbackHost(const QString &host)
{
    static const QRegularExpression ipv4Loopback(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    const QString h = host.toLower();
    return h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")) || h == QLatin1String("::1") ||
           ipv4Loopback.match(h).hasMatch();
}

} // namespace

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
    KeepToOwner(path);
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
    KeepToOwner(path);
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
    const QString when = MomentText(outcome.at);
    return outcome.problem.isEmpty() ? when + QStringLiteral(" 发送成功")
                                     : when + QStringLiteral(" 发送失败：") + outcome.problem;
}

bool TravelsInTheClear(const QString &address)
{
    const QUrl url(address.trimmed());
    return url.scheme() == QLatin1String("http") && !url.host().isEmpty() && !IsLoopbackHost(url.host());
}

QString InTheClearText()
{
    return QStringLiteral("提醒以明文传输（http）：同一网络中的人可以看到它的地址和内容");
}

} // namespace quarn
