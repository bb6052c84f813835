#include "browser/page_service.h"

#include "browser/page_verifier.h"
#include "browser/reader_process.h"
#include "browser/snapshot_decoder.h"
#include "core/error_boundary.h"
#include "core/page_service_protocol.h"
#include "core/query_outcome.h"
#include "core/reader_protocol.h"
#include "core/stage_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quarn {

namespace {

// A snapshot longer than this is a page of flights; only shorter ones are
// taken apart to see whether they are a verification page (the snapshot
// script gives the visible text of short pages only).
constexpr qsizetype kLongestJudgedAnswer = 200000;
// A Retry-After that the site does not tell within this time is none.
constexpr int kLookupTimeoutMs = 5000;

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The reader's page of a watch: one per connection, numbered after it.
int PageOfId(quint64 id)
{
    return int(id % 1000000000);
}

// Chromium takes every *.localhost name for this machine; so does the
// request that asks a refusing site for its Retry-After.
QNetworkRequest HeadRequest(const QString &address)
{
    QUrl url(address, QUrl::TolerantMode);
    const QString host = url.host().toLower();
    QByteArray hostHeader;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) {
        hostHeader = url.authority(QUrl::FullyEncoded).toLatin1();
        url.setHost(QStringLiteral("127.0.0.1"));
    }
    QNetworkRequest request(url);
    if (!hostHeader.isEmpty())
        request.setRawHeader("Host", hostHeader);
    request.setTransferTimeout(kLookupTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

} // namespace

struct PageService::Impl {
    struct Client {
        quint64 id = 0;
        QLocalSocket *socket = nullptr;
        ReaderFrameReader frames;
        bool greeted = false;
        enum class Page { None, Queued, Live, Lost };
        Page page = Page::None;
        ServiceLoad load;
        QString host;
        qint64 askedMs = 0;
        std::optional<ServiceWaiting> told; // the latest wait it was told of
        int loads = 0;                      // load frames it has sent
        bool judged = false;                // the live page's answer has been judged for pacing
        // The verification window.
        bool verifying = false; // asked for it, not yet told it has gone
        qint64 verifyAskedMs = 0;
        QList<std::pair<QString, QString>> display;
        QString verifyAddress;
        bool awaitingResume = false; // told it has gone; its next load comes first
    };

    Impl(PageService *q, PageServiceSettings s)
        : q(q), settings(std::move(s)),
          pacing(settings.pacing,
                 [](qint64 bound) { return qint64(QRandomGenerator::global()->bounded(quint64(bound) + 1)); }),
          reader(settings.readerProgram, settings.readTimeoutMs, settings.startTimeoutMs),
          verifier(settings.verifierProgram)
    {
    }

    void accept(QLocalSocket *socket);
    void takeRequests(quint64 id);
    void queueLoad(Client &client, const ServiceLoad &load);
    void readPage(Client &client);
    void passOnAnswer(quint64 id, std::optional<QByteArray> answer);
    // How the site answered the loaded page, for the pacing of its host:
    // from the document's status as soon as it comes, or from the first
    // read of it (a verification page comes with 200).
    void documentCame(int page, const LoadedAnswer &answer);
    void judgeRead(Client &client, const QByteArray &answer);
    void lookUpRetryAfter(const QString &host, const QString &address, int status);
    void siteAnswered(const QString &host, const SiteAnswer &answer);
    void releasePage(Client &client);
    void letPageGo(Client &client);
    void pagesLost();
    void askForVerification(Client &client, const VerifyRequest &request);
    // Begins the next load where one may begin, and tells whoever waits why.
    void schedule();
    void startLoad(Client &client, qint64 now);
    void openWindow(Client &asker);
    void windowClosed(const QString &problem);
    void clientGone(quint64 id);
    void checkIdle();

    PageService *q;
    PageServiceSettings settings;
    SitePacing pacing;
    ReaderProcess reader;
    ReaderPageVerifier verifier;
    QString verifyHost;
    QLocalServer *server = nullptr;
    QNetworkAccessManager *network = nullptr;
    std::map<quint64, Client> clients;
    quint64 nextId = 1;
    std::set<quint64> live; // the clients whose page is loaded, a page of the reader each
    QSet<QString> lookups;  // hosts whose Retry-After is being asked for
    QTimer wake;
    QTimer idle;

