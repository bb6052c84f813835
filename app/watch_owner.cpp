#include "app/watch_owner.h"

#include "core/watches.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace quarn {

namespace {

const QByteArray kComeForward = QByteArrayLiteral("come-forward\n");
const QByteArray kDone = QByteArrayLiteral("done\n");
// A running program answers at once; one still starting up takes longer to
// read the request than to accept the connection.
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 3000;
constexpr int kConnectRetryMs = 20;
// A socket address holds 108 bytes with its ending zero.
constexpr int kLongestSocketPath = 100;

} // namespace

WatchOwner::WatchOwner(QString stateFolder, QObject *parent) : QObject(parent), stateFolder_(std::move(stateFolder)) {}

WatchOwner::~WatchOwner() = default;

QString WatchOwner::serverName(const QString &stateFolder)
{
    const QFileInfo folder(stateFolder);
    const QString real = folder.exists() ? folder.canonicalFilePath() : folder.absoluteFilePath();
    const QString name =
        QStringLiteral("quarn-") +
        QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(real), QCryptographicHash::Sha256).toHex().left(24));
    // The runtime folder is the user's own; without one Qt puts the socket in /tmp.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        const QString path = QDir(runtime).filePath(name);
        if (QFile::encodeName(path).size() <= kLongestSocketPath)
            return path;
    }
    return name;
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
    return handOver() ? Claim::HandedOver : Claim::Unreachable;
}

void WatchOwner::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(stateFolder_);
    // Whoever holds the lock owns the name: a socket left by a killed program goes.
    QLocalServer::removeServer(name);
    if (!server_->listen(name))
        return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kComeForward) {
                    socket->write(kDone);
                    emit comeForwardRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

bool WatchOwner::handOver()
{
    const QDeadlineTimer connectDeadline(kConnectMs);
    QLocalSocket socket;
    // The running program may have taken the lock an instant ago and be about
    // to listen. No window is up yet, so a short pause blocks nobody.
    for (;;) {
        socket.connectToServer(serverName(stateFolder_));
        if (socket.waitForConnected(int(connectDeadline.remainingTime())))
            break;
        socket.abort();
        if (connectDeadline.hasExpired())
            return false;
        QThread::msleep(kConnectRetryMs);
    }
    const QDeadlineTimer deadline(kAnswerMs);
    socket.write(kComeForward);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    return socket.readLine() == kDone;
}

} // namespace quarn
