#include "browser/reader_client.h"

#include "browser/helper_process.h"
#include "browser/page_content.h"
#include "browser/snapshot_decoder.h"
#include "core/install_layout.h"
#include "core/reader_protocol.h"
#include "core/stage_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <deque>
#include <limits>
#include <utility>

namespace quarn {

namespace {

// A reader told to end gets this long to go by itself before it is killed.
constexpr int kEndGraceMs = 2000;

// What a read gets when no reader can answer it.
PageSnapshot NoReaderSnapshot()
{
    PageSnapshot page;
    page.noReader = true;
    return page;
}

// A reader that dies or stalls before it is ready is started again for the
// same load this many times; one that keeps failing waits for the next load.
constexpr int kStartAttempts = 3;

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

struct ReaderProcessBrowser::PendingRead {
    std::function<void(PageSnapshot)> done;
    QPointer<QTimer> timer; // runs from the moment the reader has the read
};

struct ReaderProcessBrowser::Impl {
    // What the page holds; a blank page is no reader at all.
    using Content = PageContent;

    QString program;
    int readTimeoutMs = kDefaultReadTimeoutMs;
    int startTimeoutMs = 10000;
    bool silent = true;
    Content content = Content::Nothing;

    QProcess *reader = nullptr;
    bool ready = false;            // the reader said hello
    ReaderFrameReader frames;      // what the current reader said
    QByteArray pendingLoad;        // the query's load, made again by a reader started anew
    int startAttempts = 0;         // readers started for the pending load
    int queuedReads = 0;           // reads waiting for the reader's hello
    std::deque<PendingRead> reads; // asked of the current reader, in order
    QTimer startTimer;
};

ReaderProcessBrowser::ReaderProcessBrowser(QString readerProgram, int readTimeoutMs, int startTimeoutMs,
                                           QObject *parent)
    : QObject(parent), d(new Impl)
{
    d->program = std::move(readerProgram);
    d->readTimeoutMs = readTimeoutMs;
    d->startTimeoutMs = startTimeoutMs;
    d->startTimer.setSingleShot(true);
    connect(&d->startTimer, &QTimer::timeout, this, [this] {
        // A reader that is not ready by now is replaced by a new one, which
        // makes the query's load again.
        if (d->reader && !d->ready)
            dropReader();
    });
}

ReaderProcessBrowser::~ReaderProcessBrowser()
{
    // Reads still pending are dropped unanswered: whoever asked is going too.
    for (PendingRead &read : d->reads)
        stopTimer(read.timer);
    d->reads.clear();
    // No reader outlives its browser: every one still running is ended now.
    for (QProcess *process : findChildren<QProcess *>()) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            KillGroup(process);
            process->waitForFinished(1000);
        }
    }
}

QString ReaderProcessBrowser::defaultReaderProgram()
{
    return FindReaderProgram(QCoreApplication::applicationFilePath());
}

qint64 ReaderProcessBrowser::readerPid() const
{
    return d->reader ? d->reader->processId() : 0;
}

void ReaderProcessBrowser::navigate(const QString &address)
{
    const std::optional<Navigation> navigation = NavigationTo(address);
    if (!navigation)
        return;
    if (navigation->content == PageContent::Blank) {
        // The query is over: the reader goes, and Chromium with it.
        endReader();
        d->content = Impl::Content::Blank;
        return;
    }
    d->content = Impl::Content::Address;
    d->pendingLoad = EncodeReaderFrame("load", EncodeLoad(address, d->silent));
    d->startAttempts = 0;
    if (!d->reader)
        return startReader();
    if (d->ready)
        d->reader->write(d->pendingLoad);
    // A reader still starting makes the pending load when it says hello.
}

void ReaderProcessBrowser::setSilent(bool silent)
{
    // Sent with every load.
    d->silent = silent;
}

void ReaderProcessBrowser::readSnapshot(std::function<void(PageSnapshot)> done)
{
    // Without a reader there is nothing to ask: the blank page reads as
    // blank, a page whose reader has gone reads as no reader.
    if (d->content != Impl::Content::Address || !d->reader) {
        const PageSnapshot page =
            d->content == Impl::Content::Address ? NoReaderSnapshot() : SnapshotWithoutAddress(d->content);
        QTimer::singleShot(0, this, [done = std::move(done), page] { done(page); });
        return;
    }
    d->reads.push_back({std::move(done), nullptr});
    if (d->ready)
        askForRead(d->reads.back());
    else
        ++d->queuedReads; // asked once the reader is ready
}

