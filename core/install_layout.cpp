#include "core/install_layout.h"

#include <QDir>
#include <QFileInfo>

namespace quarn {

QString InstalledProgramFolder()
{
    return QStringLiteral(QUARN_INSTALL_BINDIR);
}

QString InstalledHelperProgram(const QString &name)
{
    return QDir(QStringLiteral(QUARN_INSTALL_LIBEXECDIR)).filePath(QStringLiteral("quarn/") + name);
}

QString BuiltHelperProgram(const QString &name)
{
    return QDir(QStringLiteral(QUARN_BUILD_DIR)).filePath(name);
}

bool IsInstalledProgram(const QString &programPath, const QString &installFolder)
{
    if (programPath.isEmpty() || installFolder.isEmpty())
        return false;
    const QString folder = QFileInfo(programPath).absolutePath();
    const QFileInfo installed(installFolder);
    // /usr/bin may be reached through a link (/bin on a merged /usr).
    return QDir::cleanPath(folder) == QDir::cleanPath(installed.absoluteFilePath()) ||
           (installed.exists() && QFileInfo(folder).canonicalFilePath() == installed.canonicalFilePath());
}

bool IsInstalledProgram(const QString &programPath)
{
    return IsInstalledProgram(programPath, InstalledProgramFolder());
}

QStringList HelperProgramCandidates(const QString &programPath, const QString &name)
{
    const QDir programFolder(QFileInfo(programPath).absolutePath());
    QStringList candidates{programFolder.filePath(name),
                           QDir::cleanPath(programFolder.filePath(QStringLiteral("../libexec/quarn/") + name)),
                           InstalledHelperProgram(name), BuiltHelperProgram(name)};
    candidates.removeDuplicates();
    return candidates;
}

QString FindHelperProgram(const QString &programPath, const QString &name)
{
    const QStringList candidates = HelperProgramCandidates(programPath, name);
    for (const QString &candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return candidates.constFirst();
}

QString FindReaderProgram(const QString &programPath)
{
    return FindHelperProgram(programPath, kReaderProgramName);
}

} // namespace quarn
