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
bool AsOrdinaryUser(const std::function<bool()> &work);

// Gives root up for the rest of the process (user and group "nobody"), for
// tests whose every case needs file modes to hold; an ordinary user stays as
// is. HOME and the XDG folders move to a folder the new user owns, removed
// at exit. False when root could not be given up.
bool BecomeOrdinaryUser();

} // namespace quarn::test
