// The hidden page loads only what reading the flights needs: a result page
// carrying pictures, web fonts, a video, analytics beacons, a third-party
// widget, a favicon and a prefetch reads exactly as the plain page does,
// while of all that only its stylesheet and scripts reach the site.

#include "browser/webengine_browser.h"
#include "demo_site/fixture_site.h"
#include "support/webengine_main.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>
#include <memory>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr int kReadTimeoutMs = 3000;
constexpr int kWaitMs = 60000;
constexpr int kFlights = 20;

const QString kDomesticQuery =
    QStringLiteral("/homeow/trip_flight_search.htm?tripType=0&depCityName=%B1%B1%BE%A9&depCity=BJS"
                   "&depDate=2016-05-01&arrCityName=%C9%CF%BA%A3&arrCity=SHA&arrDate=");

using Resource = FixtureSite::Resource;

const char *ResourceName(Resource resource)
{
    switch (resource) {
    case Resource::Page:
        return "page";
    case Resource::Stylesheet:
        return "stylesheet";
    case Resource::Script:
        return "script";
    case Resource::Image:
        return "image";
    case Resource::ImagePing:
        return "image ping";
    case Resource::Font:
        return "font";
    case Resource::Media:
        return "media";
    case Resource::Favicon:
        return "favicon";
    case Resource::Prefetch:
        return "prefetch";
    case Resource::Beacon:
        return "beacon";
    }
    return "?";
}

QString Listing(const QList<FixtureSite::ServedRequest> &served)
{
    QStringList lines;
    for (const FixtureSite::ServedRequest &request : served)
        lines << QStringLiteral("%1 %2%3 (%4 bytes)")
                     .arg(QLatin1String(ResourceName(request.resource)), request.host, request.path)
                     .arg(request.bytes);
    return lines.join(QLatin1Char('\n'));
}

QSet<Resource> Kinds(const QList<FixtureSite::ServedRequest> &served)
{
    QSet<Resource> kinds;
    for (const FixtureSite::ServedRequest &request : served)
        kinds.insert(request.resource);
    return kinds;
}

bool HasRequest(const QList<FixtureSite::ServedRequest> &served, const QString &pathStart)
{
    return std::any_of(served.begin(), served.end(),
                       [&](const FixtureSite::ServedRequest &request) { return request.path.startsWith(pathStart); });
}

// Runs the event loop until the test holds. QTest::qWaitFor sleeps between
// rounds of events, and Chromium's browser side runs on this thread: a page
// of 200 pictures would take minutes to load that way.
template <typename Test> bool WaitUntil(Test test, int ms)
{
    QEventLoop loop;
    QTimer poll, deadline;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (test())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(20);
    deadline.start(ms);
    if (!test())
        loop.exec();
    return test();
}

// The flight cells of a page: the part of a read that the result parsers use.
QList<PageElement> Cells(const PageSnapshot &page)
{
    QList<PageElement> cells;
    for (const PageElement &element : page.elements)
        if (element.tagName.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0)
            cells << element;
    return cells;
}

} // namespace

class tst_LeanPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void heavyPageReadsAsThePlainPageAndFetchesOnlyItsScripts();
    void heavyPageAsksForEverythingInAnOrdinaryPage();

private:
    // Loads the query and reads until the table is filled.
    PageSnapshot readFilledPage();
    QList<FixtureSite::ServedRequest> servedSince(qsizetype first) const { return site->served().mid(first); }

    std::unique_ptr<FixtureSite> site;
    std::unique_ptr<WebEngineBrowser> browser;
};

void tst_LeanPage::initTestCase()
{
    site = std::make_unique<FixtureSite>();
    QVERIFY(site->listen());
    site->setFillDelayMs(200);
    site->setFlightCount(kFlights);
    browser = std::make_unique<WebEngineBrowser>(kReadTimeoutMs);
    browser->setSilent(true);
    QVERIFY(WarmUp(*browser, site->config().domesticSearchHost + kDomesticQuery));
}

void tst_LeanPage::cleanupTestCase()
{
    browser.reset();
    site.reset();
}

