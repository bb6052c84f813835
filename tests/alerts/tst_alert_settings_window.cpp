// The window "提醒方式": the ways into it, its fields as a screen reader finds
// them, the settings kept in the watch's alerts.ini, the mail password kept
// in the desktop's secret service only (a gnome-keyring of the test's own on
// its private session bus, which CTest starts) and what the e-mail row says
// without one, and what each row says after "发送测试提醒" against stand-ins
// on loopback, the mail server among them.

#include "alerts/http_channels.h"
#include "alerts/keychain_secret_store.h"
#include "alerts/mail_channel.h"
#include "core/alert_settings.h"
#include "gui/alert_settings_window.h"
#include "gui/history_window.h"
#include "support/http_stand_in.h"
#include "support/private_keyring.h"
#include "support/smtp_stand_in.h"
#include "support/test_window.h"

#include <QDirIterator>
#include <QMenu>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const QString kMailUser = QStringLiteral("zhang@example.net");
// Typed key by key: ASCII only.
const QString kMailPassword = QStringLiteral("Qu4rn-mail-7f3a");

struct Keychain {
    KeychainSecretStore keychain;
};

// A main window whose dispatcher has ntfy, e-mail and the webhook, as the
// program's has, and whose secrets go to the desktop's secret service.
struct WindowWithChannels : Keychain, TestWindow {
    WindowWithChannels() : TestWindow(1.0, SiteConfig::fixture(8080), &keychain), ntfy(5000), mail(5000), webhook(5000)
    {
        alerts.addChannel(&ntfy);
        alerts.addChannel(&mail);
        alerts.addChannel(&webhook);
        fillLists(QDate(2026, 12, 20));
        edit("txtFromCity")->setText(QStringLiteral("北京"));
        edit("txtToCity")->setText(QStringLiteral("上海"));
        window->show();
        if (!QTest::qWaitForWindowActive(window.get()))
            qFatal("the main window never became active");
    }
    AlertSettingsWindow *settingsWindow() { return window->findChild<AlertSettingsWindow *>(); }
    QString settingsPath() { return watch().remoteAlerts().settingsFile().path(); }
    QLineEdit *field(const QString &accessibleName)
    {
        for (QLineEdit *e : settingsWindow()->findChildren<QLineEdit *>())
            if (e->accessibleName() == accessibleName)
                return e;
        qFatal("no field %s", qPrintable(accessibleName));
    }
    // Typed as a user types: into the field with the focus, then Enter.
    void type(const QString &accessibleName, const QString &text)
    {
        QLineEdit *typedInto = field(accessibleName);
        typedInto->setFocus();
        QTest::keyClicks(typedInto, text);
        QTest::keyClick(typedInto, Qt::Key_Return);
    }
    // Server, port, user and recipient of the e-mail row.
    void typeMailSettings(quint16 port, const QString &recipient = QStringLiteral("me@example.net"))
    {
        type(QStringLiteral("邮件服务器"), QStringLiteral("127.0.0.1"));
        Find<QSpinBox>(*settingsWindow(), "spnMailPort")->setValue(port);
        type(QStringLiteral("邮件用户"), kMailUser);
        type(QStringLiteral("收件人"), recipient);
    }
    void openSettings() { QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier); }

    NtfyChannel ntfy;
    MailChannel mail;
    WebhookChannel webhook;
};

// What the keyring keeps under key, read as the program reads it; none
// too when it does not answer in time.
std::optional<QString> ReadKeyring(const QString &key)
{
    std::optional<QString> kept;
    bool answered = false;
    QObject receiver;
    KeychainSecretStore().read(key, &receiver, [&](const Result<std::optional<QString>> &secret) {
        if (!secret.ok())
            qWarning("the keyring answers: %s", qPrintable(secret.problem));
        kept = secret.value;
        answered = true;
    });
    const QDeadlineTimer deadline(30000);
    while (!answered && !deadline.hasExpired())
        QTest::qWait(20);
    return kept;
}

// The files below folder that hold the secret in clear: as UTF-8, UTF-16 or Base64.
QStringList FilesHolding(const QString &folder, const QString &secret)
{
    QStringList holding;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2);
        if (bytes.contains(secret.toUtf8()) || bytes.contains(utf16) || bytes.contains(secret.toUtf8().toBase64()))
            holding << file.fileName();
    }
    return holding;
}

// The files below folder.
int FileCount(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++count;
    return count;
}

