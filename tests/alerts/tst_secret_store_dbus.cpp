// The mail password in the desktop's secret service, against a private
// gnome-keyring-daemon on a private session bus (CTest runs this test under
// dbus-run-session): kept and read back, removed, never written anywhere
// in clear, and where no secret service answers, a plain-words problem
// instead of a fallback file.

#include "alerts/keychain_secret_store.h"
#include "support/private_keyring.h"

#include <QDirIterator>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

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
    void noSecretServiceSaysSo();
    void keptReadAndRemoved();
    void passwordNowhereOnDiskInClear();

private:
    ReadAnswer read(const QString &key);
    QString write(const QString &key, const QString &secret);

    QTemporaryDir home_;
    PrivateKeyring keyring_;
    KeychainSecretStore store_;
    QObject receiver_;
};

void tst_SecretStoreDbus::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY2(!SecretServiceRuns(), "this bus has a secret service already; run under a private dbus-run-session");
    // Everything the keyring and the program write lands in one folder the test searches.
    RedirectDesktopFolders(home_);
}

ReadAnswer tst_SecretStoreDbus::read(const QString &key)
{
    ReadAnswer answer;
    store_.read(key, &receiver_, [&answer](const Result<std::optional<QString>> &secret) {
        answer = {true, secret.value, secret.problem};
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.answered, 30000); }();
    return answer;
}

QString tst_SecretStoreDbus::write(const QString &key, const QString &secret)
{
    std::optional<QString> problem;
    store_.write(key, secret, &receiver_, [&problem](const Outcome &written) { problem = written.problem; });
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
    keyring_.start();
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
