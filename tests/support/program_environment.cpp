/*
 * Copies the test's environment for the real program. HOME and the XDG config, data, cache and
 * runtime folders move under root, the runtime folder gets mode 0700, and home gets a Desktop
 * folder.
 */
#include "support/program_environment.h"

namespace quarn::test {

QProcessEnvironment ProgramEnvironment(const QTemporaryDir &root)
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
    // QtWebEngine's sandbox will not run as root, so it is turned off only then.
    if (getuid() == 0)
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return env;
}

} // namespace quarn::test