void ReaderProcessBrowser::askForRead(PendingRead &read)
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

void ReaderProcessBrowser::startReader()
{
    MarkStage("client-start");
    d->reader = new QProcess(this);
    d->ready = false;
    d->frames = ReaderFrameReader();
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
    connect(reader, &QProcess::finished, this, [this, reader] {
        if (reader == d->reader)
            dropReader();
        reader->deleteLater();
    });
    connect(reader, &QProcess::errorOccurred, this, [this, reader](QProcess::ProcessError error) {
        // A program that cannot be started never sends finished.
        if (error == QProcess::FailedToStart && reader == d->reader) {
            dropReader();
            reader->deleteLater();
        }
    });
    reader->start(QIODevice::ReadWrite);
    d->startTimer.start(d->startTimeoutMs);
}

void ReaderProcessBrowser::takeOutput()
{
    d->frames.append(d->reader->readAllStandardOutput());
    while (auto message = d->frames.next()) {
        if (message->verb == "hello" && !d->ready) {
            if (message->body != QByteArray::number(kReaderProtocolVersion))
                return dropReader(); // another version speaks another protocol
            MarkStage("client-hello");
            d->ready = true;
            d->startTimer.stop();
            d->reader->write(d->pendingLoad);
            // Reads asked while the reader started, oldest first, after the load.
            for (auto read = d->reads.end() - std::exchange(d->queuedReads, 0); read != d->reads.end(); ++read)
                askForRead(*read);
        } else if (message->verb == "snapshot" && !d->reads.empty() && d->reads.front().timer) {
            MarkStage("client-answer");
            const std::optional<SnapshotAnswer> answer = DecodeSnapshotAnswer(message->body);
            if (!answer)
                return dropReader();
            PendingRead read = std::move(d->reads.front());
            d->reads.pop_front();
            stopTimer(read.timer);
            PageSnapshot page = DecodeSnapshot(answer->text);
            page.load = answer->load;
            page.httpStatus = answer->httpStatus;
            page.loadError = answer->loadError;
            MarkStage("client-decoded");
            read.done(std::move(page));
            if (!d->reader)
                return; // the caller blanked the page from inside the answer
        } else {
            return dropReader(); // nothing Quarn asked for
        }
    }
    if (d->frames.isBroken())
        dropReader();
}

void ReaderProcessBrowser::answerAll(const PageSnapshot &page)
{
    d->queuedReads = 0;
    answerFirst(std::numeric_limits<std::size_t>::max(), page);
}

void ReaderProcessBrowser::dropReader()
{
    // A reader that crashed, hung, talked nonsense or did not start: it is
    // killed, and what was asked of it ends with no reader, as with a dead
    // renderer.
    QProcess *reader = std::exchange(d->reader, nullptr);
    const bool wasReady = std::exchange(d->ready, false);
    d->startTimer.stop();
    if (reader && reader->state() != QProcess::NotRunning)
        KillGroup(reader);
    // One that never got ready is started again for the query's load, so
    // that a slow start costs the reads made meanwhile and not the query;
    // reads still waiting for it wait for the new one.
    if (!wasReady && d->content == Impl::Content::Address && d->startAttempts < kStartAttempts) {
        const int waiting = d->queuedReads;
        answerFirst(d->reads.size() - waiting, NoReaderSnapshot());
        startReader();
        return;
    }
    answerAll(NoReaderSnapshot());
}

void ReaderProcessBrowser::answerFirst(std::size_t count, const PageSnapshot &page)
{
    // Answered one by one: an answer may ask for more.
    for (; count > 0 && !d->reads.empty(); --count) {
        PendingRead read = std::move(d->reads.front());
        d->reads.pop_front();
        stopTimer(read.timer);
        read.done(page);
    }
}

void ReaderProcessBrowser::endReader()
{
    QProcess *reader = std::exchange(d->reader, nullptr);
    d->ready = false;
    d->startTimer.stop();
    answerAll(BlankSnapshot());
    if (!reader || reader->state() == QProcess::NotRunning)
        return;
    // Closing its input ends the reader; one that does not go is killed.
    reader->closeWriteChannel();
    QTimer::singleShot(kEndGraceMs, reader, [reader] {
        if (reader->state() != QProcess::NotRunning)
            KillGroup(reader);
    });
}

} // namespace quarn
