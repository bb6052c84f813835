#include "app/watch_owner.h"

#include "core/runtime_folder.h"
#include "core/watches.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <utility>

namespace quarn {

namespace {

const QByteArray kComeForward = QByteArrayLiteral("come-forward\n");
const QByteArray kDone = QByteArrayLiteral("done\n");
const QByteArray kHeadless = QByteArrayLiteral("headless\n");
// A running program answers at once; one still starting up takes longer to
// read the request than to accept the connection.
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 3000;
constexpr int kConnectRetryMs = 20;

} // namespace

WatchOwner::WatchOwner(QString stateFolder, Mode mode, QObject *parent)
    : QObject(parent), stateFolder_(std::move(stateFolder)), mode_(mode)
{
}

WatchOwner::~WatchOwner()
{
    // The socket goes before the lock: once the lock is free, a new start
    // may listen on the same name, and a close after that would remove its socket.
    delete std::exchange(server_, nullptr);
    lock_.reset();
}

Result<QString> WatchOwner::serverName(const QString &stateFolder)
{
    const QFileInfo folder(stateFolder);
    const QString real = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    const QString name =
        QStringLiteral("quarn-") +
        QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(real), QCryptographicHash::Sha256).toHex().left(24));
    // Only a folder of the user's own keeps others from listening in our
    // place; a shared one such as /tmp is never used.
    const RuntimeFolder runtime = UserRuntimeFolder();
    if (!runtime.ok())
        return Result<QString>::failed(runtime.problem);
    const QString path = QDir(runtime.path).filePath(name);
    if (!FitsSocketAddress(path))
        return Result<QString>::failed(QStringLiteral("运行文件夹 %1 的路径太长，放不下套接字。").arg(runtime.path));
    return Result<QString>::done(path);
}

WatchOwner::Claim WatchOwner::claim()
{
    if (stateFolder_.isEmpty() || !QDir().mkpath(stateFolder_))
        return Claim::Unguarded;
    lock_ = std::make_unique<QLockFile>(StateLockPath(stateFolder_));
    // A lock is stale only when its program is gone, never for its age: a
    // watch runs for weeks.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        listen();
        return Claim::Owned;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        lock_.reset();
        return Claim::Unguarded;
    }
    lock_.reset();
    // A start with no window has nothing to take over: it must not raise
    // the window of the program that runs the watch either.
    if (mode_ == Mode::Headless)
        return Claim::Running;
    return handOver();
}

void WatchOwner::listen()
{
    const Result<QString> socket = serverName(stateFolder_);
    reachable_ = socket;
    if (!socket.ok())
        return;
    const QString &name = socket.value;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the lock owns the name: a socket left by a killed program goes.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        reachable_ =
            Outcome::failed(QStringLiteral("不能在 %1 等候此监视的再次启动：%2").arg(name, server_->errorString()));
        delete std::exchange(server_, nullptr);
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kComeForward) {
                    if (mode_ == Mode::Headless) {
                        socket->write(kHeadless);
                    } else {
                        socket->write(kDone);
                        emit comeForwardRequested();
                    }
                }
                socket->disconnectFromServer();
            });
        }
    });
}

WatchOwner::Claim WatchOwner::handOver()
{
    const QDeadlineTimer connectDeadline(kConnectMs);
    const Result<QString> server = serverName(stateFolder_);
    reachable_ = server;
    if (!server.ok())
        return Claim::Unreachable;
    const QString &name = server.value;
    QLocalSocket socket;
    // The running program may have taken the lock an instant ago and be about
    // to listen. No window is up yet, so a short pause blocks nobody.
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(int(connectDeadline.remainingTime())))
            break;
        socket.abort();
        if (connectDeadline.hasExpired())
            return Claim::Unreachable;
        QThread::msleep(kConnectRetryMs);
    }
    const QDeadlineTimer deadline(kAnswerMs);
    socket.write(kComeForward);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return Claim::Unreachable;
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return Claim::Unreachable;
    const QByteArray answer = socket.readLine();
    if (answer == kHeadless)
        return Claim::RunsHeadless;
    return answer == kDone ? Claim::HandedOver : Claim::Unreachable;
}

} // namespace quarn
