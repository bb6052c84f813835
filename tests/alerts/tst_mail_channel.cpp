// E-mail against a mail server on loopback that insists on STARTTLS with a
// throw-away certificate and on a login: what arrives (a date and an
// identity of its own in every message), and how a try ends for a wrong
// password, a refused connection, a server that never speaks, and a sender
// or recipient the server refuses, for good or for now, in its own words.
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
// Logs in as a sender that its server refuses.
const QString kRefusedUser = QStringLiteral("refused-sender@example.net");
const QDateTime kAlertTime(QDate(2026, 12, 12), QTime(9, 5), QTimeZone(8 * 3600));

RemoteAlert NewLowAlert()
{
    RemoteAlert alert;
    alert.time = kAlertTime;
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
    void messageHeaders();
    void channelGoneWhileTrying();
    void notSetUp_data();
    void notSetUp();

private:
    SmtpStandIn server_{kUser, kPassword};
    SmtpStandIn refusingSender_{kRefusedUser, kPassword};
};

void tst_MailChannel::initTestCase()
{
    QVERIFY(server_.start());
    QVERIFY(refusingSender_.start());
}

void tst_MailChannel::tryEnds_data()
{
    // stand-in, refused, silent (takes the connection, never speaks),
    // refusing-sender (a stand-in that refuses the user as sender)
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("problem"); // %1: the port
    QTest::addColumn<bool>("permanent");  // another try cannot help
    const QString me = QStringLiteral("me@example.net");
    QTest::newRow("sent") << "stand-in" << kPassword << me << QString() << false;
    QTest::newRow("wrong password") << "stand-in" << QStringLiteral("wrong") << me
                                    << QStringLiteral("邮件服务器不接受这个用户名或密码") << false;
    QTest::newRow("refused connection") << "refused" << kPassword << me
                                        << QStringLiteral("邮件服务器 127.0.0.1:%1 拒绝连接") << false;
    QTest::newRow("time-out") << "silent" << kPassword << me
                              << QStringLiteral("邮件服务器 127.0.0.1:%1 在 2 秒内没有回应") << false;
    QTest::newRow("sender refused for good")
        << "refusing-sender" << kPassword << me
        << QStringLiteral("邮件服务器拒绝了发件人 refused-sender@example.net：553 5.7.1 "
                          "<refused-sender@example.net>: Sender address rejected: not owned by user")
        << true;
    QTest::newRow("recipient refused for good, in two lines")
        << "stand-in" << kPassword << QStringLiteral("refused@example.net")
        << QStringLiteral("邮件服务器拒绝了收件人 refused@example.net：550 5.1.1 <refused@example.net>: Recipient "
                          "address rejected: 5.1.1 User unknown in local recipient table")
        << true;
    QTest::newRow("recipient refused for now")
        << "stand-in" << kPassword << QStringLiteral("busy@example.net")
        << QStringLiteral("邮件服务器暂时不接受收件人 busy@example.net：451 4.7.1 <busy@example.net>: Recipient "
                          "address rejected: Greylisted, try again later")
        << false;
}

void tst_MailChannel::tryEnds()
{
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, recipient);
    QFETCH(QString, problem);
    QFETCH(bool, permanent);
    quint16 port = server == "refusing-sender" ? refusingSender_.port() : server_.port();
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
    settings.mailUser = server == "refusing-sender" ? kRefusedUser : kUser;
    settings.mailRecipient = recipient;
    mail.configure(settings);
    mail.setSecret(password);
    mail.setExtraCaFile(server == "refusing-sender" ? refusingSender_.certificate() : server_.certificate());
    QVERIFY(mail.isConfigured());

    int ticks = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&ticks] { ++ticks; });
    probe.start(1);
    std::optional<SendResult> ended;
    mail.send(NewLowAlert(), [&ended](SendResult r) { ended = r; });
    QVERIFY(!ended); // the try runs elsewhere
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    // The window's thread ran on during the try; a refused connection may
    // end before the probe's first millisecond is up.
    if (server != "refused")
        QVERIFY(ticks > 0);
    QCOMPARE(ended->problem, problem.contains("%1") ? problem.arg(port) : problem);
    QCOMPARE(ended->permanent, permanent);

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
        QVERIFY2(data.contains("Date: 12 Dec 2026 09:05:00 +0800\r\n"), data.constData());
        QVERIFY2(data.contains("\r\nMessage-ID: <"), data.constData());
    } else {
        QVERIFY(server_.messages().isEmpty());
    }
}

// Every message carries the alert's time as its date, in the form mail
// programs read, and an identity of its own on the sender's domain.
void tst_MailChannel::messageHeaders()
{
    const auto header = [](const QByteArray &message, const QByteArray &name) {
        for (const QByteArray &line : message.left(message.indexOf("\r\n\r\n")).split('\n'))
            if (line.startsWith(name + ": "))
                return line.mid(name.size() + 2).trimmed();
        return QByteArray();
    };
    const QByteArray first = MailMessage(NewLowAlert(), kUser, QStringLiteral("me@example.net"));
    const QByteArray second = MailMessage(NewLowAlert(), kUser, QStringLiteral("me@example.net"));

    const QDateTime date = QDateTime::fromString(QString::fromLatin1(header(first, "Date")), Qt::RFC2822Date);
    QVERIFY2(date.isValid(), first.constData());
    QCOMPARE(date, kAlertTime);
    QCOMPARE(date.offsetFromUtc(), kAlertTime.offsetFromUtc());

    static const QRegularExpression messageId(QStringLiteral("^<[0-9a-f-]{36}@example\\.net>$"));
    QVERIFY2(messageId.match(QString::fromLatin1(header(first, "Message-ID"))).hasMatch(), first.constData());
    QVERIFY(header(second, "Message-ID") != header(first, "Message-ID"));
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
    mail->setSecret(kPassword);
    bool answered = false;
    mail->send(NewLowAlert(), [&answered](SendResult) { answered = true; });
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
    mail.setSecret(password);
    QVERIFY(!mail.isConfigured());
    QCOMPARE(mail.missingText(), problem);
    // The password is read only for a channel whose other fields are filled.
    QCOMPARE(mail.wantsSecret(), !server.isEmpty() && !recipient.isEmpty());
    std::optional<QString> ended;
    mail.send(NewLowAlert(), [&ended](SendResult r) { ended = r.problem; });
    QVERIFY(!ended);
    QTRY_COMPARE(ended, std::optional<QString>(problem));
}

QTEST_GUILESS_MAIN(tst_MailChannel)
#include "tst_mail_channel.moc"
