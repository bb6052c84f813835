#include "alerts/mail_channel.h"

#include "core/error_boundary.h"

#include <QFutureWatcher>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <curl/curl.h>

#include <cstring>
#include <optional>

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
    QString sender;
    QString recipient;
    QString caFile;
    int timeoutMs = 0;
    QByteArray message;
};

// The server's refusal of a command, as the dialogue showed it.
struct Refusal {
    QByteArray command; // "MAIL", "RCPT", "DATA" …
    int code = 0;       // 4xx: for now, 5xx: for good
    QString words;      // the server's reply, its code first
};

// Follows the SMTP dialogue through curl's debug output: the command that
// was sent last, and the server's last refusal with its own words. Only the
// commands of the message itself are named; every other line, the login's
// among them, is kept as nothing at all.
struct Dialogue {
    QByteArray command;      // "MAIL", "RCPT", "DATA", or empty for any other
    QList<QByteArray> reply; // the lines of the reply under way
    std::optional<Refusal> refusal;

    void sent(const QByteArray &line)
    {
        const QByteArray verb = line.left(4).toUpper();
        const bool ofTheMessage = verb == "MAIL" || verb == "RCPT" || verb == "DATA";
        command = ofTheMessage ? verb : QByteArray();
        reply.clear();
    }
    void received(const QByteArray &data)
    {
        for (const QByteArray &raw : data.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            reply << line;
            // "550-…" goes on, "550 …" (or a bare "550") ends the reply.
            if (line.size() > 3 && line.at(3) == '-')
                continue;
            const int code = line.left(3).toInt();
            if (code >= 400)
                refusal = Refusal{command, code, Words(reply)};
            reply.clear();
        }
    }
    // "550 5.1.1 <x@example.net>: Recipient address rejected", the lines of a
    // long reply one after the other, without what a server could hide in it.
    static QString Words(const QList<QByteArray> &lines)
    {
        QString words = QString::fromLatin1(lines.constFirst().left(3));
        for (const QByteArray &line : lines) {
            const QString text = QString::fromUtf8(line.mid(4)).trimmed();
            if (!text.isEmpty())
                words += QLatin1Char(' ') + text;
        }
        words.removeIf(
            [](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
        constexpr qsizetype kLongest = 300;
        return words.size() > kLongest ? words.left(kLongest) + QStringLiteral("…") : words;
    }
};

int FollowDialogue(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *dialogue = static_cast<Dialogue *>(user);
    if (type == CURLINFO_HEADER_OUT)
        dialogue->sent(QByteArray(data, qsizetype(size)));
    else if (type == CURLINFO_HEADER_IN)
        dialogue->received(QByteArray(data, qsizetype(size)));
    return 0;
}

// A command the server refused: the address or the message it would not
// take, in its own words.
SendResult RefusalResult(const Refusal &refusal, const MailJob &job)
{
    const bool permanent = refusal.code >= 500;
    QString what;
    if (refusal.command == "MAIL")
        what = QStringLiteral("发件人 %1").arg(job.sender);
    else if (refusal.command == "RCPT")
        what = QStringLiteral("收件人 %1").arg(job.recipient);
    else
        what = QStringLiteral("这封邮件");
    return {(permanent ? QStringLiteral("邮件服务器拒绝了%1：%2") : QStringLiteral("邮件服务器暂时不接受%1：%2"))
                .arg(what, refusal.words),
            permanent};
}

SendResult ResultOf(CURLcode code, const MailJob &job, const Dialogue &dialogue)
{
    const QString server = QStringLiteral("%1:%2").arg(job.server).arg(job.port);
    // A refused sender, recipient or message ends the transfer as a send
    // error, as a dropped connection does: the server's reply tells them apart.
    if (code != CURLE_OK && code != CURLE_LOGIN_DENIED && dialogue.refusal && !dialogue.refusal->command.isEmpty())
        return RefusalResult(*dialogue.refusal, job);
    switch (code) {
    case CURLE_OK:
        return {};
    case CURLE_COULDNT_CONNECT:
        return {QStringLiteral("邮件服务器 %1 拒绝连接").arg(server)};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {QStringLiteral("找不到邮件服务器 %1").arg(job.server)};
    case CURLE_LOGIN_DENIED:
        return {QStringLiteral("邮件服务器不接受这个用户名或密码")};
    case CURLE_OPERATION_TIMEDOUT:
        return {QStringLiteral("邮件服务器 %1 在 %2 秒内没有回应").arg(server).arg((job.timeoutMs + 999) / 1000)};
    case CURLE_USE_SSL_FAILED:
        return {QStringLiteral("邮件服务器 %1 不支持加密连接 (STARTTLS)").arg(server)};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return {QStringLiteral("和邮件服务器 %1 建立加密连接失败").arg(server)};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return {QStringLiteral("邮件服务器 %1 中断了连接").arg(server)};
    default:
        return {QStringLiteral("邮件没有发出：%1").arg(QString::fromUtf8(curl_easy_strerror(code)))};
    }
}

// Blocking: runs on a worker thread only.
SendResult SendMail(const MailJob &job)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return {QStringLiteral("邮件没有发出：libcurl 无法启动")};
    // Port 465 speaks TLS from the first byte; any other port must switch to it.
    const QByteArray url = (job.port == 465 ? QByteArray("smtps://") : QByteArray("smtp://")) + job.server.toUtf8() +
                           ':' + QByteArray::number(job.port);
    const QByteArray user = job.user.toUtf8(), password = job.password.toUtf8();
    const QByteArray from = "<" + job.sender.toUtf8() + ">";
    const QByteArray to = "<" + job.recipient.toUtf8() + ">";
    const QByteArray caFile = job.caFile.toLocal8Bit();
    Upload upload{job.message};
    Dialogue dialogue;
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
    // The dialogue goes to FollowDialogue, not to the standard error.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, FollowDialogue);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &dialogue);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return ResultOf(code, job, dialogue);
}

QByteArray EncodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// The right-hand side of a Message-ID: the sender's domain where it is plain
// ASCII, as a mail program's would be.
QByteArray MessageIdDomain(const QString &from)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    const QString domain = from.section(QLatin1Char('@'), -1);
    if (from.contains(QLatin1Char('@')) && plain.match(domain).hasMatch())
        return domain.toLatin1();
    return "quarn.localdomain";
}

} // namespace

