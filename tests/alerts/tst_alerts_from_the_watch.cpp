// Alerts away from the desk through the real watch: a read that alerts
// reaches every channel set up (ntfy, the webhook and e-mail through a mail
// server on loopback, its password from the watch's secret store) once,
// with the band among the readings before it; a channel that hangs holds
// neither the window nor another channel back; a channel that gives up, is
// refused for good, or cannot send for want of its password is told once,
// its row keeps the outcome, and the 查询状态 indicator shows it until it
// sends again; the minimum drop counts from the last alert of the same
// route that reached someone.

#include "alerts/http_channels.h"
#include "alerts/mail_channel.h"
#include "core/alert_settings.h"
#include "support/http_stand_in.h"
#include "support/pages.h"
#include "support/smtp_stand_in.h"
#include "support/test_window.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const QString kSearch = QStringLiteral("http://sjipiao.alitrip.localhost:8080/homeow/trip_flight_search.htm");
const QString kWatchAlert = QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)");
const QString kHistoryAlert = QStringLiteral("当前价格是新的历史最低价格，请关注！");
const QString kMailUser = QStringLiteral("zhang@example.net");
const QString kMailPassword = QStringLiteral("s3cret-邮件");

// Where the e-mail channel sends: a server, its port, and the password the
// watch's secret store keeps; no server: e-mail is not set up.
struct MailSetUp {
    quint16 port = 0;
    QString password;
    QString certificate;
    QString recipient = QStringLiteral("me@example.net");
};

// A watch on 北京 → 上海 with five earlier readings of 600 to 1000, a watch
// price of 500, and ntfy, e-mail and a webhook wired to the given addresses.
struct WatchWithChannels : TestWindow {
    WatchWithChannels(const QString &ntfyAddress, const QString &webhookAddress, const MailSetUp &mailSetUp = {},
                      int timeoutMs = 20'000)
        : ntfy(timeoutMs), mail(timeoutMs), webhook(timeoutMs)
    {
        alerts.addChannel(&ntfy);
        alerts.addChannel(&mail);
        alerts.addChannel(&webhook);
        mail.setExtraCaFile(mailSetUp.certificate);
        AlertSettings settings;
        settings.ntfyAddress = ntfyAddress;
        settings.webhookAddress = webhookAddress;
        if (mailSetUp.port) {
            settings.mailServer = QStringLiteral("127.0.0.1");
            settings.mailPort = mailSetUp.port;
            settings.mailUser = kMailUser;
            settings.mailRecipient = mailSetUp.recipient;
            memorySecrets.kept.insert(WatchInternals::secretKey(watch(), QStringLiteral("email")), mailSetUp.password);
        }
        QVERIFY_THROW(AlertSettingsFile(settingsPath()).save(settings).ok());
        // The settings, and the password read from the secret store (answered later).
        WatchInternals::reloadAlerts(watch());

        fillLists(QDate(2026, 12, 20));
        click("cmdStop");
        edit("txtFromCity")->setText(QStringLiteral("北京"));
        edit("txtToCity")->setText(QStringLiteral("上海"));
        edit("txtAlarmPrice")->setText("500");
        const Route route{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};
        for (int i = 0; i < 5; ++i)
            history.record({clock.now().addDays(-5 + i), route, 600 + 100 * i, std::nullopt});
    }
    static void QVERIFY_THROW(bool ok)
    {
        if (!ok)
            qFatal("cannot write the alert settings");
    }
    QString settingsPath() { return watch().remoteAlerts().settingsFile().path(); }
    // Ends the query and starts one on the route to another arrival city.
    void startOn(const QString &arrival)
    {
        click("cmdStop");
        edit("txtToCity")->setText(arrival);
        started = false;
    }
    // The password's read has been answered.
    bool secretAnswered()
    {
        using State = ChannelSecrets::State;
        const State state = watch().remoteAlerts().secrets().status(QStringLiteral("email")).state;
        return state != State::Unknown && state != State::Asking;
    }
    // A query whose first read finds the price.
    void readPrice(int price)
    {
        browser.page = domesticPage(kSearch, {Flight{.price = price}});
        if (!started)
            click("cmdMonitor");
        started = true;
        pollTick();
    }
    QString indicatorTip() { return label("lblQueryStatus")->toolTip(); }

    NtfyChannel ntfy;
    MailChannel mail;
    WebhookChannel webhook;
    bool started = false;
};

} // namespace

