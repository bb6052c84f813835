// The alert settings file of a watch: what a missing file gives, that every
// field comes back as written, and how a channel's last send reads.

#include "core/alert_settings.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quarn;

class tst_AlertSettings : public QObject {
    Q_OBJECT

private slots:
    void missingFileGivesDefaults();
    void fieldsComeBack();
    void sendOutcome_data();
    void sendOutcome();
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

QTEST_GUILESS_MAIN(tst_AlertSettings)
#include "tst_alert_settings.moc"
