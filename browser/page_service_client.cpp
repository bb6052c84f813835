#include "browser/page_service_client.h"

#include "browser/page_content.h"
#include "browser/snapshot_decoder.h"
#include "core/error_boundary.h"
#include "core/install_layout.h"
#include "core/page_service_protocol.h"
#include "core/reader_protocol.h"
#include "core/runtime_folder.h"
#include "core/stage_log.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quarn {

namespace {

// What a read gets when no reader can answer it.
PageSnapshot NoReaderSnapshot()
{
    PageSnapshot page;
    page.noReader = true;
    return page;
}

// What a read gets while the page waits for its turn: nothing has loaded yet.
PageSnapshot WaitingSnapshot()
{
    PageSnapshot page;
    page.load = LoadState::Loading;
    return page;
}

// Why a verification window went that nobody closed: the service that
// showed it could not be reached, or went.
const QString kServiceGone = QStringLiteral("网页验证窗口随网页服务 quarn-pages 一起结束了，或者网页服务无法启动。");

// A reader may be started three times for one load before the service
// gives the page up; a read waits for all of that before it is given up here.
constexpr int kReaderStarts = 3;

} // namespace

struct PageServiceClient::Impl {
    enum class Link { Down, Starting, Connecting, Greeting, Up };
    enum class Page { Nothing, Blank, Queued, Live, Kept, Lost };

    struct PendingRead {
        std::function<void(PageSnapshot)> done;
        QPointer<QTimer> guard;
    };

    PageServiceClient *q = nullptr;
    PageServiceOptions options;

    QLocalSocket *socket = nullptr;
    Link link = Link::Down;
    ReaderFrameReader frames;
    qint64 servicePid = 0;
    bool serviceStarted = false; // this connection attempt started a service already
    bool reconnected = false;    // the latest load went to a second service already
    int readyFd = -1;
    QSocketNotifier *readyNotifier = nullptr;
    QTimer startTimer; // a service that is not ready and greeting by then is given up

    Page page = Page::Nothing;
    bool silent = true;
    LoadPriority priority = LoadPriority::ChosenDate;
    QString address;
    bool loadSent = false;
    int loadsSent = 0;             // load frames sent over this connection: the service's news names which
    bool loadAcknowledged = false; // the service has answered the load (waiting or started)
    std::optional<TurnReason> waitReason;
    qint64 readerPid = 0;
    PageSnapshot latestRead; // of the page now loaded
    bool haveLatestRead = false;
    std::deque<PendingRead> reads; // asked of the service, in order
    int answersToSkip = 0;         // answers of reads that were answered here already
    std::function<void(const LoadTurn &)> turnHandler;

    bool verificationWanted = false;
    bool verificationSent = false;
    QString verificationAddress;
    QList<std::pair<QString, QString>> verificationDisplay; // of this program, as the window was asked for
    qint64 verifierPid = 0;
    std::vector<std::function<void(const QString &)>> closed;

    int readGuardMs() const { return kReaderStarts * options.startTimeoutMs + 2 * options.readTimeoutMs; }

    void send(const QByteArray &verb, const QByteArray &body = {})
    {
        if (socket && link == Link::Up)
            socket->write(EncodeReaderFrame(verb, body));
    }
    void tellTurn(const LoadTurn &turn)
    {
        if (turnHandler)
            turnHandler(turn);
    }
    void tellTurn(LoadTurn::State state)
    {
        LoadTurn turn;
        turn.state = state;
        tellTurn(turn);
    }

    void ensureLink();
    void connectNow();
    void startService();
    void serviceReady();
    void greeted(const QByteArray &body);
    void takeMessages();
    void takeAnswer(std::optional<QByteArray> answer);
    void sendWanted();
    void linkLost();
    void fail();
    void dropLink();
    void answerReadsHere(const PageSnapshot &page);
    // The window has gone: problem says why where nobody closed it.
    void windowGone(bool later, const QString &problem);
    void disconnectWhenIdle();
    void stopWaitingForStart();
};

PageServiceClient::PageServiceClient(PageServiceOptions options, QObject *parent) : QObject(parent), d(new Impl)
{
    d->q = this;
    d->options = std::move(options);
    if (d->options.serviceProgram.isEmpty())
        d->options.serviceProgram = defaultServiceProgram();
    d->startTimer.setSingleShot(true);
    connect(&d->startTimer, &QTimer::timeout, this, GuardedHandler("give up a service that does not answer", [this] {
        if (d->link != Impl::Link::Up)
            d->fail();
    }));
}

