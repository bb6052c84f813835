// E-mail against a mail server on loopback that insists on STARTTLS with a
// throw-away certificate and on a login: what arrives, and how a try ends
// for a wrong password or a refused connection. The window's thread keeps
// running while a try is under way.

#include "alerts/mail_channel.h"
#include "support/http_stand_in.h"

#include <QProcess>
#include <QTemporaryDir>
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
    void cleanupTestCase();
    void tryEnds_data();
    void tryEnds();

private:
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    QByteArray output_;
};

void tst_MailChannel::initTestCase()
{
    QVERIFY(dir_.isValid());
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir_.filePath("key.pem"), "-out",
                              dir_.filePath("cert.pem")});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);

    connect(&server_, &QProcess::readyReadStandardOutput, this, [this] { output_ += server_.readAllStandardOutput(); });
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start("/usr/bin/python3", {QStringLiteral(QUARN_SMTP_STAND_IN), dir_.filePath("cert.pem"),
                                       dir_.filePath("key.pem"), kUser, kPassword});
    QVERIFY(server_.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(output_.contains('\n') || server_.state() == QProcess::NotRunning, 30000);
    QVERIFY2(output_.startsWith("READY "), output_.constData());
    port_ = output_.mid(6, output_.indexOf('\n') - 6).toInt();
    output_.clear();
}

void tst_MailChannel::cleanupTestCase()
{
    server_.closeWriteChannel();
    if (!server_.waitForFinished(10000))
        server_.kill();
}

void tst_MailChannel::tryEnds_data()
{
    QTest::addColumn<QString>("server"); // stand-in, refused
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("problem"); // %1: the port
    QTest::newRow("sent") << "stand-in" << kPassword << QString();
    QTest::newRow("wrong password") << "stand-in" << QStringLiteral("wrong")
                                    << QStringLiteral("邮件服务器不接受这个用户名或密码");
    QTest::newRow("refused connection") << "refused" << kPassword << QStringLiteral("邮件服务器 127.0.0.1:%1 拒绝连接");
}

void tst_MailChannel::tryEnds()
{
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, problem);
    quint16 port = quint16(port_);
    if (server == "refused")
        HttpStandIn::RefusingAddress(&port);
    output_.clear();

    MailChannel mail(20000);
    AlertSettings settings;
    settings.mailServer = QStringLiteral("127.0.0.1");
    settings.mailPort = port;
    settings.mailUser = kUser;
    settings.mailRecipient = QStringLiteral("me@example.net");
    mail.configure(settings);
    mail.setPassword(password);
    mail.setExtraCaFile(dir_.filePath("cert.pem"));
    QVERIFY(mail.isConfigured());

    int ticks = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&ticks] { ++ticks; });
    probe.start(1);
    std::optional<QString> ended;
    mail.send(NewLowAlert(), [&ended](QString p) { ended = p; });
    QVERIFY(!ended); // the try runs elsewhere
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    QVERIFY(ticks > 0);
    QCOMPARE(*ended, problem.contains("%1") ? problem.arg(port) : problem);

    if (problem.isEmpty()) {
        QTRY_VERIFY(output_.contains("DATA "));
        QVERIFY(output_.startsWith("MAIL zhang@example.net me@example.net\n"));
        const QByteArray data = QByteArray::fromBase64(output_.mid(output_.indexOf("DATA ") + 5).trimmed());
        QVERIFY2(data.contains("Subject: =?UTF-8?B?" + QStringLiteral("北京 → 上海 12月20日 ¥450").toUtf8().toBase64() +
                               "?="),
                 data.constData());
        QByteArray body = data.mid(data.indexOf("\r\n\r\n") + 4);
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(body.replace("\r\n", ""))),
                 QStringLiteral("当前价格是新的历史最低价格，请关注！\n价位低：近60天最低\nhttp://"
                                "sjipiao.alitrip.localhost:8080/booking"));
    } else {
        QVERIFY(!output_.contains("DATA "));
    }
}

QTEST_GUILESS_MAIN(tst_MailChannel)
#include "tst_mail_channel.moc"