class tst_AlertsFromTheWatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void alertReachesEveryChannelOnce_data();
    void alertReachesEveryChannelOnce();
    void minimumDropCountsWhatReachedSomeone_data();
    void minimumDropCountsWhatReachedSomeone();
    void failingChannelIsToldOnce_data();
    void failingChannelIsToldOnce();
    void passwordFromTheSecretStore_data();
    void passwordFromTheSecretStore();

private:
    SmtpStandIn smtp_{kMailUser, kMailPassword};
};

void tst_AlertsFromTheWatch::initTestCase()
{
    QVERIFY(smtp_.start());
}

void tst_AlertsFromTheWatch::alertReachesEveryChannelOnce_data()
{
    QTest::addColumn<int>("clockStepMs"); // how far the clock moves at every reading of it
    QTest::newRow("pinned clock") << 0;
    // The reading is kept at one moment and judged at a later one: its band
    // is still judged against the readings before it.
    QTest::newRow("a clock that moves on") << 1500;
}

void tst_AlertsFromTheWatch::alertReachesEveryChannelOnce()
{
    QFETCH(int, clockStepMs);
    HttpStandIn hanging(HttpStandIn::Answer::Hang);
    HttpStandIn hook;
    smtp_.output.clear();
    WatchWithChannels w(hanging.address(), hook.address(), {smtp_.port(), kMailPassword, smtp_.certificate()});
    w.clock.stepMs = clockStepMs;
    QTRY_VERIFY(w.mail.isConfigured());

    w.readPrice(450);
    QCOMPARE(w.label("lblMessage")->text(), kWatchAlert);

    // The webhook's and the mail server's answers come while ntfy's server
    // still hangs: neither the window nor another channel waits for it.
    QTRY_COMPARE(hook.requests.size(), 1);
    QTRY_VERIFY(AlertSettingsFile(w.settingsPath()).sendOutcome("webhook").has_value());
    QCOMPARE(AlertSettingsFile(w.settingsPath()).sendOutcome("webhook")->problem, QString());
    QTRY_VERIFY_WITH_TIMEOUT(AlertSettingsFile(w.settingsPath()).sendOutcome("email").has_value(), 30000);
    QCOMPARE(AlertSettingsFile(w.settingsPath()).sendOutcome("email")->problem, QString());
    QCOMPARE(hanging.requests.size(), 1);
    QVERIFY(!AlertSettingsFile(w.settingsPath()).sendOutcome("ntfy"));

    const QJsonObject json = QJsonDocument::fromJson(hook.requests.first().body).object();
    QCOMPARE(json.value("price").toInt(), 450);
    QCOMPARE(json.value("watch_price").toInt(), 500);
    QCOMPARE(json.value("alert").toString(), kWatchAlert);
    QCOMPARE(json.value("band").toString(), QStringLiteral("低"));
    QCOMPARE(json.value("band_text").toString(), QStringLiteral("近60天最低"));
    QCOMPARE(json.value("booking_url").toString(), BookingAddress(w.config(), true, {"北京", "上海", "2026-12-20"}));
    QCOMPARE(QString::fromUtf8(hanging.requests.first().body).section('\n', 0, 1),
             kWatchAlert + QStringLiteral("\n价位低：近60天最低"));

    QCOMPARE(smtp_.messages().size(), 1);
    const QByteArray message = smtp_.messages().constFirst();
    QVERIFY(smtp_.output.startsWith("MAIL zhang@example.net me@example.net\n"));
    QVERIFY2(message.contains("Subject: =?UTF-8?B?" + QStringLiteral("北京 → 上海 12月20日 ¥450").toUtf8().toBase64() +
                              "?="),
             message.constData());
    QCOMPARE(SmtpStandIn::BodyText(message).section('\n', 0, 1), kWatchAlert + QStringLiteral("\n价位低：近60天最低"));
    // Dated when the price was read, as the history keeps it.
    const qsizetype dateAt = message.indexOf("Date: ");
    QVERIFY2(dateAt >= 0 && message.contains("\r\nMessage-ID: <"), message.constData());
    const QByteArray date = message.mid(dateAt + 6, message.indexOf("\r\n", dateAt) - dateAt - 6);
    QCOMPARE(QDateTime::fromString(QString::fromLatin1(date), Qt::RFC2822Date).toSecsSinceEpoch(),
             w.history.readings.back().time.toSecsSinceEpoch());

    // The same price read again alerts nothing, and sends nothing.
    w.finalReadTick();
    w.readPrice(450);
    QTRY_COMPARE(w.browser.reads, 3);
    QTest::qWait(200);
    QCOMPARE(hook.requests.size(), 1);
    QCOMPARE(hanging.requests.size(), 1);
    QCOMPARE(smtp_.messages().size(), 1);
    // Nothing gave up: the indicator tells only the query.
    QVERIFY(!w.indicatorTip().contains(QStringLiteral("提醒发送失败")));
}