PageServiceClient::~PageServiceClient()
{
    // Reads still pending are dropped unanswered: whoever asked is going too.
    for (Impl::PendingRead &read : d->reads)
        if (read.guard)
            delete read.guard.data();
    d->reads.clear();
    d->closed.clear();
    d->turnHandler = nullptr;
    d->stopWaitingForStart();
    if (d->socket) {
        d->socket->disconnect(this);
        // The service lets the page and the window of a watch that went go.
        d->socket->abort();
        delete d->socket;
    }
}

QString PageServiceClient::defaultServiceProgram()
{
    return FindHelperProgram(QCoreApplication::applicationFilePath(), kPageServiceProgramName);
}

qint64 PageServiceClient::readerPid() const
{
    return d->page == Impl::Page::Live ? d->readerPid : 0;
}

bool PageServiceClient::loadWaiting() const
{
    return d->page == Impl::Page::Queued;
}

std::optional<TurnReason> PageServiceClient::waitReason() const
{
    return d->page == Impl::Page::Queued ? d->waitReason : std::nullopt;
}

qint64 PageServiceClient::servicePid() const
{
    return d->link == Impl::Link::Up ? d->servicePid : 0;
}

qint64 PageServiceClient::verifierPid() const
{
    return d->verificationWanted ? d->verifierPid : 0;
}

void PageServiceClient::setLoadTurnHandler(std::function<void(const LoadTurn &)> handler)
{
    d->turnHandler = std::move(handler);
}

void PageServiceClient::setSilent(bool silent)
{
    // Sent with every load.
    d->silent = silent;
}

void PageServiceClient::setLoadPriority(LoadPriority priority)
{
    // Sent with every load.
    d->priority = priority;
}

void PageServiceClient::navigate(const QString &address)
{
    const std::optional<Navigation> navigation = NavigationTo(address);
    if (!navigation)
        return;
    const Impl::Page before = d->page;
    d->latestRead = PageSnapshot();
    d->haveLatestRead = false;
    d->readerPid = 0;
    if (navigation->content == PageContent::Blank) {
        // The query is over: its page goes, and reads still out read blank.
        d->page = Impl::Page::Blank;
        if (d->loadSent && (before == Impl::Page::Queued || before == Impl::Page::Live))
            d->send("release");
        d->loadSent = false;
        d->answerReadsHere(BlankSnapshot());
        if (before == Impl::Page::Queued)
            d->tellTurn(LoadTurn::State::Dropped);
        d->disconnectWhenIdle();
        return;
    }
    // Reads of the page this load replaces read a page not loaded yet.
    if (before == Impl::Page::Live)
        d->answerReadsHere(WaitingSnapshot());
    d->page = Impl::Page::Queued;
    d->address = address;
    d->loadSent = false;
    d->loadAcknowledged = false;
    d->waitReason.reset();
    d->reconnected = false;
    d->tellTurn(LoadTurn::State::Waiting);
    d->ensureLink();
}

void PageServiceClient::readSnapshot(std::function<void(PageSnapshot)> done)
{
    std::optional<PageSnapshot> now;
    switch (d->page) {
    case Impl::Page::Nothing:
        now = SnapshotWithoutAddress(PageContent::Nothing);
        break;
    case Impl::Page::Blank:
        now = BlankSnapshot();
        break;
    case Impl::Page::Queued:
        now = WaitingSnapshot();
        break;
    case Impl::Page::Kept:
        now = d->latestRead;
        break;
    case Impl::Page::Lost:
        now = NoReaderSnapshot();
        break;
    case Impl::Page::Live:
        break;
    }
    if (now) {
        QTimer::singleShot(0, this, [done = std::move(done), page = *now] { done(page); });
        return;
    }
    // A service that neither answers nor goes is stuck: the read ends with
    // no reader and the service is let go; the next load starts anew.
    auto *guard = new QTimer(this);
    guard->setSingleShot(true);
    connect(guard, &QTimer::timeout, this,
            GuardedHandler("give up a read the service does not answer", [this] { d->linkLost(); }));
    guard->start(d->readGuardMs());
    d->reads.push_back({std::move(done), guard});
    d->send("read");
}

