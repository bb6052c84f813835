// Several watches and one page service, each watch a window with a client
// of its own, against the loopback site, through a reader that fetches the
// pages itself (no Chromium), with the timers and the site's gaps scaled
// down: watches started together queue their loads, one reader at a time
// loads them a gap apart and each reads its price; a site that refuses is
// left alone by every watch until it says, and the waiting watch says so; an
// open verification window holds every load, and the watch that asked for
// it goes first once it closes; a service that crashes costs each watch one
// query, and the next query starts a new one.

#include "browser/page_service_client.h"
#include "core/city_directory.h"
#include "core/page_service_protocol.h"
#include "core/reader_protocol.h"
#include "core/result_parser.h"
#include "demo_site/fixture_site.h"
#include "support/files.h"
#include "support/page_service.h"
#include "support/processes.h"
#include "support/test_window.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <memory>

using namespace quarn;
using namespace quarn::test;

Q_DECLARE_METATYPE(quarn::FixtureSite::Mode)

namespace {

// Polls every 200 ms, the final read 700 ms after, a minute of 1.2 s.
constexpr double kTimerScale = 0.02;
constexpr int kGapMs = 400;
constexpr int kJitterMs = 200;
// A minute of back-off: a refusal keeps the site away for 4 s, as long as
// the site's own waits below, long enough for a busy machine to queue the
// next load well before it ends.
constexpr int kBackoffMinuteMs = 2000;
constexpr int kSiteWaitMs = 4000;
constexpr int kWaitMs = 30000;
constexpr int kPrice = 777;

const QString kSearchPath = QStringLiteral("/homeow/trip_flight_search.htm");
const QRegularExpression kWaitText(QStringLiteral("^网站限制访问，\\d\\d:\\d\\d 再试$"));

ServiceTimes PacedTimes(int gapMs = kGapMs)
{
    ServiceTimes times;
    times.readTimeoutMs = 2000;
    times.startTimeoutMs = 4000;
    times.gapMs = gapMs;
    times.jitterMs = kJitterMs;
    times.minuteMs = kBackoffMinuteMs;
    times.idleMs = 300;
    return times;
}

// A watch: a program's window and its client of the service.
struct Watch {
    Watch(const SiteConfig &config, const QString &from, const QString &to, const PageServiceOptions &options)
        : browser(options), verifier(browser), window(browser, kTimerScale, config, nullptr, &verifier)
    {
        window.clock.pinned.reset();
        window.fillLists(QDate::currentDate().addDays(7), QStringLiteral("2分钟"));
        window.click("cmdStop"); // no launch polling in the way
        window.timer("Timer3")->blockSignals(true);
        window.edit("txtFromCity")->setText(from);
        window.edit("txtToCity")->setText(to);
        window.edit("txtAlarmPrice")->setText(QStringLiteral("500")); // no price alert in the way
    }
    void start() { window.click("cmdMonitor"); }
    QString price() { return window.label("lblPrice")->text(); }
    QString status() { return window.label("lblQueryStatus")->text(); }
    int told(const QString &summary) const
    {
        return int(std::count_if(window.notifier.sent.cbegin(), window.notifier.sent.cend(),
                                 [&](const QString &sent) { return sent.section('\n', 0, 0).endsWith(summary); }));
    }

    PageServiceClient browser;
    PageServiceVerifier verifier;
    WindowOnDoubles window;
};

// The loads of result pages the site served (no HEAD), in order.
QList<ServedRequest> ResultLoads(const FixtureSite &site)
{
    QList<ServedRequest> loads;
    for (const ServedRequest &request : site.served())
        if (request.path.startsWith(kSearchPath) && request.method == "GET")
            loads << request;
    return loads;
}

// Whether the readers and windows in the log ("<pid> start", "<pid> end",
// "<pid> verifier-start", "<pid> verifier-end") ever overlapped, and how
// many readers started.
struct BrowserLog {
    int readers = 0;
    int windows = 0;
    bool overlapped = false;
};
BrowserLog ReadBrowserLog(const QString &path)
{
    QFile file(path);
    BrowserLog log;
    if (!file.open(QIODevice::ReadOnly))
        return log;
    QSet<QByteArray> running;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2)
            continue;
        if (words[1] == "start" || words[1] == "verifier-start") {
            log.overlapped = log.overlapped || !running.isEmpty();
            running.insert(words[0]);
            ++(words[1] == "start" ? log.readers : log.windows);
        } else {
            running.remove(words[0]);
        }
    }
    return log;
}

} // namespace

