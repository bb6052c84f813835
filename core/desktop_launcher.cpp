#include "core/desktop_launcher.h"

#include "core/desktop_entry.h"
#include "core/settings_file.h"

#include <QDir>
#include <QFile>

namespace quarn {

QByteArray DesktopLauncherContent(const QString &programPath)
{
    // The hot key as KDE reads it from a launcher.
    return ProgramEntryContent(QStringLiteral("特价机票秒杀"), programPath,
                               QStringLiteral("X-KDE-Shortcuts=Ctrl+Shift+F"));
}

bool CreateDesktopShortcut(const QString &desktopDir, const QString &programPath)
{
    if (desktopDir.isEmpty())
        return false;
    const QDir desktop(desktopDir);
    if (!desktop.exists())
        return false;
    // Only a launcher of exactly this name counts: one the user renamed is
    // his own, and the fixed name comes back beside it.
    const QStringList names = desktop.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (name == kLauncherFileName)
            return false;

    const QString path = desktop.filePath(kLauncherFileName);
    if (!WriteFileAtomically(path, DesktopLauncherContent(programPath)).ok())
        return false;
    // File managers start only launchers marked executable.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

} // namespace quarn