void tst_AlertsFromTheWatch::minimumDropCountsWhatReachedSomeone_data()
{
    // Between an alert at 450 and one at 420, with a minimum drop of 100:
    // route: a new start on 北京 → 广州; gave up: the first alert reached
    // no channel.
    QTest::addColumn<QString>("between");
    QTest::newRow("a new start on another route") << "route";
    QTest::newRow("the first alert reached nobody") << "gave up";
}

void tst_AlertsFromTheWatch::minimumDropCountsWhatReachedSomeone()
{
    QFETCH(QString, between);
    const bool gaveUp = between == "gave up";
    HttpStandIn hook;
    WatchWithChannels w(QString(), gaveUp ? HttpStandIn::RefusingAddress() : hook.address());
    RemoteAlerts &alerts = w.watch().remoteAlerts();
    AlertSettings settings = AlertSettingsFile(w.settingsPath()).load();
    settings.minimumDrop = 100;
    QVERIFY(alerts.apply(settings).ok());
    QSignalSpy recorded(&alerts, &RemoteAlerts::sendRecorded);

    w.readPrice(450);
    QTRY_COMPARE(recorded.size(), 1);
    QCOMPARE(AlertSettingsFile(w.settingsPath()).sendOutcome("webhook")->problem.isEmpty(), !gaveUp);
    if (gaveUp) {
        settings.webhookAddress = hook.address();
        QVERIFY(alerts.apply(settings).ok());
        w.finalReadTick();
    } else {
        w.startOn(QStringLiteral("广州"));
    }
    // 420 alerts (below the watch price on a new route, a new low on this
    // one), and goes out.
    const auto alerted = [&w] {
        const QString text = w.label("lblMessage")->text();
        return text == kWatchAlert || text == kHistoryAlert;
    };
    w.label("lblMessage")->clear();
    w.readPrice(420);
    QVERIFY(alerted());
    QTRY_COMPARE(hook.requests.size(), gaveUp ? 1 : 2);
    const QJsonObject json = QJsonDocument::fromJson(hook.requests.last().body).object();
    QCOMPARE(json.value("price").toInt(), 420);
    QCOMPARE(json.value("to").toString(), gaveUp ? QStringLiteral("上海") : QStringLiteral("广州"));

    // From an alert that went out, the minimum holds: 400 is only 20 below
    // it, and the next alert that goes is 300's.
    QTRY_COMPARE(recorded.size(), 2);
    const qsizetype before = hook.requests.size();
    for (const int price : {400, 300}) {
        w.finalReadTick();
        w.label("lblMessage")->clear();
        w.readPrice(price);
        QVERIFY(alerted());
    }
    QTRY_COMPARE(recorded.size(), 3);
    QCOMPARE(hook.requests.size(), before + 1);
    QCOMPARE(QJsonDocument::fromJson(hook.requests.last().body).object().value("price").toInt(), 300);
}

void tst_AlertsFromTheWatch::failingChannelIsToldOnce_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    // refused (connection), wrong (password), no keyring (the password
    // cannot be read), no password (the keyring keeps none), recipient
    // refused (for good, by the mail server)
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("problem"); // %1: the port
    QTest::newRow("webhook: refused connection") << "webhook"
                                                 << "Webhook"
                                                 << "refused" << QStringLiteral("服务器 127.0.0.1:%1 拒绝连接");
    QTest::newRow("e-mail: wrong password") << "email"
                                            << "邮件"
                                            << "wrong" << QStringLiteral("邮件服务器不接受这个用户名或密码");
    QTest::newRow("e-mail: refused connection") << "email"
                                                << "邮件"
                                                << "refused" << QStringLiteral("邮件服务器 127.0.0.1:%1 拒绝连接");
    QTest::newRow("e-mail: the keyring does not answer")
        << "email"
        << "邮件"
        << "no keyring" << QStringLiteral("无法读取邮件密码：") + NoSecretServiceText();
    QTest::newRow("e-mail: no password kept") << "email"
                                              << "邮件"
                                              << "no password" << QStringLiteral("邮件密码没有保存");
    QTest::newRow("e-mail: recipient refused for good")
        << "email"
        << "邮件"
        << "recipient refused"
        << QStringLiteral("邮件服务器拒绝了收件人 refused@example.net：550 5.1.1 <refused@example.net>: Recipient "
                          "address rejected: 5.1.1 User unknown in local recipient table");
}