class tst_PageService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void watchesStartedTogether();
    void siteWaits_data();
    void siteWaits();
    void verificationWindowHoldsEveryLoad();
    void serviceCrashesMidBatch();
    void newsOfAReplacedLoadIsNotTaken();
    void clientTakesOnlyNewsOfItsLatestLoad();
    void extraPagesGoAfterChosenDates();
    void nearbyDatesThroughTheQueue();

private:
    PageServiceOptions options(const ServiceTimes &times = PacedTimes());
    std::unique_ptr<Watch> watch(const QString &from, const QString &to, const ServiceTimes &times = PacedTimes());

    std::unique_ptr<PrivateRuntimeFolder> runtime_;
    std::unique_ptr<QTemporaryDir> files_;
    std::unique_ptr<FixtureSite> site_;
};

void tst_PageService::initTestCase()
{
    AdoptDetachedProcesses();
    qputenv("QUARN_FAKE_READER", "site");
}

void tst_PageService::init()
{
    runtime_ = std::make_unique<PrivateRuntimeFolder>();
    files_ = std::make_unique<QTemporaryDir>();
    qputenv("QUARN_FAKE_READER_LOG", QFile::encodeName(files_->filePath("browsers.log")));
    site_ = std::make_unique<FixtureSite>();
    QVERIFY(site_->listen());
    site_->setFillDelayMs(0);
    site_->setFlightCount(3);
    site_->setFirstPrice(kPrice);
}

void tst_PageService::cleanup()
{
    // Every service and reader a case started ends once its watches have gone.
    QTRY_COMPARE_WITH_TIMEOUT(Descendants().size(), 0, kWaitMs);
    site_.reset();
    files_.reset();
    runtime_.reset();
}

PageServiceOptions tst_PageService::options(const ServiceTimes &times)
{
    return TestPageService(QStringLiteral(QUARN_FAKE_READER), times,
                           {QStringLiteral("--verifier=") + files_->filePath("verifier")});
}

std::unique_ptr<Watch> tst_PageService::watch(const QString &from, const QString &to, const ServiceTimes &times)
{
    return std::make_unique<Watch>(site_->config(), from, to, options(times));
}

// Three watches started at once, as at login: one reader loads their pages
// one after another, a gap apart, and each reads its price.
void tst_PageService::watchesStartedTogether()
{
    std::vector<std::unique_ptr<Watch>> watches;
    watches.push_back(watch(QStringLiteral("北京"), QStringLiteral("上海")));
    watches.push_back(watch(QStringLiteral("广州"), QStringLiteral("成都")));
    watches.push_back(watch(QStringLiteral("深圳"), QStringLiteral("杭州")));
    for (auto &w : watches)
        w->start();
    for (auto &w : watches)
        QTRY_COMPARE_WITH_TIMEOUT(w->price(), QString::number(kPrice), kWaitMs);

    const QList<ServedRequest> loads = ResultLoads(*site_);
    QVERIFY(loads.size() >= 3);
    for (int i = 1; i < 3; ++i)
        QVERIFY2(loads[i].atMs - loads[i - 1].atMs >= kGapMs,
                 qPrintable(QStringLiteral("load %1 came %2 ms after the one before")
                                .arg(i)
                                .arg(loads[i].atMs - loads[i - 1].atMs)));
    // One reader for the batch, never two at once.
    const BrowserLog log = ReadBrowserLog(files_->filePath("browsers.log"));
    QCOMPARE(log.readers, 1);
    QVERIFY(!log.overlapped);
    for (auto &w : watches) {
        QCOMPARE(w->status(), QStringLiteral("已读到航班"));
        QVERIFY(w->window.notifier.sent.isEmpty());
        w->window.click("cmdStop");
    }
}