    static int PageOf(const Client &client) { return PageOfId(client.id); }
    Client *find(quint64 id)
    {
        const auto found = clients.find(id);
        return found == clients.end() ? nullptr : &found->second;
    }
    void send(Client &client, const QByteArray &verb, const QByteArray &body = {})
    {
        client.socket->write(EncodeReaderFrame(verb, body));
    }
    void savePacing()
    {
        if (settings.pacingFile.isEmpty())
            return;
        QSaveFile file(settings.pacingFile);
        // A wait that cannot be kept lasts as long as this process: the
        // next service starts without it, which only costs the site a load.
        if (file.open(QIODevice::WriteOnly))
            file.write(pacing.save()) && file.commit();
    }
};

PageService::PageService(PageServiceSettings settings, QObject *parent)
    : QObject(parent), d(new Impl(this, std::move(settings)))
{
    if (!d->settings.pacingFile.isEmpty()) {
        QFile file(d->settings.pacingFile);
        if (file.open(QIODevice::ReadOnly))
            d->pacing.restore(file.readAll(), Now());
    }
    d->network = new QNetworkAccessManager(this);
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    d->wake.setSingleShot(true);
    d->idle.setSingleShot(true);
    d->idle.setInterval(d->settings.idleMs);
    connect(&d->wake, &QTimer::timeout, this, GuardedHandler("begin the next load", [this] { d->schedule(); }));
    connect(&d->idle, &QTimer::timeout, this, GuardedHandler("end the idle service", [this] {
        if (!d->clients.empty() || d->verifier.isOpen() || d->reader.isRunning() ||
            (d->server && d->server->hasPendingConnections()))
            return;
        // No watch reaches a service on its way out: one that comes now
        // finds none and starts the next.
        if (d->server)
            d->server->close();
        emit idle();
    }));
    connect(&d->reader, &ReaderProcess::loaded, this,
            GuardedHandler("judge a page's answer",
                           [this](int page, const LoadedAnswer &answer) { d->documentCame(page, answer); }));
    connect(&d->reader, &ReaderProcess::lost, this, GuardedHandler("lose the pages", [this] { d->pagesLost(); }));
    connect(&d->reader, &ReaderProcess::gone, this, GuardedHandler("go on after the reader", [this] {
        d->schedule();
        d->checkIdle();
    }));
    d->idle.start();
}

PageService::~PageService()
{
    for (auto &[id, client] : d->clients)
        client.socket->disconnect(this);
    d->wake.disconnect(this);
    d->idle.disconnect(this);
    d->reader.disconnect(this);
    if (d->server)
        d->server->close();
}

Outcome PageService::listen(const QString &socketPath)
{
    d->server = new QLocalServer(this);
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the lock: a socket left by a service that was killed goes.
    QLocalServer::removeServer(socketPath);
    if (!d->server->listen(socketPath))
        return Outcome::failed(d->server->errorString());
    connect(d->server, &QLocalServer::newConnection, this, GuardedHandler("take a watch", [this] {
                while (QLocalSocket *socket = d->server->nextPendingConnection())
                    d->accept(socket);
            }));
    return {};
}

void PageService::Impl::accept(QLocalSocket *socket)
{
    const quint64 id = nextId++;
    Client &client = clients[id];
    client.id = id;
    client.socket = socket;
    socket->setParent(q);
    idle.stop();
    QObject::connect(socket, &QLocalSocket::readyRead, q,
                     GuardedHandler("take a watch's request", [this, id] { takeRequests(id); }));
    QObject::connect(socket, &QLocalSocket::disconnected, q,
                     GuardedHandler("let a watch go", [this, id] { clientGone(id); }));
}

void PageService::Impl::takeRequests(quint64 id)
{
    Client *client = find(id);
    if (!client)
        return;
    client->frames.append(client->socket->readAll());
    while (auto message = client->frames.next()) {
        if (!client->greeted) {
            // Another version speaks another protocol: it is told which one
            // this is, and let go.
            if (message->verb != "hello" || message->body != QByteArray::number(kPageServiceProtocolVersion)) {
                send(*client, "hello",
                     QByteArray::number(kPageServiceProtocolVersion) + ' ' +
                         QByteArray::number(QCoreApplication::applicationPid()));
                client->socket->disconnectFromServer();
                return;
            }
            client->greeted = true;
            send(*client, "hello",
                 QByteArray::number(kPageServiceProtocolVersion) + ' ' +
                     QByteArray::number(QCoreApplication::applicationPid()));
        } else if (message->verb == "load") {
            ++client->loads;
            if (const std::optional<ServiceLoad> load = DecodeServiceLoad(message->body))
                queueLoad(*client, *load);
        } else if (message->verb == "read") {
            readPage(*client);
        } else if (message->verb == "release") {
            releasePage(*client);
        } else if (message->verb == "verify") {
            if (const std::optional<VerifyRequest> request = DecodeVerifyRequest(message->body))
                askForVerification(*client, *request);
        } else if (message->verb == "unverify") {
            if (client->verifying && verifier.isOpen())
                verifier.close();
        } else if (message->verb == "resumed") {
            client->awaitingResume = false;
        }
        // Whatever the request was, it may have made room for a load.
        client = find(id);
        if (!client)
            return;
    }
    if (client->frames.isBroken()) {
        client->socket->abort();
        return;
    }
    schedule();
}

void PageService::Impl::queueLoad(Client &client, const ServiceLoad &load)
{
    // A new load of a page that is loaded replaces it: a load like any other.
    if (client.page == Client::Page::Live)
        letPageGo(client);
    const bool queued = client.page == Client::Page::Queued;
    client.load = load;
    client.host = HostOf(load.address);
    client.page = Client::Page::Queued;
    client.told.reset();
    // A load that replaces a waiting one keeps its place; a watch back from
    // the verification window takes the place it asked for the window at.
    if (!queued)
        client.askedMs = client.awaitingResume ? client.verifyAskedMs : Now();
}

void PageService::Impl::readPage(Client &client)
{
    if (client.page != Client::Page::Live) {
        send(client, "noreader");
        return;
    }
    const quint64 id = client.id;
    reader.read(PageOf(client), [this, id](std::optional<QByteArray> answer) {
        RunGuarded("pass on a snapshot", [&] { passOnAnswer(id, std::move(answer)); });
    });
}

void PageService::Impl::passOnAnswer(quint64 id, std::optional<QByteArray> answer)
{
    Client *client = find(id);
    if (!client)
        return;
    if (!answer) {
        send(*client, "noreader");
        return;
    }
    if (live.count(id) && !client->judged)
        judgeRead(*client, *answer);
    send(*client, "snapshot", *answer);
    MarkStage("service-relayed");
}

void PageService::Impl::judgeRead(Client &client, const QByteArray &answer)
{
    const std::optional<SnapshotHeader> header = PeekSnapshotAnswer(answer);
    // Only a page whose document came tells how the site answered.
    if (!header || (header->load != LoadState::Loaded && header->load != LoadState::Failed))
        return;
    client.judged = true;
    bool verification = false;
    if (header->answerBytes < kLongestJudgedAnswer) {
        if (const std::optional<SnapshotAnswer> decoded = DecodeSnapshotAnswer(answer)) {
            PageSnapshot page = DecodeSnapshot(decoded->text);
            page.httpStatus = decoded->httpStatus;
            page.load = decoded->load;
            verification = LooksLikeVerificationPage(page);
        }
    }
    if (verification)
        siteAnswered(client.host, {header->httpStatus, true, std::nullopt});
    else if (header->load == LoadState::Loaded && header->httpStatus < 400)
        siteAnswered(client.host, {header->httpStatus, false, std::nullopt});
}

void PageService::Impl::documentCame(int page, const LoadedAnswer &answer)
{
    Client *client = find(quint64(page));
    if (!client || !live.count(client->id))
        return;
    pacing.documentCame(client->host, Now());
    savePacing();
    if (client->judged)
        return;
    const int status = answer.httpStatus;
    if (status == 403) {
        client->judged = true;
        siteAnswered(client->host, {status, false, std::nullopt});
    } else if (status == 429 || status == 503) {
        // Qt WebEngine tells the status but not the headers: the site is
        // asked once more, for the headers only, whether it named a time.
        client->judged = true;
        lookUpRetryAfter(client->host, client->load.address, status);
    }
}

void PageService::Impl::lookUpRetryAfter(const QString &host, const QString &address, int status)
{
    lookups.insert(host);
    MarkStage("service-retry-after-asked");
    QNetworkReply *reply = network->head(HeadRequest(address));
    QObject::connect(reply, &QNetworkReply::finished, q,
                     GuardedHandler("take the site's Retry-After", [this, reply, host, status] {
                         reply->deleteLater();
                         SiteAnswer answer;
                         answer.httpStatus = status;
                         const QByteArray value = reply->rawHeader("Retry-After");
                         if (!value.isEmpty())
                             answer.retryAfterMs = ParseRetryAfter(value, Now());
                         lookups.remove(host);
                         siteAnswered(host, answer);
                         schedule();
                     }));
}

void PageService::Impl::siteAnswered(const QString &host, const SiteAnswer &answer)
{
    pacing.answered(host, Now(), answer);
    savePacing();
}

void PageService::Impl::releasePage(Client &client)
{
    if (client.page == Client::Page::Live)
        letPageGo(client);
    client.page = Client::Page::None;
    client.told.reset();
}

void PageService::Impl::letPageGo(Client &client)
{
    if (live.erase(client.id)) {
        MarkStage("service-page-released");
        reader.drop(PageOf(client));
    }
    client.page = Client::Page::None;
}

void PageService::Impl::pagesLost()
{
    // Their reader failed: the watches' reads get no reader until they load
    // again, and the next load starts a new reader.
    for (quint64 id : std::exchange(live, {}))
        if (Client *client = find(id))
            client->page = Client::Page::Lost;
    schedule();
}

void PageService::Impl::askForVerification(Client &client, const VerifyRequest &request)
{
    if (client.page == Client::Page::Live)
        letPageGo(client);
    if (client.page == Client::Page::Queued)
        client.page = Client::Page::None;
    client.verifying = true;
    client.verifyAskedMs = Now();
    client.display = request.environment;
    client.verifyAddress = request.address;
    // The window already open is the one to use.
    if (verifier.isOpen())
        send(client, "verifying", QByteArray::number(verifier.verifierPid()));
}

void PageService::Impl::schedule()
{
    const qint64 now = Now();
    wake.stop();

    // The verification window goes first, once no page is loaded and no
    // reader is left on the profile.
    std::vector<Client *> askers;
    for (auto &[id, client] : clients)
        if (client.verifying)
            askers.push_back(&client);
    std::sort(askers.begin(), askers.end(),
              [](const Client *a, const Client *b) { return a->verifyAskedMs < b->verifyAskedMs; });
    const bool windowWanted = !askers.empty() && !verifier.isOpen();
    if (windowWanted && live.empty()) {
        if (reader.isRunning())
            reader.end(); // the window opens once it has gone
        else
            openWindow(*askers.front());
    }
    const bool resuming =
        std::any_of(clients.cbegin(), clients.cend(), [](const auto &entry) { return entry.second.awaitingResume; });

    std::vector<QueuedLoad> queue;
    std::vector<Client *> queued;
    for (auto &[id, client] : clients) {
        if (client.page != Client::Page::Queued)
            continue;
        queued.push_back(&client);
        if (!lookups.contains(client.host))
            queue.push_back({client.id, client.host, client.load.priority, client.askedMs});
    }

    const bool profileTaken = verifier.isOpen() || windowWanted || resuming;
    // A reader told to end may still be writing the profile: the next one
    // starts once it has gone.
    const bool readerFree = reader.pid() != 0 || !reader.isRunning();
    std::optional<qint64> wakeMs;
    // Every load whose turn has come begins: one of a host at a time, a
    // gap apart, other hosts meanwhile.
    while (!profileTaken && readerFree) {
        const NextLoad next = ChooseNextLoad(queue, pacing, now);
        wakeMs = next.wakeMs;
        if (!next.index)
            break;
        const quint64 chosen = queue[*next.index].id;
        queue.erase(queue.begin() + qsizetype(*next.index));
        if (Client *client = find(chosen))
            startLoad(*client, now);
    }

    // Whoever still waits is told why, and until when the site asked for.
    for (Client *client : queued) {
        if (client->page != Client::Page::Queued)
            continue;
        ServiceWaiting waiting;
        waiting.load = client->loads;
        const SiteWait wait = pacing.siteWait(client->host, now);
        if (profileTaken)
            waiting.reason = TurnReason::Verification;
        if (wait.reason != SiteWaitReason::None) {
            waiting.untilMs = wait.untilMs;
            if (!profileTaken)
                waiting.reason = wait.reason == SiteWaitReason::RetryAfter ? TurnReason::Site : TurnReason::Backoff;
        }
        if (!client->told || client->told->untilMs != waiting.untilMs || client->told->reason != waiting.reason ||
            client->told->load != waiting.load) {
            client->told = waiting;
            send(*client, "waiting", EncodeServiceWaiting(waiting));
        }
    }

    // The reader stays while a load is due within a gap, so that a batch
    // pays one start; otherwise it goes, and Chromium with it.
    const PacingRules &rules = pacing.rules();
    const bool dueSoon = (!lookups.isEmpty() && !queued.empty()) ||
                         (wakeMs && *wakeMs - now <= rules.gapMs + rules.jitterMs && !profileTaken);
    if (live.empty() && !dueSoon && reader.pid() != 0)
        reader.end();
    if (wakeMs)
        wake.start(int(std::clamp<qint64>(*wakeMs - now, 0, 24LL * 3600 * 1000)));
    checkIdle();
}

void PageService::Impl::startLoad(Client &client, qint64 now)
{
    pacing.loadStarted(client.host, now);
    savePacing();
    client.page = Client::Page::Live;
    client.judged = false;
    client.told.reset();
    live.insert(client.id);
    MarkStage("service-load");
    reader.load(PageOf(client), client.load.address, client.load.silent);
    // The reader may have failed to start at once; the watch hears that
    // from its reads.
    if (Client *still = find(client.id))
        send(*still, "started", EncodeServiceStarted({reader.pid(), still->loads}));
}

void PageService::Impl::openWindow(Client &asker)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : asker.display)
        environment.insert(name, value);
    verifier.setEnvironment(environment);
    verifyHost = HostOf(asker.verifyAddress);
    // The window's load is one of the host's loads: the next reader's load
    // keeps its distance from it.
    pacing.loadStarted(verifyHost, Now());
    savePacing();
    MarkStage("service-window-open");
    verifier.open(asker.verifyAddress, GuardedHandler("go on after the verification window",
                                                      [this](const QString &problem) { windowClosed(problem); }));
    const QByteArray pid = QByteArray::number(verifier.verifierPid());
    for (auto &[id, client] : clients)
        if (client.verifying)
            send(client, "verifying", pid);
}