void tst_AlertsFromTheWatch::failingChannelIsToldOnce()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(QString, problem);
    const bool mail = key == "email";
    quint16 port = 0;
    const QString refusing = HttpStandIn::RefusingAddress(&port);
    HttpStandIn ntfyServer;
    HttpStandIn hook;
    MailSetUp mailSetUp{smtp_.port(), kMailPassword, smtp_.certificate()};
    if (mail && fault == "refused")
        mailSetUp.port = port;
    if (mail && fault == "wrong")
        mailSetUp.password = QStringLiteral("wrong-password");
    if (mail && fault == "no password")
        mailSetUp.password.clear();
    if (mail && fault == "recipient refused")
        mailSetUp.recipient = QStringLiteral("refused@example.net");
    const bool noSecret = fault == "no keyring" || fault == "no password";
    smtp_.output.clear();
    WatchWithChannels w(ntfyServer.address(), mail ? hook.address() : refusing, mailSetUp);
    if (fault == "no keyring")
        w.memorySecrets.unavailable = NoSecretServiceText(); // before the watch's read is answered
    QTRY_VERIFY(w.secretAnswered());
    QCOMPARE(w.mail.isConfigured(), !noSecret);
    if (problem.contains("%1"))
        problem = problem.arg(port);
    QSignalSpy retried(&w.alerts, &AlertDispatcher::willRetry);
    // A channel set up but for a password it cannot have is told at once,
    // before an alert is lost to it; any other when an alert could not go.
    const QString told = name + (noSecret ? QStringLiteral(" 提醒无法发送\n") : QStringLiteral(" 提醒没有发出\n")) +
                         problem + QStringLiteral("。请在“提醒方式”中检查设置。");
    const QString line = AlertFailureLine(name, problem);
    if (noSecret) {
        QTRY_COMPARE(w.notifier.sent.count(told), 1);
        QVERIFY2(w.indicatorTip().endsWith(QLatin1Char('\n') + line), qPrintable(w.indicatorTip()));
    }

    w.readPrice(450);
    QTRY_VERIFY_WITH_TIMEOUT(AlertSettingsFile(w.settingsPath()).sendOutcome(key).has_value(), 30000);
    QCOMPARE(AlertSettingsFile(w.settingsPath()).sendOutcome(key)->problem, problem);
    QTRY_COMPARE(ntfyServer.requests.size(), 1);
    QTRY_COMPARE(w.notifier.sent.count(told), 1);
    QCOMPARE(w.notifier.sent.filter(QStringLiteral("提醒没有发出")).size() +
                 w.notifier.sent.filter(QStringLiteral("提醒无法发送")).size(),
             1);
    // A channel without its password asked the keyring again at the alert;
    // a failure for now was tried again, a refusal for good was not.
    QCOMPARE(w.memorySecrets.reads, noSecret ? 2 : 1);
    QCOMPARE(retried.size(), fault == "refused" || fault == "wrong" ? 2 : 0);
    // The indicator shows it beside the query's outcome, whose words stay.
    QCOMPARE(line, (mail ? QStringLiteral("邮件提醒发送失败：") : QStringLiteral("Webhook 提醒发送失败：")) + problem);
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));
    QVERIFY2(w.indicatorTip().startsWith(QStringLiteral("查询状态：已读到航班\n")), qPrintable(w.indicatorTip()));
    QVERIFY2(w.indicatorTip().endsWith(QLatin1Char('\n') + line), qPrintable(w.indicatorTip()));
    QCOMPARE(w.label("lblQueryStatus")->accessibleDescription(), w.indicatorTip());

    // A lower price alerts again; the channel fails again and is not told twice.
    QSignalSpy recorded(&w.watch().remoteAlerts(), &RemoteAlerts::sendRecorded);
    w.finalReadTick();
    w.readPrice(400);
    QTRY_COMPARE(ntfyServer.requests.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(recorded.contains(QVariantList{key}), 30000);
    QCOMPARE(w.notifier.sent.count(told), 1);
    QCOMPARE(w.indicatorTip().count(line), 1);

    // Set right, the channel sends the next alert, and the indicator lets go of it.
    AlertSettings settings = AlertSettingsFile(w.settingsPath()).load();
    if (mail) {
        settings.mailPort = smtp_.port();
        settings.mailRecipient = QStringLiteral("me@example.net");
        w.memorySecrets.unavailable.clear();
        w.watch().remoteAlerts().secrets().store(key, kMailPassword);
        QTRY_VERIFY(w.watch().remoteAlerts().secrets().status(key).state == ChannelSecrets::State::Kept);
    } else {
        settings.webhookAddress = hook.address();
    }
    QVERIFY(w.watch().remoteAlerts().apply(settings).ok());
    recorded.clear();
    w.finalReadTick();
    w.readPrice(350);
    QTRY_VERIFY_WITH_TIMEOUT(recorded.contains(QVariantList{key}), 30000);
    QCOMPARE(AlertSettingsFile(w.settingsPath()).sendOutcome(key)->problem, QString());
    QVERIFY2(!w.indicatorTip().contains(QStringLiteral("提醒发送失败")), qPrintable(w.indicatorTip()));
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));
}