void tst_PageService::siteWaits_data()
{
    QTest::addColumn<FixtureSite::Mode>("mode");
    QTest::addColumn<QByteArray>("retryAfter"); // "date": an HTTP date 5 s ahead
    QTest::addColumn<bool>("waits");            // the next load waits 4 s at least, and the watch says so
    QTest::addColumn<bool>("offersVerification");
    using Mode = FixtureSite::Mode;
    QTest::newRow("429 with Retry-After in seconds") << Mode::TooManyRequests << QByteArray("4") << true << false;
    QTest::newRow("429 with Retry-After as a date") << Mode::TooManyRequests << QByteArray("date") << true << false;
    QTest::newRow("503 with Retry-After") << Mode::ServiceUnavailable << QByteArray("4") << true << false;
    QTest::newRow("429 without: back-off") << Mode::TooManyRequests << QByteArray() << true << true;
    QTest::newRow("403: back-off") << Mode::Forbidden << QByteArray() << true << true;
    QTest::newRow("a verification page: back-off") << Mode::Verification << QByteArray() << true << true;
    QTest::newRow("503 without: an outage, no wait") << Mode::ServiceUnavailable << QByteArray() << false << false;
}

// A refusal that one watch met holds the load of the next: not before the
// site's time, the waiting watch's indicator says when, the user is told
// once, and once more when it reads again.
void tst_PageService::siteWaits()
{
    QFETCH(FixtureSite::Mode, mode);
    QFETCH(QByteArray, retryAfter);
    QFETCH(bool, waits);
    QFETCH(bool, offersVerification);
    site_->setMode(mode);
    const qint64 set = QDateTime::currentMSecsSinceEpoch();
    site_->setRetryAfter(retryAfter == "date" ? FixtureSite::httpDate(kSiteWaitMs + 1000) : retryAfter);

    // The second watch's load waits for the site's gap, long enough for the
    // service to have heard the site's answer to the first before it ends.
    const ServiceTimes times = PacedTimes(kSiteWaitMs - 1000);
    std::unique_ptr<Watch> first = watch(QStringLiteral("北京"), QStringLiteral("上海"), times);
    std::unique_ptr<Watch> second = watch(QStringLiteral("广州"), QStringLiteral("成都"), times);
    first->start();
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::readerPid(first->browser) > 0, kWaitMs);
    second->start();
    // The first watch read the refusal; where it was a 429 or 503, the
    // service asked the site for its Retry-After.
    QTRY_VERIFY_WITH_TIMEOUT(first->window.flightList()->count() > 0, kWaitMs);
    if (mode == FixtureSite::Mode::TooManyRequests || mode == FixtureSite::Mode::ServiceUnavailable) {
        const auto asked = [&] {
            const QList<ServedRequest> served = site_->served();
            return std::any_of(served.cbegin(), served.cend(),
                               [](const ServedRequest &r) { return r.method == "HEAD"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(), kWaitMs);
    }
    QVERIFY(PageServiceInternals::loadWaiting(second->browser));
    // The site reads again, but its wait still holds for every watch.
    site_->setMode(FixtureSite::Mode::Normal);
    site_->setRetryAfter({});
    first->window.click("cmdStop");
    if (waits) {
        QTRY_VERIFY_WITH_TIMEOUT(kWaitText.match(second->status()).hasMatch(), kWaitMs);
        QCOMPARE(second->told(QStringLiteral("网站限制访问")), 1);
        QCOMPARE(second->window.notifier.actionText.isEmpty(), !offersVerification);
    }
    QTRY_COMPARE_WITH_TIMEOUT(second->price(), QString::number(kPrice), kWaitMs);
    QCOMPARE(second->status(), QStringLiteral("已读到航班"));

    const QList<ServedRequest> loads = ResultLoads(*site_);
    QCOMPARE(loads.size(), 2);
    const qint64 apart = loads[1].atMs - loads[0].atMs;
    QVERIFY2(apart >= kSiteWaitMs - 1000, qPrintable(QString::number(apart)));
    if (waits) {
        // Not before the time the site named, nor before the back-off ends.
        if (retryAfter == "date")
            QVERIFY2(loads[1].atMs >= set + kSiteWaitMs, qPrintable(QString::number(loads[1].atMs - set)));
        else
            QVERIFY2(apart >= kSiteWaitMs, qPrintable(QString::number(apart)));
        // Told once, and once that it reads again.
        QCOMPARE(second->told(QStringLiteral("网站限制访问")), 1);
        QCOMPARE(second->told(QStringLiteral("查询已恢复")), 1);
    } else {
        QVERIFY(second->window.notifier.sent.isEmpty());
    }
    second->window.click("cmdStop");
}

// While the verification window is open, no page loads: the readers and
// the window never share the profile. It shows on the display of the watch
// that asked; closing it lets the queue go on, that watch first.
void tst_PageService::verificationWindowHoldsEveryLoad()
{
    WriteRaw(files_->filePath("verifier"),
             "#!/bin/sh\n"
             "echo \"$DISPLAY\" > \"$QUARN_FAKE_READER_LOG.display\"\n"
             "echo \"$$ verifier-start\" >> \"$QUARN_FAKE_READER_LOG\"\n"
             "sleep 600 & child=$!\n"
             "trap 'kill $child; echo \"$$ verifier-end\" >> \"$QUARN_FAKE_READER_LOG\"; exit 0' TERM\n"
             "wait $child\n");
    QFile::setPermissions(files_->filePath("verifier"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    site_->setMode(FixtureSite::Mode::Verification);

    std::unique_ptr<Watch> asking = watch(QStringLiteral("北京"), QStringLiteral("上海"));
    std::unique_ptr<Watch> other = watch(QStringLiteral("广州"), QStringLiteral("成都"));
    asking->start();
    QTRY_VERIFY_WITH_TIMEOUT(asking->window.flightList()->count() > 0, kWaitMs);
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":77");
    asking->window.watch().openVerificationPage();
    qputenv("DISPLAY", display);
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::verifierPid(asking->browser) > 0, kWaitMs);

    other->start();
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::waitReason(other->browser) == TurnReason::Verification, kWaitMs);
    // The user passes the check and closes the window.
    site_->setMode(FixtureSite::Mode::Normal);
    const qint64 closedAt = QDateTime::currentMSecsSinceEpoch();
    const int loadsBefore = int(ResultLoads(*site_).size());
    PageServiceInternals::closeVerification(asking->browser);

    QTRY_COMPARE_WITH_TIMEOUT(asking->price(), QString::number(kPrice), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(other->price(), QString::number(kPrice), kWaitMs);
    const QList<ServedRequest> after = ResultLoads(*site_).mid(loadsBefore);
    QCOMPARE(after.size(), 2);
    QVERIFY(after[0].atMs >= closedAt);
    // The watch that asked for the window first.
    QVERIFY2(after[0].path.contains(QStringLiteral("depCity=") + GetCityCode(QStringLiteral("北京"))),
             qPrintable(after[0].path));
    QCOMPARE(ReadAll(files_->filePath("browsers.log.display")).trimmed(), QByteArray(":77"));
    const BrowserLog log = ReadBrowserLog(files_->filePath("browsers.log"));
    QCOMPARE(log.windows, 1);
    QVERIFY(!log.overlapped);
    asking->window.click("cmdStop");
    other->window.click("cmdStop");
}

// A service that dies while loads wait costs each watch that query, which
// ends with no reader; the next query starts a new service and reads.
void tst_PageService::serviceCrashesMidBatch()
{
    const ServiceTimes times = PacedTimes(3000);
    std::vector<std::unique_ptr<Watch>> watches;
    watches.push_back(watch(QStringLiteral("北京"), QStringLiteral("上海"), times));
    watches.push_back(watch(QStringLiteral("广州"), QStringLiteral("成都"), times));
    watches.push_back(watch(QStringLiteral("深圳"), QStringLiteral("杭州"), times));
    for (auto &w : watches)
        w->start();
    // One load has begun, the others wait their turn.
    const auto waiting = [&] {
        return std::count_if(watches.cbegin(), watches.cend(), [](const std::unique_ptr<Watch> &w) {
            return PageServiceInternals::waitReason(w->browser).has_value();
        });
    };
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 2, kWaitMs);
    qint64 service = 0;
    std::vector<Watch *> queued;
    for (auto &w : watches) {
        service = std::max(service, PageServiceInternals::servicePid(w->browser));
        if (PageServiceInternals::waitReason(w->browser))
            queued.push_back(w.get());
    }
    QVERIFY(service > 0);
    ::kill(pid_t(service), SIGKILL);

    for (Watch *w : queued)
        QTRY_COMPARE_WITH_TIMEOUT(w->status(), QStringLiteral("网页读取程序无法运行"), kWaitMs);
    QVERIFY(!ProcessRuns(service));
    // The next query, at the interval, starts a new service.
    for (auto &w : watches) {
        QTRY_COMPARE_WITH_TIMEOUT(w->status(), QStringLiteral("已读到航班"), 2 * kWaitMs);
        QCOMPARE(w->price(), QString::number(kPrice));
        w->window.click("cmdStop");
    }
}

