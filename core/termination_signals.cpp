// SIGTERM, SIGINT and SIGHUP end Quarn like a closed window: the state file is
// written first. A signal handler may do almost nothing, so it only writes a
// byte, the signal's number, into a socket pair; the event loop reads it and
// runs the shut-down, or what a hang-up asks of a watch with no window.

#include "core/termination_signals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn {

namespace {

int signalSockets[2] = {-1, -1}; // [0] written by the handler, [1] read by the loop
std::function<void()> onTermination;
std::function<void()> onHangUpSignal;
QPointer<QSocketNotifier> notifier;

void HandleSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    // Non-blocking: when the pair is full a wake-up is already pending.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = saved;
}

bool OpenSockets()
{
    if (signalSockets[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return false;
    for (int fd : signalSockets)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void DrainAndRun()
{
    char buffer[64];
    bool terminate = false;
    bool hangUp = false;
    ssize_t count = 0;
    while ((count = ::read(signalSockets[1], buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            (buffer[i] == SIGHUP && onHangUpSignal ? hangUp : terminate) = true;
    if (hangUp)
        onHangUpSignal();
    if (terminate && onTermination)
        onTermination();
}

} // namespace

void InstallTerminationSignals(std::function<void()> onSignal, std::function<void()> onHangUp)
{
    onTermination = std::move(onSignal);
    onHangUpSignal = std::move(onHangUp);
    if (!QCoreApplication::instance() || !OpenSockets())
        return;
    if (!notifier) {
        notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { DrainAndRun(); });
    }

    struct sigaction action = {};
    action.sa_handler = HandleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace quarn
