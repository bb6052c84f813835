#include "browser/page_verifier.h"

#include "browser/helper_process.h"
#include "core/install_layout.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace quarn {

namespace {

// A window asked to close gets this long to save its cookies and go at the
// end of Quarn; Chromium flushes its cookie store well within it.
constexpr int kCloseGraceMs = 3000;

// Why a window that nobody asked to close went by itself.
QString EndedByItself(QProcess::ExitStatus status, int code)
{
    if (status == QProcess::CrashExit)
        return QStringLiteral("网页验证窗口意外关闭了（程序崩溃）。");
    if (code != 0)
        return QStringLiteral("网页验证窗口出错退出了（退出代码 %1）。").arg(code);
    return {};
}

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
    const qint64 group = process->processId();
    // Quarn is ending. The window is told to close, which writes its cookie
    // store to disk; only one that stays is killed. Either way every
    // Chromium process it started goes with it.
    process->terminate();
    if (!process->waitForFinished(kCloseGraceMs)) {
        EndProcessGroup(group);
        process->kill();
        process->waitForFinished(1000);
    }
    EndProcessGroup(group);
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

void ReaderPageVerifier::open(const QString &address, std::function<void(const QString &)> closed)
{
    if (closed)
        closed_.push_back(std::move(closed));
    if (process_)
        return; // already showing: the user is working in it

    auto *process = new QProcess(this);
    process_ = process;
    askedToClose_ = false;
    process->setProgram(program_);
    process->setProcessEnvironment(environment_);
    // The address goes as one argument, byte for byte.
    process->setArguments({address});
    // The window and the Chromium processes it starts share a process group
    // of their own, so that ending it ends all of them. Once the window's
    // program has gone, what is left of its group has nothing to save (the
    // cookie store is written by the program itself) and is ended, so that
    // nothing of the window outlives it, however slowly its helpers would
    // notice on a busy machine. The group's number stays taken while any of
    // its members lives.
    RunInOwnProcessGroup(*process);
    // Chromium's own chatter is not Quarn's to show.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    if (qEnvironmentVariableIsEmpty("QUARN_READER_DEBUG"))
        process->setStandardErrorFile(QProcess::nullDevice());
    else
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    // Both arrive from the event loop; the window is gone either way, and
    // finished never comes for a program that did not start.
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        EndProcessGroup(process->property("group").toLongLong());
        windowGone(process, askedToClose_ ? QString() : EndedByItself(status, code));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qWarning("quarn: the verification window %s could not be started: %s", qPrintable(program_),
                 qPrintable(process->errorString()));
        windowGone(
            process,
            QStringLiteral("网页验证窗口无法启动：%1（%2）。请重新安装 Quarn。").arg(program_, process->errorString()));
    });
    process->start(QIODevice::ReadOnly);
    // The group is named after the window's program, whose number QProcess
    // forgets once it has ended.
    process->setProperty("group", process->processId());
}

void ReaderPageVerifier::setEnvironment(const QProcessEnvironment &environment)
{
    environment_ = environment;
}

void ReaderPageVerifier::close()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        askedToClose_ = true;
        process_->terminate();
    }
}

void ReaderPageVerifier::windowGone(QProcess *process, const QString &problem)
{
    process->deleteLater();
    if (process != process_)
        return;
    process_ = nullptr;
    // Later, and on a list of its own: a closed may open the window again.
    QTimer::singleShot(0, this, [problem, closed = std::exchange(closed_, {})] {
        for (const std::function<void(const QString &)> &done : closed)
            done(problem);
    });
}

} // namespace quarn