// A watch that loads again while its load waits (a reload at the interval
// during a long wait) replaces it: the new load waits for its site's gap,
// and a read meanwhile finds a page not loaded yet, not a missing reader.
void tst_PageService::newsOfAReplacedLoadIsNotTaken()
{
    FixtureSite other;
    QVERIFY(other.listen());
    other.setFillDelayMs(0);
    PageServiceClient browser(options(PacedTimes(5000)));
    const QString first = site_->config().domesticSearchHost + kSearchPath + QStringLiteral("?tripType=0&n=1");
    browser.navigate(first);
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::readerPid(browser) > 0, kWaitMs);
    // Both go in one turn of the event loop: the service takes them before
    // this client hears of either.
    browser.navigate(other.config().domesticSearchHost + kSearchPath + QStringLiteral("?tripType=0&n=2"));
    browser.navigate(first + QStringLiteral("&n=3"));
    QTRY_COMPARE_WITH_TIMEOUT(PageServiceInternals::waitReason(browser), std::optional<TurnReason>(TurnReason::Turn),
                              kWaitMs);
    QVERIFY(PageServiceInternals::loadWaiting(browser));
    PageSnapshot page;
    bool answered = false;
    browser.readSnapshot([&](PageSnapshot p) {
        page = std::move(p);
        answered = true;
    });
    QTRY_VERIFY(answered);
    QVERIFY(!page.noReader);
    QCOMPARE(page.load, LoadState::Loading);
    // Its turn comes after the site's gap, and it reads.
    QTRY_VERIFY_WITH_TIMEOUT(!PageServiceInternals::loadWaiting(browser), kWaitMs);
    answered = false;
    browser.readSnapshot([&](PageSnapshot p) {
        page = std::move(p);
        answered = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
    QVERIFY(page.url.endsWith(QStringLiteral("&n=3")));
    browser.navigate(QStringLiteral("about:blank"));
}

// The same, against a service that answers the replaced load's start just
// after the new load has gone out: the client takes only news of its latest
// load, and the new load still waits.
void tst_PageService::clientTakesOnlyNewsOfItsLatestLoad()
{
    // This test's process is the service the client finds.
    QDir(runtime_->path()).mkpath(QStringLiteral("quarn"));
    QFile::setPermissions(runtime_->path() + QStringLiteral("/quarn"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QLocalServer service;
    QVERIFY(service.listen(PageServiceSocketPath(runtime_->path() + QStringLiteral("/quarn"))));
    QLocalSocket *channel = nullptr;
    ReaderFrameReader frames;
    QList<ReaderMessage> received;
    connect(&service, &QLocalServer::newConnection, this, [&] {
        channel = service.nextPendingConnection();
        connect(channel, &QLocalSocket::readyRead, this, [&] {
            frames.append(channel->readAll());
            while (auto message = frames.next())
                received << *message;
        });
    });
    const auto say = [&](const QByteArray &verb, const QByteArray &body) {
        channel->write(EncodeReaderFrame(verb, body));
        channel->flush();
    };

    PageServiceClient browser(options());
    const QString address = site_->config().domesticSearchHost + kSearchPath + QStringLiteral("?tripType=0");
    browser.navigate(address);
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first().verb, QByteArray("hello"));
    say("hello", QByteArray::number(kPageServiceProtocolVersion) + " 4242");
    QTRY_COMPARE(received.size(), 2); // the first load
    say("waiting", EncodeServiceWaiting({0, TurnReason::Turn, 1}));
    QTRY_VERIFY(PageServiceInternals::waitReason(browser).has_value());

    // The watch loads again; the service began the first load meanwhile and
    // says so, then that the new one waits.
    browser.navigate(address + QStringLiteral("&again"));
    QTRY_COMPARE(received.size(), 3);
    QCOMPARE(received.last().verb, QByteArray("load"));
    say("started", EncodeServiceStarted({4343, 1}));
    say("waiting", EncodeServiceWaiting({0, TurnReason::Turn, 2}));
    QTRY_COMPARE(PageServiceInternals::waitReason(browser), std::optional<TurnReason>(TurnReason::Turn));
    QVERIFY(PageServiceInternals::loadWaiting(browser));
    QCOMPARE(PageServiceInternals::readerPid(browser), 0);
    // Its reads are answered here, as a page not loaded yet: none goes to the service.
    bool answered = false;
    PageSnapshot page;
    browser.readSnapshot([&](PageSnapshot p) {
        page = std::move(p);
        answered = true;
    });
    QTRY_VERIFY(answered);
    QCOMPARE(page.load, LoadState::Loading);
    QVERIFY(!page.noReader);
    QCOMPARE(received.size(), 3);

    // Its own start is taken.
    say("started", EncodeServiceStarted({4344, 2}));
    QTRY_COMPARE(PageServiceInternals::readerPid(browser), 4344);
    QVERIFY(!PageServiceInternals::loadWaiting(browser));
}

// An extra page (a nearby date) that asked first still goes after another
// watch's chosen date; each page carries the price of the date it asks for.
void tst_PageService::extraPagesGoAfterChosenDates()
{
    site_->setPricesByDate(true);
    PageServiceClient first(options());
    PageServiceClient extra(options());
    PageServiceClient chosen(options());
    extra.setLoadPriority(LoadPriority::ExtraPage);
    const QString search = site_->config().domesticSearchHost + kSearchPath + QStringLiteral("?tripType=0&depDate=");
    first.navigate(search + QStringLiteral("2026-12-20&n=first"));
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::readerPid(first) > 0, kWaitMs);
    extra.navigate(search + QStringLiteral("2026-12-19&n=extra"));
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::waitReason(extra).has_value(), kWaitMs);
    chosen.navigate(search + QStringLiteral("2026-12-21&n=chosen"));
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::readerPid(extra) > 0, kWaitMs);

    QStringList order;
    for (const ServedRequest &load : ResultLoads(*site_))
        order << load.path.section(QStringLiteral("&n="), 1);
    QCOMPARE(order, QStringList({"first", "chosen", "extra"}));

    const int extraPrice = FixtureSite::priceOnDate(kPrice, QDate(2026, 12, 19));
    const int chosenPrice = FixtureSite::priceOnDate(kPrice, QDate(2026, 12, 21));
    QVERIFY(extraPrice != chosenPrice);
    for (const auto &[browser, price] : {std::pair(&extra, extraPrice), std::pair(&chosen, chosenPrice)}) {
        std::optional<QString> read;
        browser->readSnapshot(
            [&read](PageSnapshot page) { read = ParseResultPage(page, DomesticLayout()).firstPriceText; });
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), kWaitMs);
        QVERIFY2(read->contains(QString::number(price)), qPrintable(*read));
    }
    for (PageServiceClient *browser : {&first, &extra, &chosen})
        browser->navigate(QStringLiteral("about:blank"));
}

