// The browser against the loopback fixture site, both as Quarn runs it (the
// page reader, a process of its own) and in this process: what a read of the
// hidden page hands to the result parsers, how the site's answers are judged
// (flights, a block, a page the parsers do not know), how reads end when the
// page gives no answer, and what the blank page between two queries leaves
// running.

#include "browser/webengine_browser.h"
#include "core/query_outcome.h"
#include "core/result_parser.h"
#include "demo_site/fixture_site.h"
#include "support/processes.h"
#include "support/webengine_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

using namespace quarn;
using namespace quarn::test;

Q_DECLARE_METATYPE(quarn::FixtureSite::Mode)
Q_DECLARE_METATYPE(quarn::QueryOutcome)

namespace {

constexpr int kReadTimeoutMs = 3000;
constexpr int kWaitMs = 60000;

const QString kDomesticQuery =
    QStringLiteral("/homeow/trip_flight_search.htm?tripType=0&depCityName=%B1%B1%BE%A9&depCity=BJS"
                   "&depDate=2016-05-01&arrCityName=%C9%CF%BA%A3&arrCity=SHA&arrDate=");
const QString kInternationalQuery =
    QStringLiteral("/ie/flight_searcher.htm?tripType=0&depCityName=%B1%B1%BE%A9&depCity=BJS"
                   "&depDate=2016-05-01&arrCityName=%CF%E3%B8%DB&arrCity=HKG&arrDate=");

int CountTd(const PageSnapshot &page)
{
    return int(std::count_if(page.elements.begin(), page.elements.end(),
                             [](const PageElement &e) { return e.tagName.compare("td", Qt::CaseInsensitive) == 0; }));
}

// Whether the page's visible text or one of its cells shows the text.
bool Shows(const PageSnapshot &page, const QString &text)
{
    return page.text.contains(text) || std::any_of(page.elements.begin(), page.elements.end(),
                                                   [&](const PageElement &e) { return e.innerText.contains(text); });
}

bool HasTag(const PageSnapshot &page, const QString &tag)
{
    return std::any_of(page.elements.begin(), page.elements.end(),
                       [&](const PageElement &e) { return e.tagName == tag; });
}

} // namespace

class tst_WebEngineBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();
    void filledPage_data();
    void filledPage();
    void tableNotFilledYet();
    void blankPage();
    void loadAfterBlank_data();
    void loadAfterBlank();
    void unansweredLoadIsMadeAgain();
    void blankPageLetsTheRendererGo();
    void redirectShowsTheNewAddress();
    void siteAnswerIsJudged_data();
    void siteAnswerIsJudged();
    void manyFlights();
    void stuckPageTimesOutOnceAndIsReplaced();
    void readPendingAtDestructionIsDropped();

private:
    // Asks for one snapshot and waits for its answer.
    PageSnapshot read();
    // Reads until the page satisfies the test.
    template <typename Test> PageSnapshot readUntil(Test test);

    bool readerProcess() const;

    std::unique_ptr<FixtureSite> site;
    std::unique_ptr<EmbeddedBrowser> browser;
};

// Every case runs against both: the same reads must give the same snapshots.
void tst_WebEngineBrowser::initTestCase_data()
{
    QTest::addColumn<bool>("readerProcess");
    QTest::newRow("page reader process") << true;
    QTest::newRow("in this process") << false;
}

bool tst_WebEngineBrowser::readerProcess() const
{
    QFETCH_GLOBAL(bool, readerProcess);
    return readerProcess;
}

void tst_WebEngineBrowser::init()
{
    site = std::make_unique<FixtureSite>();
    QVERIFY(site->listen());
    site->setFillDelayMs(200);
    site->setFlightCount(3);
    site->setFirstPrice(520);
    if (readerProcess())
        browser = std::make_unique<RecordingServiceBrowser>(kReadTimeoutMs);
    else
        browser = std::make_unique<WebEngineBrowser>(kReadTimeoutMs);
    browser->setSilent(true);
}

void tst_WebEngineBrowser::cleanup()
{
    browser.reset();
    site.reset();
}

PageSnapshot tst_WebEngineBrowser::read()
{
    int answers = 0;
    PageSnapshot page;
    browser->readSnapshot([&](PageSnapshot p) {
        ++answers;
        page = std::move(p);
    });
    // The browser's own time-out ends every read; a read left unanswered
    // shows up as an empty page in the test that asked.
    if (!QTest::qWaitFor([&] { return answers > 0; }, kReadTimeoutMs * 2))
        qWarning("a read got no answer");
    return page;
}

template <typename Test> PageSnapshot tst_WebEngineBrowser::readUntil(Test test)
{
    QElapsedTimer waited;
    waited.start();
    PageSnapshot page = read();
    while (!test(page) && waited.elapsed() < kWaitMs) {
        QTest::qWait(50);
        page = read();
    }
    return page;
}

void tst_WebEngineBrowser::filledPage_data()
{
    QTest::addColumn<bool>("international");
    QTest::addColumn<QString>("query");
    QTest::newRow("domestic") << false << kDomesticQuery;
    QTest::newRow("international") << true << kInternationalQuery;
}

