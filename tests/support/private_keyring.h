#pragma once
// A gnome-keyring-daemon of a test's own, on the private session bus that
// CTest gives a test labelled dbus (tests/CMakeLists.txt): a secret service
// the test starts when it wants one and ends with it. Its files go where
// RedirectDesktopFolders pointed XDG_DATA_HOME.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace quarn::test {

inline const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");

// Whether a secret service answers on the session bus.
inline bool SecretServiceRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsService).value();
}

// HOME and the XDG folders inside home, so that everything the keyring and
// the program write lands where the test can search it.
inline void RedirectDesktopFolders(const QTemporaryDir &home)
{
    for (const char *folder : {"config", "data", "state", "cache", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_STATE_HOME", home.filePath("state").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
}

class PrivateKeyring {
public:
    ~PrivateKeyring()
    {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
    }

    bool isRunning() const { return daemon_.state() != QProcess::NotRunning; }

    // Starts the daemon, unlocked, and waits for it on the bus.
    void start()
    {
        QVERIFY2(!SecretServiceRuns(), "this bus has a secret service already; run under a private dbus-run-session");
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        QVERIFY(daemon_.waitForStarted());
        // The keyring's own password, for its file on disk.
        daemon_.write("keyring-password-for-the-test\n");
        daemon_.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(SecretServiceRuns(), 30000);
    }

private:
    QProcess daemon_;
};

} // namespace quarn::test
