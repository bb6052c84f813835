#include "alerts/mail_channel.h"

#include "core/error_boundary.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <curl/curl.h>

#include <cstring>

namespace quarn {

namespace {

struct Upload {
    QByteArray data;
    qsizetype sent = 0;
};

size_t ReadUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const size_t n = std::min<size_t>(size * count, size_t(upload->data.size() - upload->sent));
    std::memcpy(buffer, upload->data.constData() + upload->sent, n);
    upload->sent += qsizetype(n);
    return n;
}

struct MailJob {
    QString server;
    int port = 0;
    QString user;
    QString password;
    QString recipient;
    QString caFile;
    int timeoutMs = 0;
    QByteArray message;
};

QString ProblemOf(CURLcode code, const MailJob &job)
{
    const QString server = QStringLiteral("%1:%2").arg(job.server).arg(job.port);
    switch (code) {
    case CURLE_OK:
        return {};
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("邮件服务器 %1 拒绝连接").arg(server);
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("找不到邮件服务器 %1").arg(job.server);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("邮件服务器不接受这个用户名或密码");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("邮件服务器 %1 在 %2 秒内没有回应").arg(server).arg((job.timeoutMs + 999) / 1000);
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("邮件服务器 %1 不支持加密连接 (STARTTLS)").arg(server);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("和邮件服务器 %1 建立加密连接失败").arg(server);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("邮件服务器 %1 中断了连接").arg(server);
    default:
        return QStringLiteral("邮件没有发出：%1").arg(QString::fromUtf8(curl_easy_strerror(code)));
    }
}

// Blocking: runs on a worker thread only.
QString SendMail(const MailJob &job)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("邮件没有发出：libcurl 无法启动");
    // Port 465 speaks TLS from the first byte; any other port must switch to it.
    const QByteArray url = (job.port == 465 ? QByteArray("smtps://") : QByteArray("smtp://")) + job.server.toUtf8() +
                           ':' + QByteArray::number(job.port);
    const QByteArray user = job.user.toUtf8(), password = job.password.toUtf8();
    const QByteArray from = "<" + (job.user.contains('@') ? job.user : job.recipient).toUtf8() + ">";
    const QByteArray to = "<" + job.recipient.toUtf8() + ">";
    const QByteArray caFile = job.caFile.toLocal8Bit();
    Upload upload{job.message};
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(job.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // signals belong to the program, not to a worker thread
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return ProblemOf(code, job);
}

QByteArray EncodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

} // namespace

QByteArray MailMessage(const RemoteAlert &alert, const QString &from, const QString &to)
{
    QByteArray message;
    message += "From: Quarn <" + from.toUtf8() + ">\r\n";
    message += "To: <" + to.toUtf8() + ">\r\n";
    message += "Subject: " + EncodedWord(RemoteAlertTitle(alert)) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Base64 in lines of 76: no line of Chinese text can break SMTP's line limits.
    const QByteArray body = RemoteAlertMessage(alert).toUtf8().toBase64();
    for (qsizetype i = 0; i < body.size(); i += 76)
        message += body.mid(i, 76) + "\r\n";
    return message;
}

MailChannel::MailChannel(int timeoutMs, QObject *parent) : AlertChannel(parent), timeoutMs_(timeoutMs)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void MailChannel::configure(const AlertSettings &settings)
{
    settings_ = settings;
}

bool MailChannel::wantsSecret() const
{
    return !settings_.mailServer.trimmed().isEmpty() && !settings_.mailRecipient.trimmed().isEmpty();
}

bool MailChannel::isConfigured() const
{
    return wantsSecret() && !password_.isEmpty();
}

QString MailChannel::missingText() const
{
    if (settings_.mailServer.trimmed().isEmpty())
        return QStringLiteral("邮件服务器没有填写");
    if (settings_.mailRecipient.trimmed().isEmpty())
        return QStringLiteral("收件人没有填写");
    if (password_.isEmpty())
        return QStringLiteral("邮件密码没有保存");
    return {};
}

void MailChannel::send(const RemoteAlert &alert, std::function<void(QString)> done)
{
    if (!isConfigured()) {
        // Answered later all the same: a caller never sees done run inside send.
        QTimer::singleShot(
            0, this, [done, problem = missingText()] { RunGuarded("answer a mail send", [&] { done(problem); }); });
        return;
    }
    MailJob job{settings_.mailServer.trimmed(),
                settings_.mailPort,
                settings_.mailUser.trimmed(),
                password_,
                settings_.mailRecipient.trimmed(),
                caFile_,
                timeoutMs_,
                {}};
    const QString from = job.user.contains('@') ? job.user : job.recipient;
    job.message = MailMessage(alert, from, job.recipient);
    // The watcher goes with the channel; the try itself holds nothing of it
    // and ends on its own, its answer dropped.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done] {
        watcher->deleteLater();
        const QString problem = watcher->result();
        RunGuarded("answer a mail send", [&] { done(problem); });
    });
    watcher->setFuture(QtConcurrent::run(SendMail, job));
}

} // namespace quarn
