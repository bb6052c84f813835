// The browser's page is never on screen, and Chromium slows down the timers of
// hidden pages: a chain of timers runs only on whole-second wake-ups from the
// moment the page is hidden, and once a minute after five minutes hidden
// ("intensive wake-up throttling"). Result pages fill their table from timers,
// so a throttled page would show its flights seconds or minutes late. The
// page used here measures its own timers: a chain of 100 ms steps for twelve
// seconds (engines that wait ten seconds before throttling a hidden page
// fully are covered too), and then writes the gaps between its steps into a
// table cell.
//
// The five-minute stage takes five minutes of waiting: Chromium's feature
// parameter that would shorten it turns the feature on, and a feature turned
// on by name wins over the switches that keep it off, so it cannot stand in
// for the wait. That row runs only when QUARN_SLOW_TESTS is set. It loads the
// timer page into a page that has already been hidden for six minutes, as
// happens when a watch reloads its page after a long interval.

#include "browser/webengine_browser.h"
#include "support/webengine_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <unistd.h>

using namespace quarn;

namespace {

constexpr int kStepMs = 100;
constexpr int kChainMs = 12000;
// A throttled step waits for the next whole-second wake-up.
constexpr int kThrottledGapMs = 900;
// Generous: a throttled chain still ends after kChainMs (or one minute, for
// intensive throttling); this only bounds a test that went wrong otherwise.
constexpr int kReadWaitMs = 120000;
// A read that takes this long makes the browser give up on the page; a busy
// machine must not end the chain that way.
constexpr int kReadTimeoutMs = 30000;
// Longer than the five minutes after which a hidden page's timer chains wake
// up only once a minute.
constexpr int kLongHiddenMs = 6 * 60 * 1000;

QByteArray TimerPage()
{
    return QStringLiteral(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>timers</title></head>
<body><table id="result"><tbody><tr></tr></tbody></table>
<script>
(function () {
    var start = performance.now(), last = start, gaps = [];
    function step() {
        var now = performance.now();
        gaps.push(Math.round(now - last));
        last = now;
        if (now - start < %2) {
            setTimeout(step, %1);
            return;
        }
        var cell = document.createElement('td');
        cell.textContent = document.visibilityState + ' ' + gaps.join(' ');
        document.getElementById('result').rows[0].appendChild(cell);
    }
    setTimeout(step, %1);
})();
</script></body></html>)HTML")
        .arg(kStepMs)
        .arg(kChainMs)
        .toUtf8();
}

QString CellText(const PageSnapshot &page)
{
    for (const PageElement &element : page.elements)
        if (element.tagName.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0)
            return element.innerText;
    return QString();
}

} // namespace

class tst_HiddenPageTimers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void timersKeepTheirPace_data();
    void timersKeepTheirPace();

private:
    QHttpServer server;
    quint16 port = 0;
    // Holds the browsers' shared profile for the whole run: a navigation made
    // right after the profile comes into being is now and then never started
    // by Qt WebEngine, and this browser's warm-up takes that moment.
    std::unique_ptr<WebEngineBrowser> settled;
};

void tst_HiddenPageTimers::initTestCase()
{
    server.route("/timers", [] { return QHttpServerResponse("text/html; charset=utf-8", TimerPage()); });
    server.route("/", [] {
        return QHttpServerResponse("text/html; charset=utf-8", QByteArray("<!DOCTYPE html><title>ready</title>"));
    });
    port = server.listen(QHostAddress::LocalHost);
    QVERIFY(port != 0);

    settled = std::make_unique<WebEngineBrowser>(kReadTimeoutMs);
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    bool loaded = false;
    QElapsedTimer waited;
    waited.start();
    while (!loaded && waited.elapsed() < kReadWaitMs) {
        settled->navigate(address);
        QTest::qWait(1000);
        bool answered = false;
        settled->readSnapshot([&](PageSnapshot page) {
            loaded = page.url == address;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 2 * kReadTimeoutMs);
    }
    QVERIFY(loaded);
    settled->navigate(QStringLiteral("about:blank"));
}

void tst_HiddenPageTimers::cleanupTestCase()
{
    settled.reset();
}

void tst_HiddenPageTimers::timersKeepTheirPace_data()
{
    QTest::addColumn<bool>("inShownWindow");
    QTest::addColumn<int>("hiddenBeforeMs");
    QTest::newRow("never shown") << false << 0;
    // As in the product: the main window is on screen while the page loads
    // in a page of its own that is never shown.
    QTest::newRow("in a shown window") << true << 0;
    QTest::newRow("hidden for six minutes before the load") << true << kLongHiddenMs;
}

void tst_HiddenPageTimers::timersKeepTheirPace()
{
    QFETCH(bool, inShownWindow);
    QFETCH(int, hiddenBeforeMs);
    if (hiddenBeforeMs > 0 && qEnvironmentVariableIsEmpty("QUARN_SLOW_TESTS"))
        QSKIP("waits six minutes; set QUARN_SLOW_TESTS=1 to run it");

    WebEngineBrowser browser(kReadTimeoutMs);
    browser.setSilent(true);
    std::unique_ptr<QWidget> window;
    if (inShownWindow) {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    if (hiddenBeforeMs > 0) {
        browser.navigate(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QTest::qWait(hiddenBeforeMs);
    }
    browser.navigate(QStringLiteral("http://127.0.0.1:%1/timers").arg(port));
    QString result;
    QElapsedTimer waited;
    waited.start();
    while (result.isEmpty() && waited.elapsed() < kReadWaitMs) {
        bool answered = false;
        browser.readSnapshot([&](PageSnapshot page) {
            result = CellText(page);
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 2 * kReadTimeoutMs);
        if (result.isEmpty())
            QTest::qWait(500);
    }
    QVERIFY2(!result.isEmpty(), "the page never finished its chain of timers");

    QStringList words = result.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The page is hidden, so that throttling would apply to it.
    QCOMPARE(words.takeFirst(), QStringLiteral("hidden"));
    QList<int> gaps;
    for (const QString &word : words)
        gaps << word.toInt();
    QVERIFY(!gaps.isEmpty());

    // A throttled chain has every step on a whole-second wake-up. On time,
    // steps come every 100 ms; a busy machine may hold back one now and then.
    const int late = int(std::count_if(gaps.begin(), gaps.end(), [](int gap) { return gap >= kThrottledGapMs; }));
    QVERIFY2(late * 10 <= gaps.size(), qPrintable(QStringLiteral("%1 of %2 steps waited %3 ms or more: %4")
                                                      .arg(late)
                                                      .arg(gaps.size())
                                                      .arg(kThrottledGapMs)
                                                      .arg(words.join(QLatin1Char(' ')))));
}

QUARN_WEBENGINE_TEST_MAIN(tst_HiddenPageTimers)

#include "tst_hidden_page_timers.moc"