// A right click on the widget, then the menu's entry that starts with "提醒方式".
void ChooseAlertSettings(QWidget *widget)
{
    const QPoint pos = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QStringList texts;
    for (QAction *entry : menu->actions()) {
        texts << entry->text();
        if (entry->text().startsWith(QStringLiteral("提醒方式"))) {
            QVERIFY(texts.contains(QStringLiteral("价格走势")));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
            return;
        }
    }
    QFAIL(qPrintable(texts.join(", ")));
}

} // namespace

class tst_AlertSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opens_data();
    void opens();
    void settingsKeptInTheWatchFolder();
    void unencryptedAddressIsSaid_data();
    void unencryptedAddressIsSaid();
    // Rows without a secret service come first: once started, the keyring
    // runs for the rest of the test.
    void mailPassword_data();
    void mailPassword();
    void testSendSaysHowItEnded_data();
    void testSendSaysHowItEnded();

private:
    // Starts the private keyring, or skips a row that wants none once it runs.
    void needKeyring(bool wanted);

    QTemporaryDir home_;
    PrivateKeyring keyring_;
    SmtpStandIn smtp_{kMailUser, kMailPassword};
};

void tst_AlertSettingsWindow::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY2(!SecretServiceRuns(), "this bus has a secret service already; run under a private dbus-run-session");
    RedirectDesktopFolders(home_);
    QVERIFY(smtp_.start());
}

void tst_AlertSettingsWindow::needKeyring(bool wanted)
{
    if (wanted && !keyring_.isRunning())
        keyring_.start();
    else if (!wanted && keyring_.isRunning())
        QSKIP("the keyring runs already; run this row on its own");
}

void tst_AlertSettingsWindow::opens_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("price frame's menu") << "Frame3";
    QTest::newRow("flight list's menu") << "listQuarnInfo";
    QTest::newRow("Ctrl+,") << "key";
    QTest::newRow("history window's button") << "history";
}

void tst_AlertSettingsWindow::opens()
{
    QFETCH(QString, way);
    WindowWithChannels w;
    for (int round = 0; round < 2; ++round) {
        if (way == "key") {
            w.openSettings();
        } else if (way == "history") {
            QTest::keyClick(w.window.get(), Qt::Key_H, Qt::ControlModifier);
            QTRY_VERIFY(w->findChild<HistoryWindow *>());
            QPushButton *button = Find<QPushButton>(*w->findChild<HistoryWindow *>(), "cmd_actAlertSettings");
            QVERIFY(button->text().startsWith(QStringLiteral("提醒方式")));
            button->click();
        } else {
            QWidget *widget = w->findChild<QWidget *>(way);
            if (auto *list = qobject_cast<QListWidget *>(widget))
                widget = list->viewport();
            ChooseAlertSettings(widget);
        }
        QTRY_VERIFY(w.settingsWindow() && w.settingsWindow()->isVisible());
        QCOMPARE(w->findChildren<AlertSettingsWindow *>().size(), 1);
        QCOMPARE(w.settingsWindow()->windowTitle(), QStringLiteral("提醒方式"));
    }
}

void tst_AlertSettingsWindow::settingsKeptInTheWatchFolder()
{
    WindowWithChannels w;
    w.openSettings();
    QTRY_VERIFY(w.settingsWindow());
    const QMap<QString, QString> typed{
        {QStringLiteral("ntfy 地址"), QStringLiteral("https://ntfy.example.net/quarn")},
        {QStringLiteral("邮件服务器"), QStringLiteral("smtp.example.net")},
        {QStringLiteral("邮件用户"), QStringLiteral("zhang")},
        {QStringLiteral("收件人"), QStringLiteral("me@example.net")},
        {QStringLiteral("Webhook 地址"), QStringLiteral("http://127.0.0.1:8123/hook")},
    };
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        QLineEdit *field = w.field(it.key());
        field->setFocus();
        QTest::keyClicks(field, it.value());
        QTest::keyClick(field, Qt::Key_Return);
    }
    auto *port = Find<QSpinBox>(*w.settingsWindow(), "spnMailPort");
    QCOMPARE(port->accessibleName(), QStringLiteral("邮件端口"));
    Find<QSpinBox>(*w.settingsWindow(), "spnMinimumDrop")->setValue(40);

    const AlertSettings kept = AlertSettingsFile(w.settingsPath()).load();
    QCOMPARE(QFileInfo(w.settingsPath()).dir(), QFileInfo(w.root.filePath("program/log.dat")).dir());
    QCOMPARE(kept.ntfyAddress, typed[QStringLiteral("ntfy 地址")]);
    QCOMPARE(kept.mailServer, typed[QStringLiteral("邮件服务器")]);
    QCOMPARE(kept.mailUser, typed[QStringLiteral("邮件用户")]);
    QCOMPARE(kept.mailRecipient, typed[QStringLiteral("收件人")]);
    QCOMPARE(kept.webhookAddress, typed[QStringLiteral("Webhook 地址")]);
    QCOMPARE(kept.minimumDrop, 40);
    // The addresses are as good as passwords: the file is the user's alone.
    QCOMPARE(QFileInfo(w.settingsPath()).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // The channels follow at once.
    QCOMPARE(w.ntfy.address(), typed[QStringLiteral("ntfy 地址")]);

    // A new window reads them back.
    w.settingsWindow()->close();
    QTRY_VERIFY(!w.settingsWindow());
    Find<QAction>(*w.window, "actAlertSettings")->trigger();
    QTRY_VERIFY(w.settingsWindow());
    QCOMPARE(w.field(QStringLiteral("Webhook 地址"))->text(), typed[QStringLiteral("Webhook 地址")]);
    QCOMPARE(Find<QSpinBox>(*w.settingsWindow(), "spnMinimumDrop")->value(), 40);
}