void tst_WebEngineBrowser::filledPage()
{
    QFETCH(bool, international);
    QFETCH(QString, query);

    const SiteConfig config = site->config();
    const QString address = (international ? config.internationalSearchHost : config.domesticSearchHost) + query;
    browser->navigate(address);
    const PageSnapshot page = readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });

    // The query goes out as built: GBK escapes untouched.
    QVERIFY2(site->requests().contains(query), qPrintable(site->requests().join('\n')));
    QVERIFY(page.hasDocument);
    QCOMPARE(page.url, address);

    // Every element in document order; cells with their markup and their
    // text broken into lines by "\r\n".
    const PageSnapshot expected = FixtureSite::filledSnapshot(international, 3, 520, address);
    QStringList tags, expectedTags;
    for (const PageElement &e : page.elements)
        tags << e.tagName;
    for (const PageElement &e : expected.elements)
        expectedTags << e.tagName;
    QCOMPARE(tags, expectedTags);
    for (size_t i = 0; i < page.elements.size(); ++i) {
        QCOMPARE(page.elements[i].outerHTML, expected.elements[i].outerHTML);
        QCOMPARE(page.elements[i].innerText, expected.elements[i].innerText);
    }
    const auto firstCell = std::find_if(page.elements.begin(), page.elements.end(),
                                        [](const PageElement &e) { return e.tagName == "TD"; });
    QVERIFY(firstCell->innerText.contains("\r\n"));
}

void tst_WebEngineBrowser::tableNotFilledYet()
{
    site->setFillDelayMs(10 * 60 * 1000);
    const QString address = site->config().domesticSearchHost + kDomesticQuery;
    browser->navigate(address);
    const PageSnapshot page = readUntil([](const PageSnapshot &p) { return HasTag(p, "TBODY"); });
    QCOMPARE(page.url, address);
    QCOMPARE(CountTd(page), 0);
}

void tst_WebEngineBrowser::blankPage()
{
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);
    readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });

    browser->navigate("about:blank");
    PageSnapshot page = readUntil([](const PageSnapshot &p) { return p.url == "about:blank"; });
    QCOMPARE(page.url, "about:blank");
    QCOMPARE(CountTd(page), 0);

    // An empty address is no navigation at all.
    const int requests = site->requests().size();
    browser->navigate(QString());
    page = read();
    QCOMPARE(page.url, "about:blank");
    QCOMPARE(site->requests().size(), requests);
}

// The next query after a blank page loads its own address, once, and shows
// what the site serves now, even where the site said its page may be kept:
// the profile keeps an HTTP cache on disk, for what a page loads beside it.
void tst_WebEngineBrowser::loadAfterBlank_data()
{
    QTest::addColumn<FixtureSite::Mode>("mode");
    QTest::newRow("the site says nothing about keeping it") << FixtureSite::Mode::Normal;
    QTest::newRow("the site says it may be kept for an hour") << FixtureSite::Mode::Cacheable;
}

void tst_WebEngineBrowser::loadAfterBlank()
{
    QFETCH(FixtureSite::Mode, mode);
    site->setMode(mode);
    const QString address = site->config().domesticSearchHost + kDomesticQuery;
    browser->navigate(address);
    readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    browser->navigate("about:blank");
    readUntil([](const PageSnapshot &p) { return p.url == "about:blank"; });

    const qsizetype before = site->requests().count(kDomesticQuery);
    site->setFirstPrice(610);
    browser->navigate(address);
    const PageSnapshot page = readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    QCOMPARE(page.url, address);
    const PageSnapshot expected = FixtureSite::filledSnapshot(false, 3, 610, address);
    QCOMPARE(page.elements.size(), expected.elements.size());
    for (size_t i = 0; i < page.elements.size(); ++i)
        QCOMPARE(page.elements[i].innerText, expected.elements[i].innerText);
    QCOMPARE(site->requests().count(kDomesticQuery), before + 1);
}

// Between two queries nothing is loaded, and no renderer process stays
// behind to hold the last result page's memory.
// A site that takes the query and never answers is asked again, as a
// person would press reload, and the second answer is read.
void tst_WebEngineBrowser::unansweredLoadIsMadeAgain()
{
    if (readerProcess())
        QSKIP("the reader's browser is this one; here its watchdog can be made short");
    static_cast<WebEngineBrowser &>(*browser).setUnansweredLoadMs(1000);
    site->setMode(FixtureSite::Mode::FirstRequestUnanswered);
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);
    const PageSnapshot page = readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    QCOMPARE(CountTd(page), 3 * 4);
    QCOMPARE(site->requests().count(kDomesticQuery), 2);
}