// A 前后2天 watch reads its five dates through the queue, its chosen date
// first, and its calendar shows each date's own price, the cheapest marked.
void tst_PageService::nearbyDatesThroughTheQueue()
{
    site_->setPricesByDate(true);
    PageServiceClient browser(options());
    PageServiceClient nearby(options());
    PageServiceVerifier verifier(browser);
    WindowOnDoubles window(browser, kTimerScale, site_->config(), nullptr, &verifier, &nearby);
    window.clock.pinned.reset();
    const QDate chosen = QDate::currentDate().addDays(7);
    window.fillLists(chosen, QStringLiteral("2分钟"));
    window.click("cmdStop"); // no launch polling in the way
    window.timer("Timer3")->blockSignals(true);
    window.edit("txtFromCity")->setText(QStringLiteral("北京"));
    window.edit("txtToCity")->setText(QStringLiteral("上海"));
    window.edit("txtAlarmPrice")->setText(QStringLiteral("500")); // no price alert in the way
    window.list("cboNearbyDays")->setCurrentIndex(2);
    window.click("cmdMonitor");

    auto *calendar = Find<QTreeWidget>(*window.window, "lstNearbyPrices");
    const auto priced = [calendar] {
        int rows = 0;
        for (int i = 0; i < calendar->topLevelItemCount(); ++i)
            rows += calendar->topLevelItem(i)->text(1).isEmpty() ? 0 : 1;
        return rows;
    };
    QTRY_COMPARE_WITH_TIMEOUT(priced(), 5, kWaitMs);
    int cheapest = std::numeric_limits<int>::max();
    for (int offset = -2; offset <= 2; ++offset)
        cheapest = std::min(cheapest, FixtureSite::priceOnDate(kPrice, chosen.addDays(offset)));
    int marked = 0;
    for (int i = 0; i < 5; ++i) {
        const QTreeWidgetItem *row = calendar->topLevelItem(i);
        const QDate date = chosen.addDays(i - 2);
        const int price = FixtureSite::priceOnDate(kPrice, date);
        QCOMPARE(row->data(0, Qt::UserRole).toDate(), date);
        QCOMPARE(row->text(1), QStringLiteral("¥%1").arg(price));
        if (row->text(3).contains(QStringLiteral("最低"))) {
            ++marked;
            QCOMPARE(price, cheapest);
        }
    }
    QCOMPARE(marked, 1);
    QCOMPARE(window.label("lblPrice")->text(), QString::number(FixtureSite::priceOnDate(kPrice, chosen)));
    // The chosen date's page went first.
    const QList<ServedRequest> loads = ResultLoads(*site_);
    QVERIFY(loads.size() >= 5);
    QVERIFY2(loads.first().path.contains(QStringLiteral("depDate=") + chosen.toString("yyyy-MM-dd")),
             qPrintable(loads.first().path));
    window.click("cmdStop");
}

QTEST_MAIN(tst_PageService)
#include "tst_page_service.moc"