void PageServiceClient::keepLatestRead()
{
    if (d->page != Impl::Page::Live || !d->haveLatestRead)
        return;
    // The page has given what it was read for: the service may load the
    // next watch's page in its place. Reads still out read what was kept.
    d->page = Impl::Page::Kept;
    d->readerPid = 0;
    d->answerReadsHere(d->latestRead);
    d->send("release");
    d->loadSent = false;
    d->disconnectWhenIdle();
}

void PageServiceClient::openVerification(const QString &address, std::function<void(const QString &)> closed)
{
    if (closed)
        d->closed.push_back(std::move(closed));
    if (d->verificationWanted)
        return; // already showing, or about to: the user works in that one
    d->verificationWanted = true;
    d->verificationSent = false;
    d->verificationAddress = address;
    d->verificationDisplay = DisplayEnvironment();
    d->verifierPid = 0;
    d->reconnected = false;
    d->ensureLink();
}

bool PageServiceClient::verificationOpen() const
{
    return d->verificationWanted;
}

void PageServiceClient::closeVerification()
{
    if (d->verificationWanted && d->verificationSent)
        d->send("unverify");
}

void PageServiceClient::Impl::ensureLink()
{
    if (link == Link::Up)
        return sendWanted();
    if (link != Link::Down)
        return; // what is wanted goes once the service has greeted
    serviceStarted = false;
    connectNow();
}

void PageServiceClient::Impl::connectNow()
{
    const RuntimeFolder folder = UserRuntimeFolder();
    if (!folder.ok()) {
        qWarning("quarn: no page service: %s", qPrintable(folder.problem));
        return fail();
    }
    dropLink();
    socket = new QLocalSocket(q);
    frames = ReaderFrameReader();
    link = Link::Connecting;
    QLocalSocket *s = socket;
    QObject::connect(s, &QLocalSocket::connected, q, GuardedHandler("greet the page service", [this, s] {
                         if (s != socket)
                             return;
                         link = Link::Greeting;
                         s->write(EncodeReaderFrame("hello", QByteArray::number(kPageServiceProtocolVersion)));
                     }));
    QObject::connect(s, &QLocalSocket::readyRead, q, GuardedHandler("take the page service's answer", [this, s] {
                         if (s == socket)
                             takeMessages();
                     }));
    QObject::connect(s, &QLocalSocket::errorOccurred, q,
                     GuardedHandler("reach the page service", [this, s](QLocalSocket::LocalSocketError error) {
                         if (s != socket)
                             return;
                         // Nobody listens: the first watch that needs a page starts the service.
                         const bool nobody = error == QLocalSocket::ServerNotFoundError ||
                                             error == QLocalSocket::ConnectionRefusedError;
                         if (link == Link::Connecting && nobody && !serviceStarted)
                             return startService();
                         if (link == Link::Connecting || link == Link::Greeting)
                             return linkLost();
                     }));
    QObject::connect(s, &QLocalSocket::disconnected, q, GuardedHandler("lose the page service", [this, s] {
                         if (s == socket)
                             linkLost();
                     }));
    startTimer.start(options.startTimeoutMs);
    s->connectToServer(PageServiceSocketPath(folder.path));
}

void PageServiceClient::Impl::startService()
{
    serviceStarted = true;
    dropLink();
    link = Link::Starting;
    MarkStage("client-service-start");
    // The service says on a pipe when it takes connections, or closes the
    // pipe without a word when it cannot: no guessing how long it takes.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail();
    ::fcntl(fds[1], F_SETFD, 0);
    QProcess service;
    service.setProgram(options.serviceProgram);
    QStringList arguments{QStringLiteral("--ready-fd=%1").arg(fds[1]),
                          QStringLiteral("--read-timeout=%1").arg(options.readTimeoutMs),
                          QStringLiteral("--start-timeout=%1").arg(options.startTimeoutMs)};
    service.setArguments(arguments + options.serviceArguments);
    // It outlives this program, so it holds on to none of its folders or terminals.
    service.setWorkingDirectory(QStringLiteral("/"));
    service.setStandardInputFile(QProcess::nullDevice());
    service.setStandardOutputFile(QProcess::nullDevice());
    if (qEnvironmentVariableIsEmpty("QUARN_READER_DEBUG"))
        service.setStandardErrorFile(QProcess::nullDevice());
    const bool started = service.startDetached();
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        qWarning("quarn: the page service %s could not be started", qPrintable(options.serviceProgram));
        return fail();
    }
    readyFd = fds[0];
    readyNotifier = new QSocketNotifier(readyFd, QSocketNotifier::Read, q);
    QObject::connect(readyNotifier, &QSocketNotifier::activated, q,
                     GuardedHandler("connect to the started page service", [this] { serviceReady(); }));
    startTimer.start(options.startTimeoutMs);
}

