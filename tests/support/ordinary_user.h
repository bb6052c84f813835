#pragma once
// Runs a piece of a test as an ordinary user would meet it. Folder and file
// modes do not stop root, so as root the work runs in a child process that
// has given root up (user and group "nobody"); the files it touches must be
// reachable for that user.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarn::test {

inline constexpr uid_t kNobody = 65534;

// True when the work returned true.
inline bool AsOrdinaryUser(const std::function<bool()> &work)
{
    if (::geteuid() != 0)
        return work();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives root up for the rest of the process (user and group "nobody"), for
// tests whose every case needs file modes to hold; an ordinary user stays as
// is. HOME and the XDG folders move to a folder the new user owns, removed
// at exit. False when root could not be given up.
inline bool BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return true;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return false;
    static QTemporaryDir home;
    if (!home.isValid())
        return false;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QLatin1String(name));
        if (!QDir().mkpath(dir) ||
            !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
        qputenv(name, QFile::encodeName(dir));
    }
    return true;
}

} // namespace quarn::test
