#include "core/runtime_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

constexpr int kLongestSocketPath = 107;

RuntimeFolder NoFolder(const QString &why)
{
    return {{why}, {}};
}

} // namespace

RuntimeFolder UserRuntimeFolder()
{
    // Qt checks the desktop's folder (owner and mode 0700) and falls back to
    // a private folder of its own under /tmp where it is missing or unsafe.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return NoFolder(QStringLiteral("没有只属于当前用户的运行文件夹（XDG_RUNTIME_DIR）。"));
    const QString path = QDir(base).filePath(QStringLiteral("quarn"));
    const QByteArray encoded = QFile::encodeName(path);
    // mkdir makes it with no rights for others; an existing one is checked,
    // never followed through a link.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return NoFolder(
            QStringLiteral("不能建立运行文件夹 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info = {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return NoFolder(QStringLiteral("运行文件夹 %1 不是一个文件夹。").arg(path));
    if (info.st_uid != ::geteuid())
        return NoFolder(QStringLiteral("运行文件夹 %1 属于另一个用户。").arg(path));
    if ((info.st_mode & 0077) != 0)
        return NoFolder(QStringLiteral("运行文件夹 %1 其他用户也能进入（权限应为 700）。").arg(path));
    return {{}, path};
}

bool FitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() <= kLongestSocketPath;
}

} // namespace quarn
