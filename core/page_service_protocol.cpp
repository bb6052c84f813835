#include "core/page_service_protocol.h"

#include <QDir>
#include <QProcessEnvironment>

#include <iterator>

namespace quarn {

namespace {

const char *const kReasonKeys[] = {"turn", "site", "backoff", "verification"};

} // namespace

QByteArray EncodeServiceLoad(const ServiceLoad &load)
{
    return QByteArray::number(load.priority) + (load.silent ? " 1 " : " 0 ") + load.address.toUtf8();
}

std::optional<ServiceLoad> DecodeServiceLoad(const QByteArray &body)
{
    const QList<QByteArray> words = body.split(' ');
    if (words.size() < 3)
        return std::nullopt;
    bool ok = false;
    const int priority = words[0].toInt(&ok);
    if (!ok || priority < 0 || (words[1] != "0" && words[1] != "1"))
        return std::nullopt;
    const QByteArray address = body.mid(words[0].size() + words[1].size() + 2);
    if (address.isEmpty())
        return std::nullopt;
    return ServiceLoad{priority, words[1] == "1", QString::fromUtf8(address)};
}

QByteArray EncodeServiceWaiting(const ServiceWaiting &waiting)
{
    return QByteArray::number(waiting.untilMs) + ' ' + kReasonKeys[int(waiting.reason)] + ' ' +
           QByteArray::number(waiting.load);
}

std::optional<ServiceWaiting> DecodeServiceWaiting(const QByteArray &body)
{
    const QList<QByteArray> words = body.split(' ');
    if (words.size() != 3)
        return std::nullopt;
    bool ok[2] = {};
    ServiceWaiting waiting;
    waiting.untilMs = words[0].toLongLong(&ok[0]);
    waiting.load = words[2].toInt(&ok[1]);
    if (!ok[0] || !ok[1] || waiting.untilMs < 0 || waiting.load < 0)
        return std::nullopt;
    for (int reason = 0; reason < int(std::size(kReasonKeys)); ++reason) {
        if (words[1] == kReasonKeys[reason]) {
            waiting.reason = TurnReason(reason);
            return waiting;
        }
    }
    return std::nullopt;
}

QByteArray EncodeServiceStarted(const ServiceStarted &started)
{
    return QByteArray::number(started.readerPid) + ' ' + QByteArray::number(started.load);
}

std::optional<ServiceStarted> DecodeServiceStarted(const QByteArray &body)
{
    const QList<QByteArray> words = body.split(' ');
    if (words.size() != 2)
        return std::nullopt;
    bool ok[2] = {};
    const ServiceStarted started{words[0].toLongLong(&ok[0]), words[1].toInt(&ok[1])};
    if (!ok[0] || !ok[1] || started.readerPid < 0 || started.load < 0)
        return std::nullopt;
    return started;
}

QByteArray EncodeVerifyRequest(const VerifyRequest &request)
{
    QByteArray body = request.address.toUtf8();
    for (const auto &[name, value] : request.environment)
        body += '\n' + name.toUtf8() + '=' + value.toUtf8();
    return body;
}

std::optional<VerifyRequest> DecodeVerifyRequest(const QByteArray &body)
{
    const QList<QByteArray> lines = body.split('\n');
    if (lines.first().isEmpty())
        return std::nullopt;
    VerifyRequest request;
    request.address = QString::fromUtf8(lines.first());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype equals = lines[i].indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        request.environment.append(
            {QString::fromUtf8(lines[i].left(equals)), QString::fromUtf8(lines[i].mid(equals + 1))});
    }
    return request;
}

QList<std::pair<QString, QString>> DisplayEnvironment()
{
    static const char *const kNames[] = {
        "DISPLAY",         "WAYLAND_DISPLAY",         "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
        "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"};
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QList<std::pair<QString, QString>> display;
    for (const char *name : kNames) {
        const QString key = QString::fromLatin1(name);
        if (environment.contains(key))
            display.append({key, environment.value(key)});
    }
    return display;
}

QString PageServiceSocketPath(const QString &runtimeFolder)
{
    return QDir(runtimeFolder).filePath(QStringLiteral("pages"));
}

QString PageServiceLockPath(const QString &runtimeFolder)
{
    return QDir(runtimeFolder).filePath(QStringLiteral("pages.lock"));
}

QString SitePacingPath(const QString &runtimeFolder)
{
    return QDir(runtimeFolder).filePath(QStringLiteral("site-pacing"));
}

} // namespace quarn
