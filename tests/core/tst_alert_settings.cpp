// The alert settings file of a watch: what a missing file gives, that every
// field comes back as written, that only its owner may read it, how a
// channel's last send reads, and which addresses carry alerts unencrypted.

#include "core/alert_settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace quarn;

class tst_AlertSettings : public QObject {
    Q_OBJECT

private slots:
    void missingFileGivesDefaults();
    void fieldsComeBack();
    void keysAsWritten_data();
    void keysAsWritten();
    void keptToItsOwner_data();
    void keptToItsOwner();
    void sendOutcome_data();
    void sendOutcome();
    void inTheClear_data();
    void inTheClear();
};

// A folder that does not exist loads as defaults: empty addresses, mail port 587 and a minimum
// drop of 0.
void tst_AlertSettings::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    const AlertSettings s = AlertSettingsFile::inFolder(dir.filePath("no-such-watch")).load();
    QVERIFY(s.ntfyAddress.isEmpty() && s.mailServer.isEmpty() && s.webhookAddress.isEmpty());
    QCOMPARE(s.mailPort, 587);
    QCOMPARE(s.minimumDrop, 0);
}

void tst_AlertSettings::fieldsComeBack()
{
    QTemporaryDir dir;
    // A new watch's folder may not exist yet.
    const QString path = AlertSettingsFile::inFolder(dir.filePath("quarn-watch-2")).path();
    AlertSettings s;
    // Non-ASCII text in an address and in the user name checks that Unicode comes back unchanged.
    s.ntfyAddress = QStringLiteral("https://ntfy.example.net/北京-上海");
    s.mailServer = QStringLiteral("smtp.example.net");
    s.mailPort = 465;
    s.mailUser = QStringLiteral("张三");
    s.mailRecipient = QStringLiteral("me@example.net");
    s.webhookAddress = QStringLiteral("http://127.0.0.1:8123/api/webhook/quarn");
    s.minimumDrop = 30;
    // save must create the missing folder for ok() to hold. The path inFolder gives names
    // alerts.ini inside that folder.
    QVERIFY(AlertSettingsFile(path).save(s).ok());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("alerts.ini"));

    // A fresh AlertSettingsFile reads from disk, so nothing can come back from the object that
    // saved.
    const AlertSettings back = AlertSettingsFile(path).load();
    QCOMPARE(back.ntfyAddress, s.ntfyAddress);
    QCOMPARE(back.mailServer, s.mailServer);
    QCOMPARE(back.mailPort, s.mailPort);
    QCOMPARE(back.mailUser, s.mailUser);
    QCOMPARE(back.mailRecipient, s.mailRecipient);
    QCOMPARE(back.webhookAddress, s.webhookAddress);
    QCOMPARE(back.minimumDrop, s.minimumDrop);
}

// The file's keys stay as earlier versions wrote them, each read into its
// field and written from it; a value the file lacks, or cannot hold, reads
// as the field's default.
void tst_AlertSettings::keysAsWritten_data()
{
    // Each row writes a raw INI file and names its key as section/key. A missing port reads as
    // 587, but a port of abc reads as 0; a negative minimum drop also reads as 0.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // as read and written back, in text
    QTest::newRow("ntfy address") << QByteArray("[ntfy]\naddress=https://ntfy.sh/q\n") << "ntfy/address"
                                  << "https://ntfy.sh/q";
    QTest::newRow("mail server") << QByteArray("[email]\nserver=smtp.example.net\n") << "email/server"
                                 << "smtp.example.net";
    QTest::newRow("mail port") << QByteArray("[email]\nport=465\n") << "email/port"
                               << "465";
    QTest::newRow("mail port missing") << QByteArray("[email]\nserver=x\n") << "email/port"
                                       << "587";
    QTest::newRow("mail port not a number") << QByteArray("[email]\nport=abc\n") << "email/port"
                                            << "0";
    QTest::newRow("mail user") << QByteArray("[email]\nuser=me\n") << "email/user"
                               << "me";
    QTest::newRow("mail recipient") << QByteArray("[email]\nrecipient=me@example.net\n") << "email/recipient"
                                    << "me@example.net";
    QTest::newRow("webhook") << QByteArray("[webhook]\naddress=http://127.0.0.1:1/h\n") << "webhook/address"
                             << "http://127.0.0.1:1/h";
    QTest::newRow("minimum drop") << QByteArray("[alerts]\nminimum_drop=30\n") << "alerts/minimum_drop"
                                  << "30";
    QTest::newRow("negative minimum drop is none") << QByteArray("[alerts]\nminimum_drop=-5\n") << "alerts/minimum_drop"
                                                   << "0";
}

