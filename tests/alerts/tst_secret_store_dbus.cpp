// The mail password in the desktop's secret service, against a private
// gnome-keyring-daemon on a private session bus (CTest runs this test under
// dbus-run-session): kept and read back, removed, never written anywhere
// in clear, and where no secret service answers, a plain-words problem
// instead of a fallback file.

#include "alerts/keychain_secret_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quarn;

namespace {

const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
const QString kPassword = QStringLiteral("Qu4rn-邮件-密码-7f3a");

struct ReadAnswer {
    bool answered = false;
    std::optional<QString> secret;
    QString problem;
};

} // namespace

class tst_SecretStoreDbus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noSecretServiceSaysSo();
    void keptReadAndRemoved();
    void passwordNowhereOnDiskInClear();

private:
    ReadAnswer read(const QString &key);
    QString write(const QString &key, const QString &secret);
    void startKeyring();

    QTemporaryDir home_;
    QProcess keyring_;
    KeychainSecretStore store_;
    QObject receiver_;
};

void tst_SecretStoreDbus::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsService).value(),
             "this bus has a secret service already; run under a private dbus-run-session");
    // Everything the keyring and the program write lands in one folder the test searches.
    for (const char *folder : {"config", "data", "state", "cache", "runtime"})
        QDir(home_.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
    qputenv("XDG_STATE_HOME", home_.filePath("state").toUtf8());
    qputenv("XDG_CACHE_HOME", home_.filePath("cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home_.filePath("runtime").toUtf8());
}

void tst_SecretStoreDbus::cleanupTestCase()
{
    if (keyring_.state() != QProcess::NotRunning) {
        keyring_.terminate();
        if (!keyring_.waitForFinished(10000))
            keyring_.kill();
    }
}

void tst_SecretStoreDbus::startKeyring()
{
    keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    keyring_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    QVERIFY(keyring_.waitForStarted());
    // The keyring's own password, for its file on disk.
    keyring_.write("keyring-password-for-the-test\n");
    keyring_.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsService).value(),
                             30000);
}

ReadAnswer tst_SecretStoreDbus::read(const QString &key)
{
    ReadAnswer answer;
    store_.read(key, &receiver_, [&answer](std::optional<QString> secret, QString problem) {
        answer = {true, std::move(secret), std::move(problem)};
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.answered, 30000); }();
    return answer;
}

QString tst_SecretStoreDbus::write(const QString &key, const QString &secret)
{
    std::optional<QString> problem;
    store_.write(key, secret, &receiver_, [&problem](QString p) { problem = std::move(p); });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(problem.has_value(), 30000); }();
    return problem.value_or(QStringLiteral("no answer"));
}

void tst_SecretStoreDbus::noSecretServiceSaysSo()
{
    const ReadAnswer answer = read(QStringLiteral("email:/watch-1"));
    QVERIFY(!answer.secret);
    QCOMPARE(answer.problem, NoSecretServiceText());
    QCOMPARE(write(QStringLiteral("email:/watch-1"), kPassword), NoSecretServiceText());
}

void tst_SecretStoreDbus::keptReadAndRemoved()
{
    startKeyring();
    const QString key = QStringLiteral("email:/watch-1");
    ReadAnswer answer = read(key);
    QCOMPARE(answer.problem, QString());
    QVERIFY(!answer.secret);

    QCOMPARE(write(key, kPassword), QString());
    answer = read(key);
    QCOMPARE(answer.problem, QString());
    QCOMPARE(answer.secret, std::optional<QString>(kPassword));
    // Each watch has its own.
    QVERIFY(!read(QStringLiteral("email:/watch-2")).secret);

    QCOMPARE(write(key, QString()), QString());
    QVERIFY(!read(key).secret);
}

void tst_SecretStoreDbus::passwordNowhereOnDiskInClear()
{
    QCOMPARE(write(QStringLiteral("email:/watch-1"), kPassword), QString());
    QCOMPARE(read(QStringLiteral("email:/watch-1")).secret, std::optional<QString>(kPassword));
    int files = 0;
    QDirIterator it(home_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++files;
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains(kPassword.toUtf8()) && !bytes.contains(kPassword.toUtf8().toBase64()),
                 qPrintable(file.fileName()));
    }
    QVERIFY(files > 0); // the keyring's own file at least
}

QTEST_GUILESS_MAIN(tst_SecretStoreDbus)
#include "tst_secret_store_dbus.moc"
