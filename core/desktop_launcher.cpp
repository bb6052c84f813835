#include "core/desktop_launcher.h"

#include "core/app_identity.h"
#include "core/desktop_entry.h"
#include "core/settings_file.h"

#include <QDir>
#include <QFile>

namespace quarn {

QByteArray DesktopLauncherContent(const QString &programPath)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Veyo特价机票\n"
                                        "Comment=特价机票秒杀\n"
                                        "Exec=") +
                         DesktopEntryExec(programPath) + QStringLiteral("\nIcon=") + kAppId +
                         QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "X-KDE-Shortcuts=Ctrl+Shift+F\n");
    return text.toUtf8();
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
    if (!WriteFileAtomically(path, DesktopLauncherContent(programPath)))
        return false;
    // File managers start only launchers marked executable.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

} // namespace quarn
