#include "browser/reader_process.h"

#include "browser/helper_process.h"
#include "core/stage_log.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <list>
#include <map>
#include <utility>
#include <vector>

namespace quarn {

namespace {

// A reader told to end gets this long to go by itself before it is killed.
constexpr int kEndGraceMs = 2000;

// A reader that dies or stalls before it is ready is started again for the
// same loads this many times; one that keeps failing waits for the next load.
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
    EndProcessGroup(reader->processId());
    reader->kill();
}

} // namespace

struct ReaderProcess::PendingRead {
    int page = 0;
    std::function<void(std::optional<QByteArray>)> done;
    QPointer<QTimer> timer; // runs from the moment the reader has the read
    bool asked = false;
};

struct ReaderProcess::Impl {
    QString program;
    int readTimeoutMs = kDefaultReadTimeoutMs;
    int startTimeoutMs = 10000;

    QProcess *reader = nullptr;
    bool ready = false;       // the reader said hello
    ReaderFrameReader frames; // what the current reader said
    // The load of each page, made again by a reader started anew.
    std::map<int, QByteArray> pendingLoads;
    // Load frames the current reader has had for each page: its news of a
    // page's document names which of them it is about.
    std::map<int, int> loadsSent;
    int startAttempts = 0;        // readers started for the pending loads
    std::list<PendingRead> reads; // in the order they were made
    QTimer startTimer;

    void send(int page, const QByteArray &loadFrame)
    {
        ++loadsSent[page];
        reader->write(loadFrame);
    }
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
        // makes the pages' loads again.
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

bool ReaderProcess::isRunning() const
{
    const QList<QProcess *> processes = findChildren<QProcess *>();
    return std::any_of(processes.cbegin(), processes.cend(),
                       [](const QProcess *process) { return process->state() != QProcess::NotRunning; });
}

void ReaderProcess::load(int page, const QString &address, bool silent)
{
    const QByteArray frame = EncodeReaderFrame("load", WithPage(page, EncodeLoad(address, silent)));
    d->pendingLoads[page] = frame;
    d->startAttempts = 0;
    if (!d->reader)
        return startReader();
    if (d->ready)
        d->send(page, frame);
    // A reader still starting makes the pending loads when it says hello.
}

void ReaderProcess::drop(int page)
{
    if (d->pendingLoads.erase(page) == 0)
        return;
    if (d->reader && d->ready)
        d->reader->write(EncodeReaderFrame("load", WithPage(page, EncodeLoad(kBlank, true))));
    d->loadsSent.erase(page);
    answerReads(page);
}

void ReaderProcess::read(int page, std::function<void(std::optional<QByteArray>)> done)
{
    // Without a reader, or without the page, there is nothing to ask.
    if (!d->reader || !d->pendingLoads.count(page)) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    d->reads.push_back({page, std::move(done), nullptr, false});
    if (d->ready)
        askForRead(d->reads.back());
    // else asked once the reader is ready
}

void ReaderProcess::askForRead(PendingRead &read)
{
    // A reader that does not answer in time is stuck (the reader answers a
    // page that gives no answer itself, a little sooner): the read ends
    // empty and the reader is replaced at the next load. The time counts
    // from here, when the reader has the read.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { dropReader(); });
    timer->start(d->readTimeoutMs);
    read.timer = timer;
    read.asked = true;
    d->reader->write(EncodeReaderFrame("read", WithPage(read.page)));
}

void ReaderProcess::startReader()
{
    MarkStage("service-reader-start");
    d->reader = new QProcess(this);
    d->ready = false;
    d->frames = ReaderFrameReader();
    d->loadsSent.clear();
    ++d->startAttempts;
    QProcess *reader = d->reader;
    reader->setProgram(d->program);
    RunInOwnProcessGroup(*reader);
    reader->setArguments(ReaderArguments(d->readTimeoutMs));
    // Chromium's own chatter is not Quarn's to show.
    if (qEnvironmentVariableIsEmpty("QUARN_READER_DEBUG"))
        reader->setStandardErrorFile(QProcess::nullDevice());
    else
        reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(reader, &QProcess::readyReadStandardOutput, this, [this, reader] {
        if (reader == d->reader)
            takeOutput();
    });
    const auto forget = [this, reader] {
        if (reader == d->reader)
            dropReader();
        reader->setParent(nullptr);
        reader->deleteLater();
        if (!isRunning())
            emit gone();
    };
    connect(reader, &QProcess::finished, this, forget);
    connect(reader, &QProcess::errorOccurred, this, [forget](QProcess::ProcessError error) {
        // A program that cannot be started never sends finished.
        if (error == QProcess::FailedToStart)
            forget();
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
            for (const auto &[page, frame] : d->pendingLoads)
                d->send(page, frame);
            // Reads made while the reader started, oldest first, after the loads.
            for (PendingRead &read : d->reads)
                if (!read.asked)
                    askForRead(read);
            continue;
        }
        std::optional<PageFrame> frame = d->ready ? TakePage(message->body) : std::nullopt;
        if (!frame)
            return dropReader(); // nothing that was asked for
        if (message->verb == "loaded") {
            const std::optional<LoadedAnswer> answer = DecodeLoaded(frame->rest);
            if (!answer)
                return dropReader();
            // Only the latest load's document tells about the page now held.
            const auto sent = d->loadsSent.find(frame->page);
            if (sent != d->loadsSent.end() && answer->loadNumber == sent->second && d->pendingLoads.count(frame->page))
                emit loaded(frame->page, *answer);
        } else if (message->verb == "snapshot") {
            MarkStage("service-answer");
            if (!PeekSnapshotAnswer(frame->rest))
                return dropReader();
            // The answer of the page's oldest read; none where the page was
            // dropped meanwhile, and its reads were answered then.
            const auto read = std::find_if(d->reads.begin(), d->reads.end(),
                                           [&](const PendingRead &r) { return r.page == frame->page && r.asked; });
            if (read == d->reads.end())
                continue;
            PendingRead taken = std::move(*read);
            d->reads.erase(read);
            stopTimer(taken.timer);
            taken.done(std::move(frame->rest));
            if (!d->reader)
                return; // the reader was ended from inside the answer
        } else {
            return dropReader(); // nothing that was asked for
        }
    }
    if (d->frames.isBroken())
        dropReader();
}

void ReaderProcess::answerReads(int page, bool onlyAsked)
{
    // Taken off the list first, then answered one by one: an answer may ask for more.
    std::vector<PendingRead> answered;
    for (auto read = d->reads.begin(); read != d->reads.end();) {
        if ((page < 0 || read->page == page) && (!onlyAsked || read->asked)) {
            answered.push_back(std::move(*read));
            read = d->reads.erase(read);
        } else {
            ++read;
        }
    }
    for (PendingRead &read : answered) {
        stopTimer(read.timer);
        read.done(std::nullopt);
    }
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
    const bool hadPages = !d->pendingLoads.empty();
    // One that never got ready is started again for the pages' loads, so
    // that a slow start costs the reads made meanwhile and not the query;
    // reads still waiting for it wait for the new one.
    if (!wasReady && hadPages && d->startAttempts < kStartAttempts) {
        answerReads(-1, true);
        startReader();
        return;
    }
    d->pendingLoads.clear();
    d->loadsSent.clear();
    answerReads(-1);
    if (hadPages)
        emit lost();
}

void ReaderProcess::end()
{
    QProcess *reader = std::exchange(d->reader, nullptr);
    d->ready = false;
    d->startTimer.stop();
    d->pendingLoads.clear();
    d->loadsSent.clear();
    answerReads(-1);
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
