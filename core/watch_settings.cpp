#include "core/watch_settings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quarn {

namespace {

// What "前后天数" offers at most.
constexpr int kMostNearbyDays = 3;

} // namespace

WatchSettingsFile WatchSettingsFile::inFolder(const QString &stateFolder)
{
    return WatchSettingsFile(QDir(stateFolder).filePath(QStringLiteral("watch.ini")));
}

WatchSettings WatchSettingsFile::load() const
{
    WatchSettings settings = ReadSettings<WatchSettings>(QSettings(path_, QSettings::IniFormat), kWatchSettingsKeys);
    settings.nearbyDays = std::min(settings.nearbyDays, kMostNearbyDays);
    return settings;
}

Outcome WatchSettingsFile::save(const WatchSettings &settings) const
{
    // A new watch's folder appears with its first state file; the settings may come first.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSettings ini(path_, QSettings::IniFormat);
    WriteSettings<WatchSettings>(ini, settings, kWatchSettingsKeys);
    ini.sync();
    if (ini.status() == QSettings::NoError)
        return {};
    return Outcome::failed(QStringLiteral("监视设置无法写入 %1").arg(QDir::toNativeSeparators(path_)));
}

} // namespace quarn
