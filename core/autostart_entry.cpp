#include "core/autostart_entry.h"

#include "core/desktop_entry.h"
#include "core/settings_file.h"
#include "core/watches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quarn {

namespace {

// The name the start-at-login value has always had.
const QString kEntryName = QStringLiteral("derovizarava");

} // namespace

AutoStartEntry::AutoStartEntry(QString configHome, QString programPath, QString watchName)
    : configHome_(std::move(configHome)), programPath_(std::move(programPath)),
      watchName_(CanonicalWatchName(watchName))
{
}

QString AutoStartEntry::path() const
{
    if (configHome_.isEmpty())
        return {};
    const QString name = watchName_.isEmpty() ? kEntryName : kEntryName + QStringLiteral("-watch-") + watchName_;
    return configHome_ + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString AutoStartEntry::program() const
{
    return ReadEntryProgram(path());
}

Outcome AutoStartEntry::set() const
{
    const QString entry = path();
    if (entry.isEmpty())
        return Outcome::failed(QStringLiteral("没有用户配置文件夹（XDG_CONFIG_HOME），无法开机自动启动。"));
    QDir().mkpath(QFileInfo(entry).absolutePath());
    return WriteFileAtomically(entry, AutoStartEntryContent(programPath_, watchName_));
}

Outcome AutoStartEntry::remove() const
{
    const QString entry = path();
    if (entry.isEmpty())
        return {};
    QFile file(entry);
    if (file.remove())
        return {};
    const QFileInfo left(entry);
    if (!left.exists() && !left.isSymLink())
        return {};
    return Outcome::failed(file.errorString());
}

} // namespace quarn