void PageService::Impl::windowClosed(const QString &problem)
{
    // What the user passed in the window ends the site's back-off; whoever
    // asked for the window goes first, in the order they asked.
    pacing.passedByHand(verifyHost, Now());
    savePacing();
    for (auto &[id, client] : clients) {
        if (!client.verifying)
            continue;
        client.verifying = false;
        client.awaitingResume = true;
        send(client, "verified", problem.toUtf8());
    }
    schedule();
}

void PageService::Impl::clientGone(quint64 id)
{
    Client *client = find(id);
    if (!client)
        return;
    if (client->page == Client::Page::Live)
        letPageGo(*client);
    client->socket->deleteLater();
    clients.erase(id);
    // A window whose watches have all gone closes, as it would with them.
    const bool asked =
        std::any_of(clients.cbegin(), clients.cend(), [](const auto &entry) { return entry.second.verifying; });
    if (!asked && verifier.isOpen())
        verifier.close();
    schedule();
}

void PageService::Impl::checkIdle()
{
    if (clients.empty() && !verifier.isOpen()) {
        if (reader.pid() != 0)
            reader.end();
        if (!idle.isActive())
            idle.start();
    } else {
        idle.stop();
    }
}

PageServiceCommandLine ParsePageServiceCommandLine(const QStringList &arguments, PageServiceSettings defaults)
{
    PageServiceCommandLine command;
    command.settings = std::move(defaults);
    PageServiceSettings &s = command.settings;
    for (const QString &argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (!argument.startsWith(QLatin1String("--")) || equals < 0)
            continue;
        const QString name = argument.mid(2, equals - 2);
        const QString value = argument.mid(equals + 1);
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        if (name == QLatin1String("reader"))
            s.readerProgram = value;
        else if (name == QLatin1String("verifier"))
            s.verifierProgram = value;
        else if (!ok || number < 0)
            continue;
        else if (name == QLatin1String("read-timeout"))
            s.readTimeoutMs = int(std::clamp<qint64>(number, 100, 600000));
        else if (name == QLatin1String("start-timeout"))
            s.startTimeoutMs = int(std::clamp<qint64>(number, 100, 600000));
        else if (name == QLatin1String("gap-ms"))
            s.pacing.gapMs = number;
        else if (name == QLatin1String("jitter-ms"))
            s.pacing.jitterMs = number;
        else if (name == QLatin1String("minute-ms"))
            s.pacing.minuteMs = number;
        else if (name == QLatin1String("idle-ms"))
            s.idleMs = int(std::min<qint64>(number, 600000));
        else if (name == QLatin1String("ready-fd"))
            command.readyFd = int(number);
    }
    return command;
}

} // namespace quarn
