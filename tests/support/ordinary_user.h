#pragma once
// Runs a piece of a test as an ordinary user would meet it. Folder and file
// modes do not stop root, so as root the work runs in a child process that
// has given root up (user and group "nobody"); the files it touches must be
// reachable for that user.

#include <functional>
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

} // namespace quarn::test
