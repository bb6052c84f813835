#include "browser/reader_client.h"

#include "browser/snapshot_decoder.h"
#include "core/install_layout.h"
#include "core/reader_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <deque>
#include <unistd.h>
#include <utility>

namespace quarn {

namespace {

const QString kBlank = QStringLiteral("about:blank");
// A reader told to end gets this long to go by itself before it is killed.
constexpr int kEndGraceMs = 2000;

struct PendingRead {
    std::function<void(PageSnapshot)> done;
    QPointer<QTimer> timer;
};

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

struct ReaderProcessBrowser::Impl {
    // What the page holds; a blank page is no reader at all.
    enum class Content { Nothing, Blank, Address };

    QString program;
    int readTimeoutMs = 5000;
    int startTimeoutMs = 10000;
    bool silent = true;
    Content content = Content::Nothing;

    QProcess *reader = nullptr;
    bool ready = false;             // the reader said hello
    ReaderFrameReader frames;       // what the current reader said
    std::vector<QByteArray> outbox; // frames waiting for the reader's hello
    std::deque<PendingRead> reads;  // asked of the current reader, in order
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
        // A reader that is not ready by now takes the load it waited for with it.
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

QString ReaderProcessBrowser::DefaultReaderProgram()
{
    return FindReaderProgram(QCoreApplication::applicationFilePath());
}

qint64 ReaderProcessBrowser::readerPid() const
{
    return d->reader ? d->reader->processId() : 0;
}

void ReaderProcessBrowser::navigate(const QString &address)
{
    if (address.isEmpty())
        return;
    // Tolerant parsing keeps the GBK percent-escapes of the search address as they are.
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid())
        return;
    if (url == QUrl(kBlank)) {
        // The query is over: the reader goes, and Chromium with it.
        endReader();
        d->content = Impl::Content::Blank;
        return;
    }
    d->content = Impl::Content::Address;
    if (!d->reader)
        startReader();
    send(EncodeReaderFrame("load", EncodeLoad(address, d->silent)));
}

void ReaderProcessBrowser::setSilent(bool silent)
{
    // Sent with every load.
    d->silent = silent;
}

void ReaderProcessBrowser::sendToBack()
{
    // The page is never shown: there is nothing to lay behind the controls.
}

void ReaderProcessBrowser::readSnapshot(std::function<void(PageSnapshot)> done)
{
    // Without a reader there is nothing to ask: the blank page reads as
    // blank, a page whose reader has gone reads as a dead page does (empty).
    if (d->content != Impl::Content::Address || !d->reader) {
        const PageSnapshot page = d->content == Impl::Content::Blank ? BlankSnapshot() : PageSnapshot();
        QTimer::singleShot(0, this, [done = std::move(done), page] { done(page); });
        return;
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A reader that does not answer in time is stuck (a page script that
    // never returns): the read ends empty and the reader is replaced at the
    // next load.
    connect(timer, &QTimer::timeout, this, [this] { dropReader(); });
    timer->start(d->readTimeoutMs);
    d->reads.push_back({std::move(done), timer});
    send(EncodeReaderFrame("read"));
}

void ReaderProcessBrowser::startReader()
{
    d->reader = new QProcess(this);
    d->ready = false;
    d->frames = ReaderFrameReader();
    d->outbox.clear();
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

void ReaderProcessBrowser::send(const QByteArray &frame)
{
    if (!d->reader)
        return;
    if (!d->ready) {
        d->outbox.push_back(frame);
        return;
    }
    d->reader->write(frame);
}

void ReaderProcessBrowser::takeOutput()
{
    d->frames.append(d->reader->readAllStandardOutput());
    while (auto message = d->frames.next()) {
        if (message->verb == "hello" && !d->ready) {
            if (message->body != QByteArray::number(kReaderProtocolVersion))
                return dropReader(); // another version speaks another protocol
            d->ready = true;
            d->startTimer.stop();
            for (const QByteArray &frame : std::exchange(d->outbox, {}))
                d->reader->write(frame);
        } else if (message->verb == "snapshot" && !d->reads.empty()) {
            PendingRead read = std::move(d->reads.front());
            d->reads.pop_front();
            stopTimer(read.timer);
            read.done(DecodeSnapshot(QString::fromUtf8(message->body)));
            if (!d->reader)
                return; // the caller blanked the page from inside the answer
        } else {
            return dropReader(); // nothing Quarn asked for
        }
    }
    if (d->frames.isBroken())
        dropReader();
}

void ReaderProcessBrowser::answerAllEmpty()
{
    // Answered one by one: an answer may ask for more.
    while (!d->reads.empty()) {
        PendingRead read = std::move(d->reads.front());
        d->reads.pop_front();
        stopTimer(read.timer);
        read.done(PageSnapshot());
    }
}

void ReaderProcessBrowser::dropReader()
{
    // A reader that crashed, hung, talked nonsense or did not start: it is
    // killed, and what was asked of it ends empty, as with a dead renderer.
    QProcess *reader = std::exchange(d->reader, nullptr);
    d->ready = false;
    d->outbox.clear();
    d->startTimer.stop();
    if (reader && reader->state() != QProcess::NotRunning)
        KillGroup(reader);
    answerAllEmpty();
}

void ReaderProcessBrowser::endReader()
{
    QProcess *reader = std::exchange(d->reader, nullptr);
    d->ready = false;
    d->outbox.clear();
    d->startTimer.stop();
    answerAllEmpty();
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