void PageServiceClient::Impl::serviceReady()
{
    char word = 0;
    const ssize_t got = ::read(readyFd, &word, 1);
    stopWaitingForStart();
    if (got != 1) {
        qWarning("quarn: the page service %s ended without serving", qPrintable(options.serviceProgram));
        return fail();
    }
    connectNow();
}

void PageServiceClient::Impl::stopWaitingForStart()
{
    if (readyNotifier) {
        readyNotifier->setEnabled(false);
        readyNotifier->deleteLater();
        readyNotifier = nullptr;
    }
    if (readyFd >= 0)
        ::close(readyFd);
    readyFd = -1;
}

void PageServiceClient::Impl::takeMessages()
{
    frames.append(socket->readAll());
    while (auto message = frames.next()) {
        if (link == Link::Greeting) {
            if (message->verb != "hello")
                return fail();
            greeted(message->body);
            if (link != Link::Up)
                return;
            continue;
        }
        if (message->verb == "waiting") {
            const std::optional<ServiceWaiting> waiting = DecodeServiceWaiting(message->body);
            if (!waiting)
                return linkLost();
            if (page != Page::Queued || waiting->load != loadsSent)
                continue; // news of a load replaced since
            loadAcknowledged = true;
            waitReason = waiting->reason;
            LoadTurn turn;
            if (waiting->untilMs > 0) {
                turn.siteWaitUntil = QDateTime::fromMSecsSinceEpoch(waiting->untilMs);
                turn.siteNamedTheTime = waiting->reason == TurnReason::Site;
            }
            tellTurn(turn);
        } else if (message->verb == "started") {
            const std::optional<ServiceStarted> started = DecodeServiceStarted(message->body);
            if (!started)
                return linkLost();
            if (page != Page::Queued || started->load != loadsSent)
                continue; // news of a load replaced since
            MarkStage("client-load-started");
            page = Page::Live;
            loadAcknowledged = true;
            readerPid = started->readerPid;
            tellTurn(LoadTurn::State::Started);
        } else if (message->verb == "snapshot") {
            takeAnswer(std::move(message->body));
        } else if (message->verb == "noreader") {
            takeAnswer(std::nullopt);
        } else if (message->verb == "verifying") {
            verifierPid = message->body.toLongLong();
        } else if (message->verb == "verified") {
            // Whatever the watch queues as the window goes takes the place
            // it asked for the window at; then the queue goes on.
            windowGone(false, QString::fromUtf8(message->body));
            send("resumed");
        } else {
            return linkLost(); // nothing this client understands
        }
        if (!socket)
            return; // an answer's continuation let the service go
    }
    if (frames.isBroken())
        linkLost();
}

void PageServiceClient::Impl::greeted(const QByteArray &body)
{
    const QList<QByteArray> words = body.split(' ');
    if (words.value(0) != QByteArray::number(kPageServiceProtocolVersion)) {
        // Another version's service runs for this user; it ends when its
        // watches are idle, and a later load starts one of this version.
        qWarning("quarn: the running page service speaks version %s, not %d", words.value(0).constData(),
                 kPageServiceProtocolVersion);
        return fail();
    }
    startTimer.stop();
    link = Link::Up;
    servicePid = words.value(1).toLongLong();
    sendWanted();
    disconnectWhenIdle();
}

void PageServiceClient::Impl::sendWanted()
{
    if (page == Page::Queued && !loadSent) {
        loadSent = true;
        ++loadsSent;
        send("load", EncodeServiceLoad({priority == LoadPriority::ExtraPage ? 1 : 0, silent, address}));
    }
    if (verificationWanted && !verificationSent) {
        verificationSent = true;
        send("verify", EncodeVerifyRequest({verificationAddress, verificationDisplay}));
    }
}