void tst_AlertSettings::keysAsWritten()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    // The file is written by hand at the path inFolder gives, so load reads bytes that save did
    // not produce.
    const AlertSettingsFile settings = AlertSettingsFile::inFolder(dir.path());
    QFile raw(settings.path());
    QVERIFY(raw.open(QIODevice::WriteOnly));
    raw.write(file);
    raw.close();

    const AlertSettings read = settings.load();
    // Keyed like the file, this map picks the loaded field for key. It also lists every key that
    // save is expected to write.
    const QMap<QString, QString> fields{{"ntfy/address", read.ntfyAddress},
                                        {"email/server", read.mailServer},
                                        {"email/port", QString::number(read.mailPort)},
                                        {"email/user", read.mailUser},
                                        {"email/recipient", read.mailRecipient},
                                        {"webhook/address", read.webhookAddress},
                                        {"alerts/minimum_drop", QString::number(read.minimumDrop)}};
    QCOMPARE(fields.value(key), value);

    // Written back, every setting has its key, and this one its value.
    QVERIFY(settings.save(read).ok());
    // Read back with QSettings itself rather than AlertSettingsFile, so the check is on the file
    // as written.
    const QSettings written(settings.path(), QSettings::IniFormat);
    QStringList keys = written.allKeys();
    keys.sort();
    QStringList expected = fields.keys();
    expected.sort();
    // Sorting makes the comparison independent of the order allKeys returns. Every field is
    // written, even those the file lacked, and no other key appears.
    QCOMPARE(keys, expected);
    QCOMPARE(written.value(key).toString(), value);
}

// The four rows cross a new file with one that group and others may already read, and a full save
// with the save of a send outcome.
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
    const QString path = AlertSettingsFile::inFolder(dir.path()).path();
    // With a umask of 0022 a new file would be readable by group and others, so the 0600 check
    // below shows the code sets the mode itself. The old mask is restored once the writes are
    // done.
    const mode_t umaskBefore = ::umask(0022);
    if (before == "readable") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[alerts]\nminimum_drop=10\n");
        file.close();
        // Group write is granted as well, so both read and write bits must be taken away.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup));
    }
    AlertSettings s;
    s.webhookAddress = QStringLiteral("https://hooks.example.net/T0KEN-s3cret");
    if (write == "settings")
        QVERIFY(AlertSettingsFile(path).save(s).ok());
    else
        AlertSettingsFile(path).saveSendOutcome("webhook", {QDateTime(QDate(2026, 12, 12), QTime(9, 5)), QString()});
    ::umask(umaskBefore);

    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // Only the permission bits are compared; 0600 is read and write for the owner alone.
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
    if (write == "settings")
        QCOMPARE(AlertSettingsFile(path).load().webhookAddress, s.webhookAddress);
    else
        QVERIFY(AlertSettingsFile(path).sendOutcome("webhook"));
    // Saving a send outcome keeps the settings already in the file, so the old minimum drop of 10
    // survives. A full save of s writes its minimum of 0 over it.
    if (before == "readable")
        QCOMPARE(AlertSettingsFile(path).load().minimumDrop, write == "settings" ? 0 : 10);
}

// An empty problem reads as sent; any other reads as a failure followed by the problem. The time
// is shown as month, day and 24-hour time.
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
    const QString path = AlertSettingsFile::inFolder(dir.path()).path();
    // Before any save a channel has no outcome, and the optional comes back empty.
    QVERIFY(!AlertSettingsFile(path).sendOutcome("ntfy"));
    AlertSettingsFile(path).saveSendOutcome("ntfy", {QDateTime(QDate(2026, 12, 12), QTime(9, 5)), problem});
    const std::optional<SendOutcome> back = AlertSettingsFile(path).sendOutcome("ntfy");
    QVERIFY(back);
    QCOMPARE(SendOutcomeText(*back), text);
    // Outcomes are kept per channel key: saving ntfy's outcome leaves webhook's absent.
    QVERIFY(!AlertSettingsFile(path).sendOutcome("webhook"));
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