void tst_AlertSettingsWindow::unencryptedAddressIsSaid_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("said");
    QTest::newRow("ntfy over https") << "ntfy 地址"
                                     << "https://ntfy.sh/quarn-8f3a" << false;
    QTest::newRow("ntfy over http on a home network") << "ntfy 地址"
                                                      << "http://192.168.1.20/quarn" << true;
    QTest::newRow("webhook over http to this machine") << "Webhook 地址"
                                                       << "http://127.0.0.1:8123/hook" << false;
    QTest::newRow("webhook over http to a home server") << "Webhook 地址"
                                                        << "http://homeassistant.local:8123/api/webhook/q" << true;
}

// An http address to another machine is allowed (a self-hosted server on a
// home network), and its row says that the alert crosses the network
// unencrypted, from the moment it is typed and whenever the window opens.
void tst_AlertSettingsWindow::unencryptedAddressIsSaid()
{
    QFETCH(QString, field);
    QFETCH(QString, address);
    QFETCH(bool, said);
    const QString key = field.startsWith("ntfy") ? QStringLiteral("ntfy") : QStringLiteral("webhook");
    WindowWithChannels w;
    w.openSettings();
    QTRY_VERIFY(w.settingsWindow());
    auto *note = Find<QLabel>(*w.settingsWindow(), qPrintable("lblInTheClear_" + key));
    QVERIFY(!note->isVisible());
    w.type(field, address);
    QCOMPARE(note->isVisible(), said);
    QCOMPARE(note->text(), QStringLiteral("提醒以明文传输（http）：同一网络中的人可以看到它的地址和内容"));
    // Allowed all the same: the address is kept and the channel takes it.
    QCOMPARE(key == "ntfy" ? w.ntfy.address() : w.webhook.address(), address);
    QVERIFY(key == "ntfy" ? w.ntfy.isConfigured() : w.webhook.isConfigured());
    // The rows' other words stay as they were.
    QCOMPARE(Find<QLabel>(*w.settingsWindow(), qPrintable("lblOutcome_" + key))->text(),
             QStringLiteral("还没有发送过"));

    w.settingsWindow()->close();
    QTRY_VERIFY(!w.settingsWindow());
    Find<QAction>(*w.window, "actAlertSettings")->trigger();
    QTRY_VERIFY(w.settingsWindow() && w.settingsWindow()->isVisible());
    QCOMPARE(Find<QLabel>(*w.settingsWindow(), qPrintable("lblInTheClear_" + key))->isVisible(), said);
}

void tst_AlertSettingsWindow::mailPassword_data()
{
    QTest::addColumn<bool>("secretService");
    QTest::newRow("no secret service") << false;
    QTest::newRow("gnome-keyring") << true;
}

