#include "browser/reader_process.h"

#include "core/stage_log.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <deque>
#include <limits>
#include <unistd.h>
#include <utility>

namespace quarn {

namespace {

// A reader told to end gets this long to go by itself before it is killed.
constexpr int kEndGraceMs = 2000;

// A reader that dies or stalls before it is ready is started again for the
// same load this many times; one that keeps failing waits for the next load.
constexpr int kStartAttempts = 3;

const QString kBlank = QStringLiteral("about:blank");

// Later, not now: the timer may be the one whose time-out is running.
void stopTimer(const QPointer<QTimer> &timer)
{
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

// The reader and the Chromium processes it started share a process group
// of their own, so that ending it ends all of them.
void KillGroup(QProcess *reader)
{
    if (reader->processId() > 0)
        ::kill(-pid_t(reader->processId()), SIGKILL);
    reader->kill();
}

} // namespace

struct ReaderProcess::PendingRead {
    std::function<void(std::optional<QByteArray>)> done;
    QPointer<QTimer> timer; // runs from the moment the reader has the read
};

struct ReaderProcess::Impl {
    QString program;
    int readTimeoutMs = 5000;
    int startTimeoutMs = 10000;

    QProcess *reader = nullptr;
    bool ready = false;       // the reader said hello
    ReaderFrameReader frames; // what the current reader said
    QByteArray pendingLoad;   // the page's load, made again by a reader started anew; empty: no page
    int startAttempts = 0;    // readers started for the pending load
    int queuedReads = 0;      // reads waiting for the reader's hello
    int loadsSent = 0;        // load frames the current reader has been sent
    void send(const QByteArray &loadFrame)
    {
        ++loadsSent;
        reader->write(loadFrame);
    }
    std::deque<PendingRead> reads; // asked of the current reader, in order
    QTimer startTimer;
};

ReaderProcess::ReaderProcess(QString program, int readTimeoutMs, int startTimeoutMs, QObject *parent)
    : QObject(parent), d(new Impl)
{
    d->program = std::move(program);
    d->readTimeoutMs = readTimeoutMs;
    d->startTimeoutMs = startTimeoutMs;
    d->startTimer.setSingleShot(true);
    connect(&d->startTimer, &QTimer::timeout, this, [this] {
        // A reader that is not ready by now is replaced by a new one, which
        // makes the page's load again.
        if (d->reader && !d->ready)
            dropReader();
    });
}

ReaderProcess::~ReaderProcess()
{
    // Reads still pending are dropped unanswered: whoever asked is going too.
    for (PendingRead &read : d->reads)
        stopTimer(read.timer);
    d->reads.clear();
    // No reader outlives its driver: every one still running is ended now.
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            KillGroup(process);
            process->waitForFinished(1000);
        }
    }
}

qint64 ReaderProcess::pid() const
{
    return d->reader ? d->reader->processId() : 0;
}

bool ReaderProcess::holdsPage() const
{
    return d->reader && !d->pendingLoad.isEmpty();
}

bool ReaderProcess::isRunning() const
{
    const QList<QProcess *> processes = findChildren<QProcess *>();
    return std::any_of(processes.cbegin(), processes.cend(),
                       [](const QProcess *process) { return process->state() != QProcess::NotRunning; });
}

void ReaderProcess::load(const QString &address, bool silent)
{
    d->pendingLoad = EncodeReaderFrame("load", EncodeLoad(address, silent));
    d->startAttempts = 0;
    if (!d->reader)
        return startReader();
    if (d->ready)
        d->send(d->pendingLoad);
    // A reader still starting makes the pending load when it says hello.
}

void ReaderProcess::blank()
{
    d->pendingLoad.clear();
    answerAll();
    if (d->reader && d->ready)
        d->send(EncodeReaderFrame("load", EncodeLoad(kBlank, true)));
}

void ReaderProcess::read(std::function<void(std::optional<QByteArray>)> done)
{
    // Without a reader there is nothing to ask.
    if (!d->reader || d->pendingLoad.isEmpty()) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    d->reads.push_back({std::move(done), nullptr});
    if (d->ready)
        askForRead(d->reads.back());
    else
        ++d->queuedReads; // asked once the reader is ready
}

void ReaderProcess::askForRead(PendingRead &read)
{
    // A reader that does not answer in time is stuck (a page script that
    // never returns): the read ends empty and the reader is replaced at the
    // next load. The time counts from here, when the reader has the read.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { dropReader(); });
    timer->start(d->readTimeoutMs);
    read.timer = timer;
    d->reader->write(EncodeReaderFrame("read"));
}

