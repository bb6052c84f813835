#pragma once
// The mail server of smtp_stand_in.py beside this file, on loopback: it
// insists on STARTTLS with a throw-away certificate made for it here and on
// a login with one user and password, keeps every message it takes, and
// refuses the addresses that the script names (local part "refused…" for
// good, recipient "busy…" for now).
// Needs QUARN_SMTP_STAND_IN (the script's path, tests/CMakeLists.txt) and
// Debian's /usr/bin/python3 with aiosmtpd.

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace quarn::test {

class SmtpStandIn : public QObject {
public:
    SmtpStandIn(QString user, QString password) : user_(std::move(user)), password_(std::move(password))
    {
        connect(&server_, &QProcess::readyReadStandardOutput, this,
                [this] { output += server_.readAllStandardOutput(); });
    }
    ~SmtpStandIn() override
    {
        // The server ends when its standard input closes.
        server_.closeWriteChannel();
        if (server_.state() != QProcess::NotRunning && !server_.waitForFinished(10000))
            server_.kill();
    }

    // Makes the certificate and starts the server; false, with the reason
    // as a warning, when either fails.
    bool start()
    {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                  dir_.filePath("key.pem"), "-out", certificate()});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            qWarning("openssl made no certificate");
            return false;
        }
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start("/usr/bin/python3",
                      {QStringLiteral(QUARN_SMTP_STAND_IN), certificate(), dir_.filePath("key.pem"), user_, password_});
        if (!server_.waitForStarted())
            return false;
        const QDeadlineTimer deadline(30000);
        while (!output.contains('\n') && server_.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        if (!output.startsWith("READY ")) {
            qWarning("the mail server did not start: %s", output.constData());
            return false;
        }
        port_ = quint16(output.mid(6, output.indexOf('\n') - 6).toUInt());
        output.clear();
        return true;
    }

    quint16 port() const { return port_; }
    // The certificate a client must trust.
    QString certificate() const { return dir_.filePath("cert.pem"); }
    // The messages taken so far, each as it arrived (headers and body).
    QList<QByteArray> messages() const
    {
        QList<QByteArray> taken;
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith("DATA "))
                taken << QByteArray::fromBase64(line.mid(5).trimmed());
        return taken;
    }
    // A message's text: its base64 body decoded.
    static QString BodyText(const QByteArray &message)
    {
        QByteArray body = message.mid(message.indexOf("\r\n\r\n") + 4);
        return QString::fromUtf8(QByteArray::fromBase64(body.replace("\r\n", "")));
    }

    // What the server printed: "MAIL <from> <to>" and "DATA <base64>" per
    // message, "REFUSED MAIL <from>" or "REFUSED RCPT <to>" per refusal.
    QByteArray output;

private:
    QString user_;
    QString password_;
    QTemporaryDir dir_;
    QProcess server_;
    quint16 port_ = 0;
};

} // namespace quarn::test