PageSnapshot tst_LeanPage::readFilledPage()
{
    browser->navigate(site->config().domesticSearchHost + kDomesticQuery);
    QElapsedTimer waited;
    waited.start();
    PageSnapshot page;
    while (Cells(page).size() != kFlights * 4 && waited.elapsed() < kWaitMs) {
        bool answered = false;
        browser->readSnapshot([&](PageSnapshot p) {
            page = std::move(p);
            answered = true;
        });
        if (!WaitUntil([&] { return answered; }, kReadTimeoutMs * 2))
            break;
    }
    return page;
}

void tst_LeanPage::heavyPageReadsAsThePlainPageAndFetchesOnlyItsScripts()
{
    site->setHeavyPages(false);
    const QList<PageElement> plain = Cells(readFilledPage());
    QCOMPARE(plain.size(), kFlights * 4);

    site->setHeavyPages(true);
    const qsizetype first = site->served().size();
    const QList<PageElement> heavy = Cells(readFilledPage());
    QCOMPARE(heavy.size(), plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        QCOMPARE(heavy[i].outerHTML, plain[i].outerHTML);
        QCOMPARE(heavy[i].innerText, plain[i].innerText);
    }

    // The analytics script reports at once and then every second, each time
    // as a beacon, an image pixel and lastly a JSONP script: by the time the
    // second JSONP call has come, two beacons and two pixels had their turn.
    // The widget comes from its own host.
    QVERIFY2(WaitUntil([&] { return HasRequest(servedSince(first), QStringLiteral("/_track/cfg.js?n=2")); }, kWaitMs),
             qPrintable(Listing(servedSince(first))));
    const QList<FixtureSite::ServedRequest> served = servedSince(first);
    QVERIFY2(HasRequest(served, QStringLiteral("/assets/widget.js")), qPrintable(Listing(served)));
    QVERIFY2(HasRequest(served, QStringLiteral("/assets/list.css")), qPrintable(Listing(served)));

    const QSet<Resource> allowed = {Resource::Page, Resource::Stylesheet, Resource::Script};
    for (const FixtureSite::ServedRequest &request : served) {
        QVERIFY2(allowed.contains(request.resource), qPrintable(Listing(served)));
        if (request.resource == Resource::Page)
            QCOMPARE(request.path, kDomesticQuery);
    }
}

// Without the lean settings the same page really asks for everything the
// test above finds missing, so that its silence means something.
void tst_LeanPage::heavyPageAsksForEverythingInAnOrdinaryPage()
{
    site->setHeavyPages(true);
    browser->navigate(QStringLiteral("about:blank")); // its page's scripts would go on asking
    const qsizetype first = site->served().size();
    auto profile = std::make_unique<QWebEngineProfile>(); // off the record, nothing of the lean one
    auto page = std::make_unique<QWebEnginePage>(profile.get());
    page->load(QUrl(site->config().domesticSearchHost + kDomesticQuery, QUrl::TolerantMode));

    const QSet<Resource> everything = {Resource::Page,      Resource::Stylesheet, Resource::Script, Resource::Image,
                                       Resource::ImagePing, Resource::Font,       Resource::Media,  Resource::Favicon,
                                       Resource::Prefetch,  Resource::Beacon};
    // Web fonts are fetched when text is laid out in them; a page that is not
    // shown is laid out when its text is asked for, as a read does.
    QTimer layout;
    connect(&layout, &QTimer::timeout, page.get(),
            [&] { page->runJavaScript(QStringLiteral("document.body && document.body.innerText.length")); });
    layout.start(200);
    const bool complete = WaitUntil([&] { return Kinds(servedSince(first)) == everything; }, kWaitMs);
    layout.stop();
    const QList<FixtureSite::ServedRequest> served = servedSince(first);
    page.reset();
    profile.reset();
    QStringList missing;
    for (const Resource resource : everything - Kinds(served))
        missing << QLatin1String(ResourceName(resource));
    QVERIFY2(complete, qPrintable(QStringLiteral("never asked for: ") + missing.join(QStringLiteral(", "))));
    qint64 bytes = 0;
    for (const FixtureSite::ServedRequest &request : served)
        bytes += request.bytes;
    qInfo("an ordinary page fetched %lld requests, %lld bytes", qint64(served.size()), bytes);
}

QUARN_WEBENGINE_TEST_MAIN(tst_LeanPage)
#include "tst_lean_page.moc"
