#include "core/install_layout.h"

#include <QDir>
#include <QFileInfo>

namespace quarn {

namespace {
const QString kReaderName = QStringLiteral("quarn-reader");
} // namespace

QString InstalledProgramFolder()
{
    return QStringLiteral(QUARN_INSTALL_BINDIR);
}

QString InstalledReaderProgram()
{
    return QDir(QStringLiteral(QUARN_INSTALL_LIBEXECDIR)).filePath(QStringLiteral("quarn/") + kReaderName);
}

QString BuiltReaderProgram()
{
    return QDir(QStringLiteral(QUARN_BUILD_DIR)).filePath(kReaderName);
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

QStringList ReaderProgramCandidates(const QString &programPath)
{
    const QDir programFolder(QFileInfo(programPath).absolutePath());
    QStringList candidates{programFolder.filePath(kReaderName),
                           QDir::cleanPath(programFolder.filePath(QStringLiteral("../libexec/quarn/") + kReaderName)),
                           InstalledReaderProgram(), BuiltReaderProgram()};
    candidates.removeDuplicates();
    return candidates;
}

QString FindReaderProgram(const QString &programPath)
{
    const QStringList candidates = ReaderProgramCandidates(programPath);
    for (const QString &candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return candidates.constFirst();
}

} // namespace quarn
