#include "core/failure_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

namespace quarn {

Q_LOGGING_CATEGORY(lcQuarn, "quarn")
Q_LOGGING_CATEGORY(lcTold, "quarn.told")

namespace {

QMutex logMutex;
QString logPath;
qint64 logLimit = kFailureLogBytes;
QtMessageHandler previousHandler = nullptr;

bool IsOurs(const char *category)
{
    return category && (qstrcmp(category, "quarn") == 0 || qstrncmp(category, "quarn.", 6) == 0);
}

void HandleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (IsOurs(context.category) && type != QtDebugMsg) {
        QString path;
        qint64 limit = 0;
        {
            QMutexLocker lock(&logMutex);
            path = logPath;
            limit = logLimit;
        }
        if (!path.isEmpty())
            AppendToFailureLog(path, message, limit);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

QString OneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1String(" / "));
    return line;
}

} // namespace

QString FailureLogPath(const QString &stateFolder)
{
    return QDir(stateFolder).filePath(QStringLiteral("quarn.log"));
}

void AppendToFailureLog(const QString &path, const QString &line, qint64 limitBytes)
{
    const QByteArray bytes =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + OneLine(line) + '\n').toUtf8();
    static QMutex fileMutex;
    QMutexLocker lock(&fileMutex);
    QFile file(path);
    // A full file starts over, the one before kept beside it.
    if (file.size() > 0 && file.size() + bytes.size() > limitBytes) {
        const QString before = path + QStringLiteral(".1");
        QFile::remove(before);
        QFile::rename(path, before);
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

void InstallFailureLog(const QString &path, qint64 limitBytes)
{
    QMutexLocker lock(&logMutex);
    logPath = path;
    logLimit = limitBytes;
    if (!previousHandler) {
        previousHandler = qInstallMessageHandler(HandleMessage);
        // Installing twice must not make the handler its own predecessor.
        if (previousHandler == HandleMessage)
            previousHandler = nullptr;
    }
}

void LoggedNotifier::notify(const QString &summary, const QString &body)
{
    qCInfo(lcTold, "通知：%s：%s", qUtf8Printable(summary), qUtf8Printable(body));
    inner_.notify(summary, body);
}

void LoggedNotifier::notifyWithAction(const QString &summary, const QString &body, const QString &actionText,
                                      std::function<void()> action)
{
    qCInfo(lcTold, "通知：%s：%s", qUtf8Printable(summary), qUtf8Printable(body));
    inner_.notifyWithAction(summary, body, actionText, std::move(action));
}

void LoggedNotifier::setActivationHandler(std::function<void()> handler)
{
    inner_.setActivationHandler(std::move(handler));
}

void LoggedNotifier::setFallback(std::function<void(const QString &, const QString &)> fallback)
{
    inner_.setFallback(std::move(fallback));
}

void LoggedMessageBoxes::show(const QString &text)
{
    qCInfo(lcTold, "消息框：%s", qUtf8Printable(text));
    inner_.show(text);
}

bool LoggedMessageBoxes::confirm(const QString &text)
{
    const bool yes = inner_.confirm(text);
    qCInfo(lcTold, "询问：%s：%s", qUtf8Printable(text), yes ? "是" : "否");
    return yes;
}

} // namespace quarn