void tst_WebEngineBrowser::blankPageLetsTheRendererGo()
{
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);
    readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    QVERIFY(RendererCount() > 0);
    const qint64 reader =
        readerProcess() ? PageServiceInternals::readerPid(static_cast<PageServiceClient &>(*browser)) : 0;

    browser->navigate("about:blank");
    QTRY_COMPARE_WITH_TIMEOUT(RendererCount(), 0, kWaitMs);
    QCOMPARE(read().url, "about:blank");
    // With the reader gone, no Chromium process it started is left either.
    if (readerProcess()) {
        QVERIFY(reader > 0);
        QCOMPARE(PageServiceInternals::readerPid(static_cast<PageServiceClient &>(*browser)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(GroupMembers(reader), 0, kWaitMs);
    }
}

void tst_WebEngineBrowser::redirectShowsTheNewAddress()
{
    site->setMode(FixtureSite::Mode::ForeignRedirect);
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);
    const QString foreign = QString("http://www.example.localhost:%1/").arg(site->port());
    const PageSnapshot page = readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    QCOMPARE(page.url, foreign);
}

void tst_WebEngineBrowser::siteAnswerIsJudged_data()
{
    QTest::addColumn<FixtureSite::Mode>("mode");
    // What the page shows once it is complete.
    QTest::addColumn<QString>("shows");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QueryOutcome>("outcome");

    using Mode = FixtureSite::Mode;
    QTest::newRow("result page") << Mode::Normal << "¥520" << 0 << QueryOutcome::FlightsRead;
    // A verification script on a page with flights shows nothing: not a block.
    QTest::newRow("result page with a verification script")
        << Mode::CaptchaScript << "¥520" << 0 << QueryOutcome::FlightsRead;
    QTest::newRow("robot check") << Mode::Verification << "请拖动滑块完成验证" << 0 << QueryOutcome::Verification;
    QTest::newRow("HTTP 403") << Mode::Forbidden << "访问被拒绝" << 403 << QueryOutcome::Verification;
    QTest::newRow("HTTP 429") << Mode::TooManyRequests << "访问过于频繁，请稍后再试" << 429
                              << QueryOutcome::Verification;
    QTest::newRow("flights in markup the parsers do not know")
        << Mode::ChangedMarkup << "¥520" << 0 << QueryOutcome::NoFlights;
}

void tst_WebEngineBrowser::siteAnswerIsJudged()
{
    QFETCH(FixtureSite::Mode, mode);
    QFETCH(QString, shows);
    QFETCH(int, httpStatus);
    QFETCH(QueryOutcome, outcome);

    site->setMode(mode);
    const QString address = site->config().domesticSearchHost + kDomesticQuery;
    browser->navigate(address);
    // Done loading: the page's text shows before the load reports its status.
    const PageSnapshot page =
        readUntil([&](const PageSnapshot &p) { return Shows(p, shows) && p.load != LoadState::Loading; });
    QVERIFY2(Shows(page, shows), qPrintable(page.text));
    QCOMPARE(page.url, address);
    QCOMPARE(page.httpStatus, httpStatus);
    QCOMPARE(JudgeRead(page, ParseResultPage(page, DomesticLayout()).flightFound), outcome);
    if (mode == FixtureSite::Mode::CaptchaScript)
        QVERIFY(site->requests().contains("/captcha/sdk.js"));
}

// A long result list must come through one read whole.
void tst_WebEngineBrowser::manyFlights()
{
    site->setFlightCount(2000);
    site->setFillDelayMs(0);
    const QString address = site->config().domesticSearchHost + kDomesticQuery;
    browser->navigate(address);
    const PageSnapshot page = readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    QCOMPARE(CountTd(page), 8000);
    const PageSnapshot expected = FixtureSite::filledSnapshot(false, 2000, 520, address);
    QCOMPARE(page.elements.size(), expected.elements.size());
    const size_t lastCell = expected.elements.size() - 6;
    QCOMPARE(page.elements[lastCell].outerHTML, expected.elements[lastCell].outerHTML);
    QCOMPARE(page.elements[lastCell].innerText, expected.elements[lastCell].innerText);
}

void tst_WebEngineBrowser::stuckPageTimesOutOnceAndIsReplaced()
{
    site->setMode(FixtureSite::Mode::HangingScript);
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);

    // Reads answer until the page's script takes the renderer for good; the
    // first one that gets no answer ends empty, by the time-out.
    int answers = 0;
    PageSnapshot page;
    QElapsedTimer waited;
    waited.start();
    do {
        answers = 0;
        browser->readSnapshot([&](PageSnapshot p) {
            ++answers;
            page = std::move(p);
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, kReadTimeoutMs * 2);
    } while (page.hasDocument && waited.elapsed() < kWaitMs);
    QVERIFY(!page.hasDocument);
    QVERIFY(page.elements.empty());

    // No second answer comes, not even when the stuck page is torn down.
    QTest::qWait(kReadTimeoutMs);
    QCOMPARE(answers, 1);

    // The next query loads again.
    site->setMode(FixtureSite::Mode::Normal);
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);
    page = readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    QCOMPARE(CountTd(page), 12);
}

void tst_WebEngineBrowser::readPendingAtDestructionIsDropped()
{
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);
    readUntil([](const PageSnapshot &p) { return CountTd(p) > 0; });
    int answers = 0;
    browser->readSnapshot([&](PageSnapshot) { ++answers; });
    browser.reset();
    QTest::qWait(100);
    QCOMPARE(answers, 0);
}

QUARN_WEBENGINE_TEST_MAIN(tst_WebEngineBrowser)

#include "tst_webengine_browser.moc"