void ReaderProcess::startReader()
{
    MarkStage("service-reader-start");
    d->reader = new QProcess(this);
    d->ready = false;
    d->frames = ReaderFrameReader();
    d->loadsSent = 0;
    ++d->startAttempts;
    QProcess *reader = d->reader;
    reader->setProgram(d->program);
    reader->setChildProcessModifier([] { ::setpgid(0, 0); });
    reader->setArguments({QStringLiteral("--read-timeout=%1").arg(qMax(100, d->readTimeoutMs - 500))});
    // Chromium's own chatter is not Quarn's to show.
    if (qEnvironmentVariableIsEmpty("QUARN_READER_DEBUG"))
        reader->setStandardErrorFile(QProcess::nullDevice());
    else
        reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(reader, &QProcess::readyReadStandardOutput, this, [this, reader] {
        if (reader == d->reader)
            takeOutput();
    });
    connect(reader, &QProcess::finished, this, [this, reader] {
        if (reader == d->reader)
            dropReader();
        reader->setParent(nullptr);
        reader->deleteLater();
        if (!isRunning())
            emit gone();
    });
    connect(reader, &QProcess::errorOccurred, this, [this, reader](QProcess::ProcessError error) {
        // A program that cannot be started never sends finished.
        if (error != QProcess::FailedToStart)
            return;
        if (reader == d->reader)
            dropReader();
        reader->setParent(nullptr);
        reader->deleteLater();
        if (!isRunning())
            emit gone();
    });
    reader->start(QIODevice::ReadWrite);
    d->startTimer.start(d->startTimeoutMs);
}

void ReaderProcess::takeOutput()
{
    d->frames.append(d->reader->readAllStandardOutput());
    while (auto message = d->frames.next()) {
        if (message->verb == "hello" && !d->ready) {
            if (message->body != QByteArray::number(kReaderProtocolVersion))
                return dropReader(); // another version speaks another protocol
            MarkStage("service-reader-hello");
            d->ready = true;
            d->startTimer.stop();
            if (!d->pendingLoad.isEmpty())
                d->send(d->pendingLoad);
            // Reads asked while the reader started, oldest first, after the load.
            for (auto read = d->reads.end() - std::exchange(d->queuedReads, 0); read != d->reads.end(); ++read)
                askForRead(*read);
        } else if (message->verb == "loaded" && d->ready) {
            const std::optional<LoadedAnswer> answer = DecodeLoaded(message->body);
            if (!answer)
                return dropReader();
            // Only the latest load's document tells about the page now held.
            if (answer->loadNumber == d->loadsSent && !d->pendingLoad.isEmpty())
                emit loaded(*answer);
        } else if (message->verb == "snapshot" && !d->reads.empty() && d->reads.front().timer) {
            MarkStage("service-answer");
            if (!PeekSnapshotAnswer(message->body))
                return dropReader();
            PendingRead read = std::move(d->reads.front());
            d->reads.pop_front();
            stopTimer(read.timer);
            read.done(std::move(message->body));
            if (!d->reader)
                return; // the reader was ended from inside the answer
        } else {
            return dropReader(); // nothing that was asked for
        }
    }
    if (d->frames.isBroken())
        dropReader();
}

void ReaderProcess::answerAll()
{
    d->queuedReads = 0;
    answerFirst(std::numeric_limits<std::size_t>::max());
}

void ReaderProcess::dropReader()
{
    // A reader that crashed, hung, talked nonsense or did not start: it is
    // killed, and what was asked of it ends with nothing, as with a dead
    // renderer.
    QProcess *reader = std::exchange(d->reader, nullptr);
    const bool wasReady = std::exchange(d->ready, false);
    d->startTimer.stop();
    if (reader && reader->state() != QProcess::NotRunning)
        KillGroup(reader);
    const bool hadPage = !d->pendingLoad.isEmpty();
    // One that never got ready is started again for the page's load, so
    // that a slow start costs the reads made meanwhile and not the query;
    // reads still waiting for it wait for the new one.
    if (!wasReady && hadPage && d->startAttempts < kStartAttempts) {
        const int waiting = d->queuedReads;
        answerFirst(d->reads.size() - std::size_t(waiting));
        startReader();
        return;
    }
    d->pendingLoad.clear();
    answerAll();
    if (hadPage)
        emit lost();
}

void ReaderProcess::answerFirst(std::size_t count)
{
    // Answered one by one: an answer may ask for more.
    for (; count > 0 && !d->reads.empty(); --count) {
        PendingRead read = std::move(d->reads.front());
        d->reads.pop_front();
        stopTimer(read.timer);
        read.done(std::nullopt);
    }
}

void ReaderProcess::end()
{
    QProcess *reader = std::exchange(d->reader, nullptr);
    d->ready = false;
    d->startTimer.stop();
    d->pendingLoad.clear();
    answerAll();
    if (!reader || reader->state() == QProcess::NotRunning)
        return;
    MarkStage("service-reader-end");
    // Closing its input ends the reader; one that does not go is killed.
    reader->closeWriteChannel();
    QTimer::singleShot(kEndGraceMs, reader, [reader] {
        if (reader->state() != QProcess::NotRunning)
            KillGroup(reader);
    });
}

} // namespace quarn