void PageServiceClient::Impl::takeAnswer(std::optional<QByteArray> answer)
{
    if (answersToSkip > 0) {
        --answersToSkip;
        return;
    }
    if (reads.empty())
        return linkLost(); // an answer to nothing asked
    PendingRead read = std::move(reads.front());
    reads.pop_front();
    if (read.guard) {
        read.guard->stop();
        read.guard->deleteLater();
    }
    PageSnapshot snapshot = NoReaderSnapshot();
    if (answer) {
        MarkStage("client-answer");
        const std::optional<SnapshotAnswer> decoded = DecodeSnapshotAnswer(*answer);
        if (decoded) {
            snapshot = DecodeSnapshot(decoded->text);
            snapshot.load = decoded->load;
            snapshot.httpStatus = decoded->httpStatus;
            snapshot.loadError = decoded->loadError;
        }
        MarkStage("client-decoded");
    }
    if (page == Page::Live) {
        latestRead = snapshot;
        haveLatestRead = true;
    }
    read.done(std::move(snapshot));
}

void PageServiceClient::Impl::answerReadsHere(const PageSnapshot &answer)
{
    // Answered one by one: an answer may ask for more. The service still
    // answers each of them; those answers are let go.
    while (!reads.empty()) {
        PendingRead read = std::move(reads.front());
        reads.pop_front();
        if (read.guard) {
            read.guard->stop();
            read.guard->deleteLater();
        }
        if (link == Link::Up)
            ++answersToSkip;
        read.done(answer);
    }
}

void PageServiceClient::Impl::linkLost()
{
    // A load the service never answered was not taken: the service was
    // ending as it came (it may take a last connection, and go). It goes to
    // a new service, once.
    const bool unanswered = (page == Page::Queued && !loadAcknowledged) || (verificationWanted && verifierPid == 0);
    const bool retry = link != Link::Down && link != Link::Starting && unanswered && !reconnected;
    dropLink();
    if (retry) {
        reconnected = true;
        loadSent = false;
        verificationSent = false;
        serviceStarted = false;
        return connectNow();
    }
    fail();
}

void PageServiceClient::Impl::fail()
{
    // The service could not be reached, or went: the page is lost with it,
    // as with a dead renderer, and the next load tries again.
    dropLink();
    const Page before = page;
    if (page == Page::Queued || page == Page::Live) {
        page = Page::Lost;
        readerPid = 0;
    }
    loadSent = false;
    answerReadsHere(NoReaderSnapshot());
    if (before == Page::Queued)
        tellTurn(LoadTurn::State::Dropped);
    if (verificationWanted)
        windowGone(true, kServiceGone);
}

void PageServiceClient::Impl::dropLink()
{
    startTimer.stop();
    stopWaitingForStart();
    if (socket) {
        QLocalSocket *s = std::exchange(socket, nullptr);
        s->disconnect(q);
        s->abort();
        s->deleteLater();
    }
    link = Link::Down;
    servicePid = 0;
    answersToSkip = 0;
    loadsSent = 0;
}

void PageServiceClient::Impl::windowGone(bool later, const QString &problem)
{
    verificationWanted = false;
    verificationSent = false;
    verifierPid = 0;
    // On a list of its own: a closed may open the window again.
    std::vector<std::function<void(const QString &)>> callbacks = std::exchange(closed, {});
    const auto runAll = [callbacks = std::move(callbacks), problem] {
        for (const std::function<void(const QString &)> &done : callbacks)
            RunGuarded("go on after the verification window", [&] { done(problem); });
    };
    // A failure found inside openVerification is told after it returns.
    if (later)
        QTimer::singleShot(0, q, runAll);
    else
        runAll();
}

void PageServiceClient::Impl::disconnectWhenIdle()
{
    // Between queries the watch is not even connected: the service ends
    // once no watch needs it.
    const bool needed = page == Page::Queued || page == Page::Live || verificationWanted || !reads.empty();
    if (needed || !socket || link != Link::Up)
        return;
    QLocalSocket *s = std::exchange(socket, nullptr);
    s->disconnect(q);
    QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromServer(); // what was written goes first
    if (s->state() == QLocalSocket::UnconnectedState)
        s->deleteLater();
    link = Link::Down;
    servicePid = 0;
    answersToSkip = 0;
    loadsSent = 0;
}

} // namespace quarn