void tst_AlertsFromTheWatch::passwordFromTheSecretStore_data()
{
    QTest::addColumn<bool>("mailSetUp"); // a server and a recipient in alerts.ini
    QTest::addColumn<QString>("kept");   // in the store; "" none
    QTest::addColumn<QString>("unavailable");
    QTest::addColumn<QString>("typed"); // stored before the store answered the watch's read
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("testOutcome"); // "": sent
    QTest::newRow("kept") << true << kMailPassword << ""
                          << ""
                          << "Kept"
                          << "";
    QTest::newRow("none kept") << true << ""
                               << ""
                               << ""
                               << "Missing"
                               << "邮件密码没有保存";
    QTest::newRow("no secret service") << true << kMailPassword << NoSecretServiceText() << ""
                                       << "Unavailable" << NoSecretServiceText();
    QTest::newRow("typed while the store was asked") << true << "wrong-password"
                                                     << "" << kMailPassword << "Kept"
                                                     << "";
    // The keyring is not bothered at start for a watch that sends no e-mail.
    QTest::newRow("e-mail not set up") << false << kMailPassword << ""
                                       << ""
                                       << "Unknown"
                                       << "邮件服务器没有填写";
}

void tst_AlertsFromTheWatch::passwordFromTheSecretStore()
{
    QFETCH(bool, mailSetUp);
    QFETCH(QString, kept);
    QFETCH(QString, unavailable);
    QFETCH(QString, typed);
    QFETCH(QString, state);
    QFETCH(QString, testOutcome);
    using State = ChannelSecrets::State;
    const QMap<QString, State> states{{"Unknown", State::Unknown},
                                      {"Missing", State::Missing},
                                      {"Kept", State::Kept},
                                      {"Unavailable", State::Unavailable}};
    smtp_.output.clear();
    WatchWithChannels w(QString(), QString(), {mailSetUp ? smtp_.port() : quint16(0), kept, smtp_.certificate()});
    const QString key = WatchInternals::secretKey(w.watch(), "email");
    if (!mailSetUp)
        w.memorySecrets.kept.insert(key, kept);
    if (kept.isEmpty())
        w.memorySecrets.kept.remove(key);
    w.memorySecrets.unavailable = unavailable;
    RemoteAlerts &alerts = w.watch().remoteAlerts();
    if (!typed.isEmpty()) {
        // The window asks as it opens, and the user types before the store
        // answers: the late answer, with the old password, is dropped.
        w.memorySecrets.readDelayMs = 100;
        alerts.secrets().read("email");
        alerts.secrets().store("email", typed);
    }
    QTRY_VERIFY(alerts.secrets().status("email").state != State::Asking);
    QTest::qWait(200);
    QVERIFY(alerts.secrets().status("email").state == states.value(state));
    QCOMPARE(alerts.secrets().status("email").problem, unavailable);
    QCOMPARE(w.memorySecrets.reads, (mailSetUp ? 1 : 0) + (typed.isEmpty() ? 0 : 1));
    QCOMPARE(w.mail.isConfigured(), testOutcome.isEmpty());

    alerts.sendTest("email", w.watch().testAlert());
    QTRY_VERIFY_WITH_TIMEOUT(AlertSettingsFile(w.settingsPath()).sendOutcome("email").has_value(), 30000);
    QCOMPARE(AlertSettingsFile(w.settingsPath()).sendOutcome("email")->problem, testOutcome);
    QCOMPARE(smtp_.messages().size(), testOutcome.isEmpty() ? 1 : 0);
    // The password is in no file of the watch.
    const QString password = typed.isEmpty() ? kept : typed;
    if (password.isEmpty())
        return;
    QDirIterator it(w.root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(password.left(6).toUtf8()), qPrintable(file.fileName()));
    }
}

QTEST_MAIN(tst_AlertsFromTheWatch)
#include "tst_alerts_from_the_watch.moc"
