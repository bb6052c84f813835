#pragma once
// The environment of the real program started by a test: HOME and the XDG
// folders in a temporary folder, on the test's X server.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <unistd.h>

namespace quarn::test {

inline QProcessEnvironment ProgramEnvironment(const QTemporaryDir &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"home", "config", "data", "cache", "runtime"})
        QDir(root.path()).mkpath(name);
    QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(root.path()).mkpath("home/Desktop");
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    env.remove("XDG_STATE_HOME");
    env.remove("QT_QPA_PLATFORM");
    if (getuid() == 0)
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return env;
}

} // namespace quarn::test
