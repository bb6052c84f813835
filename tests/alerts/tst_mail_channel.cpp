// E-mail against a mail server on loopback that insists on STARTTLS with a
// throw-away certificate and on a login: what arrives, and how a try ends
// for a wrong password, a refused connection or a server that never speaks.
// The window's thread keeps running while a try is under way, and a channel
// that goes meanwhile is never answered.

#include "alerts/mail_channel.h"
#include "support/http_stand_in.h"
#include "support/smtp_stand_in.h"

#include <QTcpServer>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const QString kUser = QStringLiteral("zhang@example.net");
const QString kPassword = QStringLiteral("s3cret-密码");

RemoteAlert NewLowAlert()
{
    RemoteAlert alert;
    alert.route = {QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};
    alert.price = 450;
    alert.alertText = QStringLiteral("当前价格是新的历史最低价格，请关注！");
    alert.verdict = {PriceBand::Low, QStringLiteral("近60天最低"), 12};
    alert.bookingAddress = QStringLiteral("http://sjipiao.alitrip.localhost:8080/booking");
    return alert;
}

} // namespace

class tst_MailChannel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tryEnds_data();
    void tryEnds();
    void channelGoneWhileTrying();
    void notSetUp_data();
    void notSetUp();

private:
    SmtpStandIn server_{kUser, kPassword};
};

void tst_MailChannel::initTestCase()
{
    QVERIFY(server_.start());
}

void tst_MailChannel::tryEnds_data()
{
    QTest::addColumn<QString>("server"); // stand-in, refused, silent (takes the connection, never speaks)
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("problem"); // %1: the port
    QTest::newRow("sent") << "stand-in" << kPassword << QString();
    QTest::newRow("wrong password") << "stand-in" << QStringLiteral("wrong")
                                    << QStringLiteral("邮件服务器不接受这个用户名或密码");
    QTest::newRow("refused connection") << "refused" << kPassword << QStringLiteral("邮件服务器 127.0.0.1:%1 拒绝连接");
    QTest::newRow("time-out") << "silent" << kPassword << QStringLiteral("邮件服务器 127.0.0.1:%1 在 2 秒内没有回应");
}

void tst_MailChannel::tryEnds()
{
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, problem);
    quint16 port = server_.port();
    if (server == "refused")
        HttpStandIn::RefusingAddress(&port);
    // The system takes its connections; nobody reads or greets.
    QTcpServer silent;
    if (server == "silent") {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        port = silent.serverPort();
    }
    server_.output.clear();

    MailChannel mail(server == "silent" ? 2000 : 20000);
    AlertSettings settings;
    settings.mailServer = QStringLiteral("127.0.0.1");
    settings.mailPort = port;
    settings.mailUser = kUser;
    settings.mailRecipient = QStringLiteral("me@example.net");
    mail.configure(settings);
    mail.setPassword(password);
    mail.setExtraCaFile(server_.certificate());
    QVERIFY(mail.isConfigured());

    int ticks = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&ticks] { ++ticks; });
    probe.start(1);
    std::optional<QString> ended;
    mail.send(NewLowAlert(), [&ended](QString p) { ended = p; });
    QVERIFY(!ended); // the try runs elsewhere
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    // The window's thread ran on during the try; a refused connection may
    // end before the probe's first millisecond is up.
    if (server != "refused")
        QVERIFY(ticks > 0);
    QCOMPARE(*ended, problem.contains("%1") ? problem.arg(port) : problem);

    if (problem.isEmpty()) {
        QTRY_COMPARE(server_.messages().size(), 1);
        QVERIFY(server_.output.startsWith("MAIL zhang@example.net me@example.net\n"));
        const QByteArray data = server_.messages().constFirst();
        QVERIFY2(data.contains("Subject: =?UTF-8?B?" + QStringLiteral("北京 → 上海 12月20日 ¥450").toUtf8().toBase64() +
                               "?="),
                 data.constData());
        QCOMPARE(SmtpStandIn::BodyText(data),
                 QStringLiteral("当前价格是新的历史最低价格，请关注！\n价位低：近60天最低\nhttp://"
                                "sjipiao.alitrip.localhost:8080/booking"));
    } else {
        QVERIFY(server_.messages().isEmpty());
    }
}

void tst_MailChannel::channelGoneWhileTrying()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    auto mail = std::make_unique<MailChannel>(1000);
    AlertSettings settings;
    settings.mailServer = QStringLiteral("127.0.0.1");
    settings.mailPort = silent.serverPort();
    settings.mailRecipient = QStringLiteral("me@example.net");
    mail->configure(settings);
    mail->setPassword(kPassword);
    bool answered = false;
    mail->send(NewLowAlert(), [&answered](QString) { answered = true; });
    mail.reset();
    // The try ends on its worker thread after its time-out; nothing of it reaches the test.
    QThreadPool::globalInstance()->waitForDone(10000);
    QTest::qWait(100);
    QVERIFY(!answered);
}

void tst_MailChannel::notSetUp_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no server") << ""
                               << "me@example.net" << kPassword << QStringLiteral("邮件服务器没有填写");
    QTest::newRow("no recipient") << "127.0.0.1"
                                  << "" << kPassword << QStringLiteral("收件人没有填写");
    QTest::newRow("no password") << "127.0.0.1"
                                 << "me@example.net"
                                 << "" << QStringLiteral("邮件密码没有保存");
}

void tst_MailChannel::notSetUp()
{
    QFETCH(QString, server);
    QFETCH(QString, recipient);
    QFETCH(QString, password);
    QFETCH(QString, problem);
    MailChannel mail;
    AlertSettings settings;
    settings.mailServer = server;
    settings.mailRecipient = recipient;
    mail.configure(settings);
    mail.setPassword(password);
    QVERIFY(!mail.isConfigured());
    QCOMPARE(mail.missingText(), problem);
    // The password is read only for a channel whose other fields are filled.
    QCOMPARE(mail.wantsSecret(), !server.isEmpty() && !recipient.isEmpty());
    std::optional<QString> ended;
    mail.send(NewLowAlert(), [&ended](QString p) { ended = p; });
    QVERIFY(!ended);
    QTRY_COMPARE(ended, std::optional<QString>(problem));
}

QTEST_GUILESS_MAIN(tst_MailChannel)
#include "tst_mail_channel.moc"