QByteArray MailMessage(const RemoteAlert &alert, const QString &from, const QString &to)
{
    // Mail without a date or an identity of its own is sorted last, or
    // taken for spam, by many servers and mail programs.
    const QDateTime date = alert.time.isValid() ? alert.time : QDateTime::currentDateTime();
    QByteArray message;
    message += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    message +=
        "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" + MessageIdDomain(from) + ">\r\n";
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

void MailChannel::send(const RemoteAlert &alert, std::function<void(SendResult)> done)
{
    if (!isConfigured()) {
        // Answered later all the same: a caller never sees done run inside send.
        QTimer::singleShot(
            0, this, [done, problem = missingText()] { RunGuarded("answer a mail send", [&] { done({problem}); }); });
        return;
    }
    MailJob job{settings_.mailServer.trimmed(),
                settings_.mailPort,
                settings_.mailUser.trimmed(),
                password_,
                {},
                settings_.mailRecipient.trimmed(),
                caFile_,
                timeoutMs_,
                {}};
    job.sender = job.user.contains('@') ? job.user : job.recipient;
    job.message = MailMessage(alert, job.sender, job.recipient);
    // The watcher goes with the channel; the try itself holds nothing of it
    // and ends on its own, its answer dropped.
    auto *watcher = new QFutureWatcher<SendResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done] {
        watcher->deleteLater();
        const SendResult result = watcher->result();
        RunGuarded("answer a mail send", [&] { done(result); });
    });
    watcher->setFuture(QtConcurrent::run(SendMail, job));
}

} // namespace quarn
