// quarn-pages: the page service, one process per user that loads the pages
// of every watch in turn (browser/page_service.h). The first watch that
// needs a page starts it, detached, so that it outlives the program that
// started it; it ends a few seconds after its last watch went. A second
// one started meanwhile finds the first one's lock, waits until that one
// takes connections, and ends.
//
//   quarn-pages [--ready-fd=N] [--reader=PATH] [--verifier=PATH]
//               [--read-timeout=MS] [--start-timeout=MS]
//               [--gap-ms=MS] [--jitter-ms=MS] [--minute-ms=MS] [--idle-ms=MS]
//
// On the descriptor --ready-fd names it writes one byte once watches can
// connect, and closes it; a service that cannot serve closes it without a word.

#include "browser/page_service.h"
#include "core/install_layout.h"
#include "core/page_service_protocol.h"
#include "core/runtime_folder.h"
#include "core/termination_signals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace quarn;

// How long a service that lost the race for the lock waits for the winner.
constexpr int kOtherServiceMs = 10000;
constexpr int kConnectRetryMs = 20;

// The starter's pipe: told once, then closed; closed without a word when
// this process ends first.
class ReadySignal {
public:
    explicit ReadySignal(int fd) : fd_(fd)
    {
        // Nothing this process starts may hold the starter's pipe open.
        if (fd_ >= 0 && ::fcntl(fd_, F_SETFD, FD_CLOEXEC) != 0)
            fd_ = -1;
    }
    ~ReadySignal() { close(); }
    void tell()
    {
        if (fd_ >= 0 && ::write(fd_, "1", 1) != 1) {
            // The starter has gone: nobody to tell.
        }
        close();
    }

private:
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

bool TakesConnections(const QString &socketPath)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    const bool connected = probe.waitForConnected(200);
    probe.abort();
    return connected;
}

} // namespace

int main(int argc, char *argv[])
{
    // A watch that goes while a frame is on its way must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quarn"));

    PageServiceSettings defaults;
    const QString self = QCoreApplication::applicationFilePath();
    defaults.readerProgram = FindHelperProgram(self, kReaderProgramName);
    defaults.verifierProgram = FindHelperProgram(self, kVerifierProgramName);
    PageServiceCommandLine command = ParsePageServiceCommandLine(app.arguments().mid(1), defaults);
    ReadySignal ready(command.readyFd);

    const RuntimeFolder folder = UserRuntimeFolder();
    if (!folder.ok()) {
        std::fprintf(stderr, "quarn-pages: %s\n", qPrintable(folder.problem));
        return 1;
    }
    const QString socketPath = PageServiceSocketPath(folder.path);
    if (!FitsSocketAddress(socketPath)) {
        std::fprintf(stderr, "quarn-pages: the runtime folder's path is too long for a socket: %s\n",
                     qPrintable(folder.path));
        return 1;
    }
    command.settings.pacingFile = SitePacingPath(folder.path);

    // One service per user. Where another holds the lock, it serves or is
    // about to: its starter is told once it takes connections. Nothing is
    // on the screen and nobody waits on this process, so it may block.
    QLockFile lock(PageServiceLockPath(folder.path));
    lock.setStaleLockTime(0);
    const QDeadlineTimer deadline(kOtherServiceMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            std::fprintf(stderr, "quarn-pages: cannot lock %s\n", qPrintable(PageServiceLockPath(folder.path)));
            return 1;
        }
        if (TakesConnections(socketPath)) {
            ready.tell();
            return 0;
        }
        if (deadline.hasExpired())
            return 1;
        QThread::msleep(kConnectRetryMs);
    }

    PageService service(command.settings);
    if (const Outcome listening = service.listen(socketPath); !listening.ok()) {
        std::fprintf(stderr, "quarn-pages: cannot listen on %s: %s\n", qPrintable(socketPath),
                     qPrintable(listening.problem));
        return 1;
    }
    ready.tell();
    QObject::connect(&service, &PageService::idle, &app, &QCoreApplication::quit);
    // Told to end (the session ends), it ends its reader and window as it goes.
    InstallTerminationSignals([&app] { app.quit(); });
    return app.exec();
}
