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

// A channel's last send, in the channel's own group.
const QString kLastSendKey = QStringLiteral("/last_send");
const QString kLastProblemKey = QStringLiteral("/last_problem");

bool IsLoopbackHost(const QString &host)
{
    static const QRegularExpression ipv4Loopback(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    const QString h = host.toLower();
    return h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost")) || h == QLatin1String("::1") ||
           ipv4Loopback.match(h).hasMatch();
}

} // namespace

AlertSettingsFile AlertSettingsFile::inFolder(const QString &stateFolder)
{
    return AlertSettingsFile(QDir(stateFolder).filePath(QStringLiteral("alerts.ini")));
}

AlertSettings AlertSettingsFile::load() const
{
    return ReadSettings<AlertSettings>(QSettings(path_, QSettings::IniFormat), kAlertSettingsKeys);
}

Outcome AlertSettingsFile::save(const AlertSettings &settings) const
{
    // A new watch's folder appears with its first state file; the settings may come first.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    KeepToOwner(path_);
    QSettings ini(path_, QSettings::IniFormat);
    WriteSettings<AlertSettings>(ini, settings, kAlertSettingsKeys);
    ini.sync();
    if (ini.status() == QSettings::NoError)
        return {};
    return Outcome::failed(QStringLiteral("提醒设置无法写入 %1").arg(QDir::toNativeSeparators(path_)));
}

void AlertSettingsFile::saveSendOutcome(const QString &channelKey, const SendOutcome &outcome) const
{
    KeepToOwner(path_);
    QSettings ini(path_, QSettings::IniFormat);
    ini.setValue(channelKey + kLastSendKey, outcome.at.toString(Qt::ISODate));
    ini.setValue(channelKey + kLastProblemKey, outcome.problem);
}

std::optional<SendOutcome> AlertSettingsFile::sendOutcome(const QString &channelKey) const
{
    const QSettings ini(path_, QSettings::IniFormat);
    const QDateTime at = QDateTime::fromString(ini.value(channelKey + kLastSendKey).toString(), Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    return SendOutcome{at, ini.value(channelKey + kLastProblemKey).toString()};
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
