// The alert settings file of a watch: what a missing file gives, that every
// field comes back as written, that only its owner may read it, how a
// channel's last send reads, and which addresses carry alerts unencrypted.

#include "core/alert_settings.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace quarn;

class tst_AlertSettings : public QObject {
    Q_OBJECT

private slots:
    void missingFileGivesDefaults();
    void fieldsComeBack();
    void keptToItsOwner_data();
    void keptToItsOwner();
    void sendOutcome_data();
    void sendOutcome();
    void inTheClear_data();
    void inTheClear();
};

void tst_AlertSettings::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    const AlertSettings s = LoadAlertSettings(AlertSettingsPath(dir.filePath("no-such-watch")));
    QVERIFY(s.ntfyAddress.isEmpty() && s.mailServer.isEmpty() && s.webhookAddress.isEmpty());
    QCOMPARE(s.mailPort, 587);
    QCOMPARE(s.minimumDrop, 0);
}

void tst_AlertSettings::fieldsComeBack()
{
    QTemporaryDir dir;
    // A new watch's folder may not exist yet.
    const QString path = AlertSettingsPath(dir.filePath("quarn-watch-2"));
    AlertSettings s;
    s.ntfyAddress = QStringLiteral("https://ntfy.example.net/北京-上海");
    s.mailServer = QStringLiteral("smtp.example.net");
    s.mailPort = 465;
    s.mailUser = QStringLiteral("张三");
    s.mailRecipient = QStringLiteral("me@example.net");
    s.webhookAddress = QStringLiteral("http://127.0.0.1:8123/api/webhook/quarn");
    s.minimumDrop = 30;
    QVERIFY(SaveAlertSettings(path, s));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("alerts.ini"));

    const AlertSettings back = LoadAlertSettings(path);
    QCOMPARE(back.ntfyAddress, s.ntfyAddress);
    QCOMPARE(back.mailServer, s.mailServer);
    QCOMPARE(back.mailPort, s.mailPort);
    QCOMPARE(back.mailUser, s.mailUser);
    QCOMPARE(back.mailRecipient, s.mailRecipient);
    QCOMPARE(back.webhookAddress, s.webhookAddress);
    QCOMPARE(back.minimumDrop, s.minimumDrop);
}

void tst_AlertSettings::keptToItsOwner_data()
{
    QTest::addColumn<QString>("before"); // none, readable (by everyone: an older Quarn's file)
    QTest::addColumn<QString>("write");  // settings, outcome (of a send)
    QTest::newRow("new file, settings") << "none"
                                        << "settings";
    QTest::newRow("new file, a send's outcome") << "none"
                                                << "outcome";
    QTest::newRow("a file others may read, settings") << "readable"
                                                      << "settings";
    QTest::newRow("a file others may read, a send's outcome") << "readable"
                                                              << "outcome";
}

// The addresses are as good as passwords (a webhook's token, a private ntfy
// topic): whatever the umask, the file is its owner's alone.
void tst_AlertSettings::keptToItsOwner()
{
    QFETCH(QString, before);
    QFETCH(QString, write);
    QTemporaryDir dir;
    const QString path = AlertSettingsPath(dir.path());
    const mode_t umaskBefore = ::umask(0022);
    if (before == "readable") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[alerts]\nminimum_drop=10\n");
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup));
    }
    AlertSettings s;
    s.webhookAddress = QStringLiteral("https://hooks.example.net/T0KEN-s3cret");
    if (write == "settings")
        QVERIFY(SaveAlertSettings(path, s));
    else
        SaveSendOutcome(path, "webhook", {QDateTime(QDate(2026, 12, 12), QTime(9, 5)), QString()});
    ::umask(umaskBefore);

    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
    if (write == "settings")
        QCOMPARE(LoadAlertSettings(path).webhookAddress, s.webhookAddress);
    else
        QVERIFY(LoadSendOutcome(path, "webhook"));
    if (before == "readable")
        QCOMPARE(LoadAlertSettings(path).minimumDrop, write == "settings" ? 0 : 10);
}

void tst_AlertSettings::sendOutcome_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("text");
    QTest::newRow("sent") << QString() << QStringLiteral("12月12日 09:05 发送成功");
    QTest::newRow("failed") << QStringLiteral("服务器出错（HTTP 500）")
                            << QStringLiteral("12月12日 09:05 发送失败：服务器出错（HTTP 500）");
}

void tst_AlertSettings::sendOutcome()
{
    QFETCH(QString, problem);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = AlertSettingsPath(dir.path());
    QVERIFY(!LoadSendOutcome(path, "ntfy"));
    SaveSendOutcome(path, "ntfy", {QDateTime(QDate(2026, 12, 12), QTime(9, 5)), problem});
    const std::optional<SendOutcome> back = LoadSendOutcome(path, "ntfy");
    QVERIFY(back);
    QCOMPARE(SendOutcomeText(*back), text);
    QVERIFY(!LoadSendOutcome(path, "webhook"));
}

void tst_AlertSettings::inTheClear_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("inTheClear");
    QTest::newRow("https") << "https://ntfy.sh/quarn-8f3a" << false;
    QTest::newRow("http on a home network") << "http://192.168.1.20/quarn" << true;
    QTest::newRow("http to a name") << "http://ntfy.home.lan:8080/quarn" << true;
    QTest::newRow("HTTP in capitals") << "HTTP://ntfy.example.net/quarn" << true;
    QTest::newRow("a name that only begins like loopback") << "http://127.0.0.1.example.net/hook" << true;
    QTest::newRow("http to loopback") << "http://127.0.0.1:8123/api/webhook/quarn" << false;
    QTest::newRow("http to another loopback address") << "http://127.8.0.1/hook" << false;
    QTest::newRow("http to localhost") << "http://localhost:8123/hook" << false;
    QTest::newRow("http to IPv6 loopback") << "http://[::1]:8123/hook" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no address") << "ntfy.sh/quarn" << false;
}

void tst_AlertSettings::inTheClear()
{
    QFETCH(QString, address);
    QFETCH(bool, inTheClear);
    QCOMPARE(TravelsInTheClear(address), inTheClear);
}

QTEST_GUILESS_MAIN(tst_AlertSettings)
#include "tst_alert_settings.moc"