void tst_AlertSettingsWindow::mailPassword()
{
    QFETCH(bool, secretService);
    needKeyring(secretService);
    HttpStandIn ntfyServer;
    WindowWithChannels w;
    w.openSettings();
    QTRY_VERIFY(w.settingsWindow());
    w.typeMailSettings(smtp_.port());
    QLineEdit *password = w.field(QStringLiteral("邮件密码"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    auto *secretLine = Find<QLabel>(*w.settingsWindow(), "lblMailSecret");
    auto *mailTest = Find<QPushButton>(*w.settingsWindow(), "cmdTest_email");

    if (!secretService) {
        // The row says why e-mail stays off; nothing can be typed or sent.
        QTRY_VERIFY(!password->isEnabled());
        QVERIFY(secretLine->isVisible());
        QCOMPARE(secretLine->text(), NoSecretServiceText());
        QVERIFY(!mailTest->isEnabled());
        QVERIFY(!w.mail.isConfigured());
        // Asked all the same (a shortcut, a stale button), the send says why.
        w.watch().remoteAlerts().sendTest(QStringLiteral("email"), w.watch().testAlert());
        QCOMPARE(Find<QLabel>(*w.settingsWindow(), "lblOutcome_email")->text(),
                 QStringLiteral("12月12日 09:05 发送失败：") + NoSecretServiceText());
        QVERIFY(smtp_.messages().isEmpty());
        // The other channels work.
        w.field(QStringLiteral("ntfy 地址"))->setText(ntfyServer.address());
        Find<QPushButton>(*w.settingsWindow(), "cmdTest_ntfy")->click();
        QTRY_COMPARE(Find<QLabel>(*w.settingsWindow(), "lblOutcome_ntfy")->text(),
                     QStringLiteral("12月12日 09:05 发送成功"));
        return;
    }

    // The keyring answers that it keeps none yet.
    QTRY_VERIFY_WITH_TIMEOUT(w.watch().remoteAlerts().secrets().status(QStringLiteral("email")).state ==
                                 ChannelSecrets::State::Missing,
                             30000);
    QVERIFY(password->isEnabled());
    QVERIFY(!secretLine->isVisible());
    QCOMPARE(password->placeholderText(), QString());
    w.type(QStringLiteral("邮件密码"), kMailPassword);
    // The field lets go of it at once, and says that it is kept once the keyring has it.
    QCOMPARE(password->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(password->placeholderText(), QStringLiteral("已保存"), 30000);
    QVERIFY(w.mail.isConfigured());
    QVERIFY(mailTest->isEnabled());

    // In the keyring, under a key of this watch's own.
    const QString key = WatchInternals::secretKey(w.watch(), QStringLiteral("email"));
    QVERIFY2(key.contains(QFileInfo(w.settingsPath()).absolutePath()), qPrintable(key));
    QCOMPARE(ReadKeyring(key), std::optional<QString>(kMailPassword));

    // In no file in clear: not in alerts.ini, nor anywhere under the state,
    // config, program and desktop folders, nor in the home of the keyring.
    QVERIFY(QFile::exists(w.settingsPath()));
    QVERIFY(!AlertSettingsFile(w.settingsPath()).load().mailServer.isEmpty());
    QCOMPARE(FilesHolding(w.root.path(), kMailPassword), QStringList());
    QCOMPARE(FilesHolding(home_.path(), kMailPassword), QStringList());
    QVERIFY(FileCount(w.root.path()) > 0);

    // A window opened again shows that one is kept, never the password.
    w.settingsWindow()->close();
    QTRY_VERIFY(!w.settingsWindow());
    Find<QAction>(*w.window, "actAlertSettings")->trigger();
    QTRY_VERIFY(w.settingsWindow());
    password = w.field(QStringLiteral("邮件密码"));
    QTRY_COMPARE_WITH_TIMEOUT(password->placeholderText(), QStringLiteral("已保存"), 30000);
    QCOMPARE(password->text(), QString());

    // The watch may go while the keyring has yet to answer a write (and the
    // window's read): the answers come to nobody, and the keyring keeps the
    // new password all the same.
    w.type(QStringLiteral("邮件密码"), QStringLiteral("another-password"));
    QVERIFY(w.watch().remoteAlerts().secrets().status(QStringLiteral("email")).state == ChannelSecrets::State::Asking);
    w.window.reset();
    const std::optional<QString> another(QStringLiteral("another-password"));
    const QDeadlineTimer deadline(30000);
    while (ReadKeyring(key) != another && !deadline.hasExpired())
        QTest::qWait(100);
    QCOMPARE(ReadKeyring(key), another);
}

void tst_AlertSettingsWindow::testSendSaysHowItEnded_data()
{
    QTest::addColumn<QString>("key");
    // ok, refused, error, none (no address typed); for e-mail also wrong
    // (password), silent (takes the connection, never speaks) and
    // refusing (the recipient, for good)
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("outcome"); // %1: the port
    QTest::newRow("ntfy: sent") << "ntfy"
                                << "ok" << QStringLiteral("12月12日 09:05 发送成功");
    QTest::newRow("webhook: sent") << "webhook"
                                   << "ok" << QStringLiteral("12月12日 09:05 发送成功");
    QTest::newRow("webhook: refused connection")
        << "webhook"
        << "refused" << QStringLiteral("12月12日 09:05 发送失败：服务器 127.0.0.1:%1 拒绝连接");
    QTest::newRow("ntfy: server error") << "ntfy"
                                        << "error" << QStringLiteral("12月12日 09:05 发送失败：服务器出错（HTTP 500）");
    QTest::newRow("ntfy: no address")
        << "ntfy"
        << "none" << QStringLiteral("12月12日 09:05 发送失败：地址没有填写，或不是 http:// 或 https:// 开头的网址");
    QTest::newRow("e-mail: sent") << "email"
                                  << "ok" << QStringLiteral("12月12日 09:05 发送成功");
    QTest::newRow("e-mail: wrong password")
        << "email"
        << "wrong" << QStringLiteral("12月12日 09:05 发送失败：邮件服务器不接受这个用户名或密码");
    QTest::newRow("e-mail: refused connection")
        << "email"
        << "refused" << QStringLiteral("12月12日 09:05 发送失败：邮件服务器 127.0.0.1:%1 拒绝连接");
    QTest::newRow("e-mail: time-out") << "email"
                                      << "silent"
                                      << QStringLiteral(
                                             "12月12日 09:05 发送失败：邮件服务器 127.0.0.1:%1 在 5 秒内没有回应");
    QTest::newRow("e-mail: recipient refused")
        << "email"
        << "refusing"
        << QStringLiteral("12月12日 09:05 发送失败：邮件服务器拒绝了收件人 refused@example.net：550 5.1.1 "
                          "<refused@example.net>: Recipient address rejected: 5.1.1 User unknown in local recipient "
                          "table");
}

void tst_AlertSettingsWindow::testSendSaysHowItEnded()
{
    QFETCH(QString, key);
    QFETCH(QString, server);
    QFETCH(QString, outcome);
    const bool mail = key == "email";
    if (mail)
        needKeyring(true);
    HttpStandIn standIn(server == "error" ? HttpStandIn::Answer::ServerError : HttpStandIn::Answer::Ok);
    QTcpServer silent; // the system takes its connections; nobody greets
    quint16 port = mail ? smtp_.port() : standIn.port();
    QString address = standIn.address();
    if (server == "refused")
        address = HttpStandIn::RefusingAddress(&port);
    else if (server == "none")
        address.clear();
    else if (server == "silent" && silent.listen(QHostAddress::LocalHost, 0))
        port = silent.serverPort();
    smtp_.output.clear();

    WindowWithChannels w;
    w.mail.setExtraCaFile(smtp_.certificate());
    w.openSettings();
    QTRY_VERIFY(w.settingsWindow());
    auto *row = Find<QLabel>(*w.settingsWindow(), qPrintable("lblOutcome_" + key));
    QCOMPARE(row->text(), QStringLiteral("还没有发送过"));
    if (mail) {
        w.typeMailSettings(port, server == "refusing" ? QStringLiteral("refused@example.net")
                                                      : QStringLiteral("me@example.net"));
        // Typed, and still in the field when the button is pressed: the
        // test waits for the keyring to keep it.
        QLineEdit *password = w.field(QStringLiteral("邮件密码"));
        QTRY_VERIFY(password->isEnabled());
        password->setFocus();
        QTest::keyClicks(password, server == "wrong" ? QStringLiteral("wrong-password") : kMailPassword);
    } else {
        w.field(key == "ntfy" ? QStringLiteral("ntfy 地址") : QStringLiteral("Webhook 地址"))->setText(address);
    }

    Find<QPushButton>(*w.settingsWindow(), qPrintable("cmdTest_" + key))->click();
    QTRY_COMPARE_WITH_TIMEOUT(row->text(), outcome.contains("%1") ? outcome.arg(port) : outcome, 30000);
    if (mail) {
        QCOMPARE(smtp_.messages().size(), server == "ok" ? 1 : 0);
        if (server == "ok")
            QVERIFY(SmtpStandIn::BodyText(smtp_.messages().constFirst())
                        .startsWith(QStringLiteral("这是一条测试提醒：Quarn 能把提醒送到这里。")));
    } else {
        QCOMPARE(standIn.requests.size(), server == "ok" || server == "error" ? 1 : 0);
    }
    // A test is the user's own doing: no desktop notification about it, and
    // the indicator of the watch's health says nothing of it.
    QCOMPARE(w.notifier.sent, QStringList());
    QVERIFY(!w.label("lblQueryStatus")->toolTip().contains(QStringLiteral("提醒发送失败")));
}

QTEST_MAIN(tst_AlertSettingsWindow)
#include "tst_alert_settings_window.moc"
