#include "browser/page_verifier.h"

#include "core/install_layout.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace quarn {

namespace {

// A window asked to close gets this long to save its cookies and go at the
// end of Quarn; Chromium flushes its cookie store well within it.
constexpr int kCloseGraceMs = 3000;

} // namespace

ReaderPageVerifier::ReaderPageVerifier(QString verifierProgram, QObject *parent)
    : QObject(parent), program_(std::move(verifierProgram))
{
}

ReaderPageVerifier::~ReaderPageVerifier()
{
    QProcess *process = std::exchange(process_, nullptr);
    closed_.clear(); // whoever waits for the window is going too
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->disconnect(this);
    // Quarn is ending. The window is told to close, which writes its cookie
    // store to disk; only one that stays is killed, with every Chromium
    // process it started.
    process->terminate();
    if (!process->waitForFinished(kCloseGraceMs)) {
        if (process->processId() > 0)
            ::kill(-pid_t(process->processId()), SIGKILL);
        process->kill();
        process->waitForFinished(1000);
    }
}

QString ReaderPageVerifier::defaultVerifierProgram()
{
    return FindHelperProgram(QCoreApplication::applicationFilePath(), kVerifierProgramName);
}

bool ReaderPageVerifier::isOpen() const
{
    return process_ != nullptr;
}

qint64 ReaderPageVerifier::verifierPid() const
{
    return process_ ? process_->processId() : 0;
}

void ReaderPageVerifier::open(const QString &address, std::function<void()> closed)
{
    if (closed)
        closed_.push_back(std::move(closed));
    if (process_)
        return; // already showing: the user is working in it

    auto *process = new QProcess(this);
    process_ = process;
    process->setProgram(program_);
    process->setProcessEnvironment(environment_);
    // The address goes as one argument, byte for byte.
    process->setArguments({address});
    // The window and the Chromium processes it starts share a process group
    // of their own, so that ending it ends all of them.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Chromium's own chatter is not Quarn's to show.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    if (qEnvironmentVariableIsEmpty("QUARN_READER_DEBUG"))
        process->setStandardErrorFile(QProcess::nullDevice());
    else
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    // Both arrive from the event loop; the window is gone either way, and
    // finished never comes for a program that did not start.
    connect(process, &QProcess::finished, this, [this, process] { windowGone(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning("quarn: the verification window %s could not be started: %s", qPrintable(program_),
                 qPrintable(process->errorString()));
        windowGone(process);
    });
    process->start(QIODevice::ReadOnly);
}

void ReaderPageVerifier::setEnvironment(const QProcessEnvironment &environment)
{
    environment_ = environment;
}

void ReaderPageVerifier::close()
{
    if (process_ && process_->state() != QProcess::NotRunning)
        process_->terminate();
}

void ReaderPageVerifier::windowGone(QProcess *process)
{
    process->deleteLater();
    if (process != process_)
        return;
    process_ = nullptr;
    // Later, and on a list of its own: a closed may open the window again.
    QTimer::singleShot(0, this, [closed = std::exchange(closed_, {})] {
        for (const std::function<void()> &done : closed)
            done();
    });
}

} // namespace quarn
