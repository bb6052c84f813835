// Site faults during a watch, through the real Qt WebEngine adapter against
// the loopback fixture site with the timers scaled down: a refused
// connection, a server error, a renderer stuck in a script, a busy page, a
// page without the table, a 10 MB page, a redirect off the site, a page
// that never fills and one whose flights come in markup the parsers do not
// know. Whatever the site does, the watch keeps its rhythm (six
// polls, final read, blank, reload, read, blank), nothing is shown to the
// user, the window keeps answering, every read leaves the trace of a page
// without flights, and a normal page is read again afterwards.

#include "core/gbk.h"
#include "core/settings_file.h"
#include "demo_site/fixture_site.h"
#include "support/test_window.h"
#include "support/webengine_main.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

using namespace quarn;
using namespace quarn::test;

Q_DECLARE_METATYPE(quarn::FixtureSite::Mode)

namespace {

// A fifteenth of the product's rhythm: polls 0.67 s apart, the final read
// 2.3 s after them, a reload after two minute ticks of 4 s each.
constexpr double kTimerScale = 1.0 / 15;
// Room for a 10 MB page to be parsed before it is read. Longer than a poll
// interval at this scale, so the polls made while a stuck page is waited for
// overlap; the page is replaced at the first time-out, and the later polls
// get their answers at once.
constexpr int kReadTimeoutMs = 2000;
// Far above anything the window does on its own; only a UI thread that waits
// on the page gets near it.
constexpr qint64 kLongestStallMs = 1000;
// The list as an earlier query of the route left it; a page without flights
// must leave these lines in place.
const QStringList kEarlierResults = {
    QStringLiteral("=============="),
    QStringLiteral("本次查询时间：5月1日9时5分"),
    QStringLiteral("2分钟后将自动进行下一次查询"),
    QStringLiteral("=============="),
    QStringLiteral("航班信息： 东方航空MU5101空客320(中)"),
    QStringLiteral("起抵： 首都国际机场 T3  虹桥国际机场 T2"),
    QStringLiteral("起抵时间： 06:00  08:15"),
    QStringLiteral("最低价格： ¥800  5.4折"),
    QStringLiteral("=============="),
};

// What one read saw, and the window right after the read's continuation ran.
struct Read {
    QString url;
    bool hasDocument = false;
    int elements = 0;
    int cells = 0;
    QStringList lines;
    int polls = 0;
    bool timer1 = false;
    bool timer2 = false;
    bool timer4 = false;
    qsizetype navigations = 0;
};

// The real browser, recording what it is told to load and every read's answer.
class RecordingBrowser : public RecordingWebEngineBrowser {
public:
    using RecordingWebEngineBrowser::RecordingWebEngineBrowser;

    void readSnapshot(std::function<void(PageSnapshot)> done) override
    {
        RecordingWebEngineBrowser::readSnapshot([this, done = std::move(done)](PageSnapshot page) {
            Read read;
            read.url = page.url;
            read.hasDocument = page.hasDocument;
            read.elements = int(page.elements.size());
            for (const PageElement &element : page.elements)
                read.cells += element.tagName.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0;
            done(std::move(page));
            if (window) {
                read.lines = window->flightLines();
                read.polls = window->cycle().pollCount;
                read.timer1 = window->timer("Timer1")->isActive();
                read.timer2 = window->timer("Timer2")->isActive();
                read.timer4 = window->timer("Timer4")->isActive();
            }
            read.navigations = navigations.size();
            reads << read;
        });
    }

    void forget()
    {
        navigations.clear();
        reads.clear();
    }

    // The window whose watch makes the reads, while there is one.
    WindowOnDoubles *window = nullptr;
    QList<Read> reads;
};

// Ticks every 10 ms and keeps the longest gap between ticks. A dialog that
// turns up is noted and closed, so that a modal one cannot hold the test.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        clock_.start();
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }

    qint64 longestGapMs()
    {
        tick();
        return longest_;
    }

    QStringList dialogs;

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        longest_ = qMax(longest_, now - last_);
        last_ = now;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()) {
                dialogs << QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char(' ') +
                               dialog->windowTitle();
                dialog->reject();
            }
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

QStringList DialogWidgets()
{
    QStringList found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(widget))
            found << QString::fromLatin1(widget->metaObject()->className());
    return found;
}

// A window on the shared browser, set up like a person would before the
// start command: the program started with the route saved from an earlier
// watch (so that a start keeps its historical low), launch polling stopped,
// date, interval and route chosen, and the results and prices of an earlier
// query of the same route on show.
struct Watch : WindowOnDoubles {
    Watch(const SiteConfig &config, RecordingBrowser &browser)
        : WindowOnDoubles(browser, kTimerScale, config), browser(browser)
    {
        clock.pinned.reset(); // the watch runs on today's date
        // log.dat as the earlier watch's shut-down left it, for start-up to read.
        QFile saved(SettingsFilePath(services.paths.programPath));
        if (saved.open(QIODevice::WriteOnly))
            saved.write(ToGbk(QStringLiteral("From: 北京\r\nTo: 上海\r\n")));
        saved.close();
        window->startUp();
        window->selectDate(QDate::currentDate().addDays(7));
        list("cboInterval")->setCurrentText(QStringLiteral("2分钟"));
        click("cmdStop");
        edit("txtFromCity")->setText(QStringLiteral("北京"));
        edit("txtToCity")->setText(QStringLiteral("上海"));
        edit("txtAlarmPrice")->setText(QStringLiteral("780"));
        setPrices({QStringLiteral("800"), QStringLiteral("760"), QStringLiteral("780")});
        flightList()->addItems(kEarlierResults);
        browser.window = this;
        browser.forget();
    }

    ~Watch()
    {
        click("cmdStop");
        browser.window = nullptr;
    }

    RecordingBrowser &browser;
};

QStringList Traces(const QStringList &before, int reads)
{
    QStringList lines = before;
    for (int i = 0; i < reads; ++i)
        lines << QStringLiteral(" ");
    return lines;
}

} // namespace

class tst_SiteFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faultKeepsTheWatchGoing_data();
    void faultKeepsTheWatchGoing();

private:
    // A new start on the working site finds the flights of a page of that kind.
    void expectFlightsRead(Watch &watch, FixtureSite::Mode page);

    FixtureSite site_;
    quint16 deadPort_ = 0;
    QTemporaryDir browserData_;
    std::unique_ptr<RecordingBrowser> browser_;
};

void tst_SiteFaults::initTestCase()
{
    QVERIFY(site_.listen());
    site_.setFlightCount(3);

    // A port that just had a listener and has none now: connections are refused.
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        deadPort_ = server.serverPort();
    }

    // The browser profile of this run only: another run at the same time
    // would fight over its files.
    QVERIFY(browserData_.isValid());
    QVERIFY(QDir(browserData_.path()).mkpath("data") && QDir(browserData_.path()).mkpath("cache"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(browserData_.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(browserData_.filePath("cache")));

    // One Chromium for every row, settled before the first.
    browser_ = std::make_unique<RecordingBrowser>(kReadTimeoutMs);
    QVERIFY(WarmUp(*browser_, site_.config().domesticSearchHost + "/"));
}

void tst_SiteFaults::cleanupTestCase()
{
    browser_.reset();
}

void tst_SiteFaults::expectFlightsRead(Watch &watch, FixtureSite::Mode page)
{
    watch.click("cmdStop");
    site_.setMode(page);
    site_.setFillDelayMs(200);
    site_.setFirstPrice(700);
    watch.click("cmdMonitor");
    QTRY_VERIFY_WITH_TIMEOUT(watch.cycle().flightFound, 20000);
    QCOMPARE(watch.label("lblPrice")->text(), QStringLiteral("700"));
    QCOMPARE(watch.label("lblHistoryPrice")->text(), QStringLiteral("700"));
    const QStringList lines = watch.flightLines();
    QCOMPARE(lines.size(), 4 + 3 * 5);
    QVERIFY(lines.at(4).startsWith(QStringLiteral("航班信息： ")));
    QCOMPARE(lines.at(7), QStringLiteral("最低价格： ¥700 4.7折"));
    QVERIFY(watch.messages.shown.isEmpty());
}

void tst_SiteFaults::faultKeepsTheWatchGoing_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<FixtureSite::Mode>("mode");
    // When a page that fills its table by script fills it.
    QTest::addColumn<int>("fillDelayMs");
    // What shows that the reads met the fault, not just an empty browser:
    // the start of an address some read reported ("search" for the search
    // address), the element count some read reached, whether some read saw
    // td cells, and whether some read got no answer from the page.
    QTest::addColumn<QString>("seenAddress");
    QTest::addColumn<int>("seenElements");
    QTest::addColumn<bool>("seenCells");
    QTest::addColumn<bool>("readGoesUnanswered");
    // The page whose flights a new start reads afterwards.
    QTest::addColumn<FixtureSite::Mode>("thenRead");
    // How both queries ended, as the window's 查询状态 says it, and whether
    // that is told on the desktop at once (a verification or a block) or
    // only after a third query ends the same way.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("toldAtOnce");

    using Mode = FixtureSite::Mode;
    constexpr int soon = 200;
    constexpr int never = 3600 * 1000;
    // Chromium shows its own error page when nobody answers.
    QTest::newRow("connection refused") << true << Mode::Normal << soon << "chrome-error:" << 0 << false << false
                                        << Mode::Normal << QStringLiteral("网页没有打开") << false;
    QTest::newRow("HTTP 500") << false << Mode::ServerError << soon << "search" << 0 << false << false << Mode::Normal
                              << QStringLiteral("网页没有打开") << false;
    // The reads of the stuck page get no answer; the page is replaced, and
    // the later polls read an empty browser.
    QTest::newRow("script that never returns") << false << Mode::HangingScript << soon << QString() << 0 << false
                                               << true << Mode::Normal << QStringLiteral("网页没有打开") << false;
    QTest::newRow("script that keeps the page busy")
        << false << Mode::EndlessScript << never << "search" << 0 << false << false << Mode::EndlessScript
        << QStringLiteral("网页上没有找到航班") << false;
    // A page titled 安全验证 that a person must agree to before the fares
    // show stands between the robot and its fares like any verification.
    QTest::newRow("consent page") << false << Mode::ConsentPage << soon << "search" << 0 << false << false
                                  << Mode::Normal << QStringLiteral("网站要求验证") << true;
    QTest::newRow("10 MB page") << false << Mode::HugePage << never << "search" << 10000 << false << false
                                << Mode::HugePage << QStringLiteral("网页上没有找到航班") << false;
    // The foreign page carries flight cells; they are not the site's.
    QTest::newRow("redirect to a foreign site")
        << false << Mode::ForeignRedirect << soon << "http://www.example.localhost:" << 0 << true << false
        << Mode::Normal << QStringLiteral("网页上没有找到航班") << false;
    QTest::newRow("page that never fills") << false << Mode::NeverFills << soon << "search" << 0 << false << false
                                           << Mode::Normal << QStringLiteral("网页上没有找到航班") << false;
    // The cards filled in (27 elements, 12 before), none of them a cell;
    // then a result page that loads a verification script is read as usual.
    QTest::newRow("flights in markup the parsers do not know")
        << false << Mode::ChangedMarkup << soon << "search" << 27 << false << false << Mode::CaptchaScript
        << QStringLiteral("网页上没有找到航班") << false;
    // The site asks for a person: told at the end of the first query.
    QTest::newRow("verification page") << false << Mode::Verification << soon << "search" << 0 << false << false
                                       << Mode::Normal << QStringLiteral("网站要求验证") << true;
    QTest::newRow("HTTP 403") << false << Mode::Forbidden << soon << "search" << 0 << false << false << Mode::Normal
                              << QStringLiteral("网站要求验证") << true;
    QTest::newRow("HTTP 429") << false << Mode::TooManyRequests << soon << "search" << 0 << false << false
                              << Mode::Normal << QStringLiteral("网站要求验证") << true;
}

void tst_SiteFaults::faultKeepsTheWatchGoing()
{
    QFETCH(bool, refused);
    QFETCH(FixtureSite::Mode, mode);
    QFETCH(int, fillDelayMs);
    QFETCH(QString, seenAddress);
    QFETCH(int, seenElements);
    QFETCH(bool, seenCells);
    QFETCH(bool, readGoesUnanswered);
    QFETCH(FixtureSite::Mode, thenRead);
    QFETCH(QString, outcome);
    QFETCH(bool, toldAtOnce);

    RecordingBrowser &browser = *browser_;
    site_.setMode(mode);
    site_.setFillDelayMs(fillDelayMs);
    site_.setFirstPrice(650);
    const qsizetype requestsBefore = site_.requests().size();

    auto watch = std::make_unique<Watch>(refused ? SiteConfig::fixture(deadPort_) : site_.config(), browser);
    Watch &window = *watch;
    QCOMPARE(window.state().saved.fromCity, QStringLiteral("北京"));
    QCOMPARE(window.state().saved.toCity, QStringLiteral("上海"));
    const QStringList before = window.flightLines();
    QCOMPARE(before, kEarlierResults);

    StallProbe probe;
    window.click("cmdMonitor");
    QVERIFY(window.state().watched.searchAddress.startsWith(refused ? SiteConfig::fixture(deadPort_).domesticSearchHost
                                                                    : site_.config().domesticSearchHost));
    const QString search = window.state().watched.searchAddress;

    // Six polls, the final read, the blank page, the reload at the interval, its read, the blank page.
    QTRY_VERIFY_WITH_TIMEOUT(browser.navigations.size() >= 4, 60000);
    QCOMPARE(browser.navigations, QStringList({search, "about:blank", search, "about:blank"}));
    const QList<Read> reads = browser.reads;
    QCOMPARE(reads.size(), 8);
    for (int i = 0; i < reads.size(); ++i) {
        // One trace per read, the earlier results untouched.
        QCOMPARE(reads[i].lines, Traces(before, i + 1));
        // Six polls of the first load, the final read before its blank page,
        // the read of the reload before its blank page.
        QCOMPARE(reads[i].navigations, i < 6 ? 1 : i == 6 ? 2 : 4);
    }
    const Read &lastPoll = reads[5];
    QCOMPARE(lastPoll.polls, 6);
    QVERIFY(!lastPoll.timer4);
    QVERIFY(lastPoll.timer2);
    const Read &finalRead = reads[6];
    QVERIFY(!finalRead.timer2);
    QVERIFY(finalRead.timer1);
    QVERIFY(!finalRead.timer4);
    const Read &reloadRead = reads[7];
    QVERIFY(!reloadRead.timer2);
    QVERIFY(reloadRead.timer1);
    QVERIFY(!reloadRead.timer4);
    QCOMPARE(reloadRead.polls, 6);

    // The window as a page without flights leaves it.
    QCOMPARE(window.flightLines(), Traces(before, 8));
    QVERIFY(!window.cycle().flightFound);
    QCOMPARE(window.cycle().pollCount, 6);
    QVERIFY(window.timer("Timer1")->isActive());
    QVERIFY(!window.timer("Timer4")->isActive());
    QCOMPARE(window.label("lblPrice")->text(), QStringLiteral("800"));
    QCOMPARE(window.label("lblHistoryPrice")->text(), QStringLiteral("760"));
    QCOMPARE(window.edit("txtAlarmPrice")->text(), QStringLiteral("780"));
    QCOMPARE(window.label("lblMessage")->text(), QStringLiteral("正在自动查询航班信息，请等待......"));

    // Both queries ended the same way, and the window says how; the
    // history keeps two gaps, no price.
    QCOMPARE(window.label("lblQueryStatus")->text(), outcome);
    QCOMPARE(int(window.history.failedQueries.size()), 2);
    QVERIFY(window.history.readings.empty());
    const auto told = [&window](const QString &what) {
        return int(std::count_if(window.notifier.sent.cbegin(), window.notifier.sent.cend(),
                                 [&what](const QString &sent) { return sent.section('\n', 0, 0).endsWith(what); }));
    };
    QCOMPARE(told(outcome), toldAtOnce ? 1 : 0);

    // Nothing reached the user, and the window never waited on the page.
    QCOMPARE(watch->messages.shown, QStringList());
    QCOMPARE(probe.dialogs, QStringList());
    QCOMPARE(DialogWidgets(), QStringList());
    const qint64 longestGap = probe.longestGapMs();
    QVERIFY2(longestGap < kLongestStallMs, qPrintable(QStringLiteral("the window stalled for %1 ms").arg(longestGap)));

    // The reads met the fault.
    if (!refused) {
        int searches = 0;
        for (const QString &request : site_.requests().mid(requestsBefore))
            searches += request.startsWith(QStringLiteral("/homeow/trip_flight_search.htm?"));
        QCOMPARE(searches, 2);
    }
    const QString address = seenAddress == QLatin1String("search") ? search : seenAddress;
    bool addressSeen = address.isEmpty();
    bool elementsSeen = seenElements == 0;
    bool cells = false;
    bool unanswered = false;
    for (const Read &read : reads) {
        addressSeen = addressSeen || read.url.startsWith(address);
        elementsSeen = elementsSeen || read.elements >= seenElements;
        cells = cells || read.cells > 0;
        unanswered = unanswered || !read.hasDocument;
    }
    QVERIFY2(addressSeen, qPrintable(address));
    QVERIFY(elementsSeen);
    QCOMPARE(cells, seenCells);
    QCOMPARE(unanswered, readGoesUnanswered);

    // Afterwards a normal page is read again, with the browser that met the
    // fault; a recovery from a failure that was told is told once.
    if (refused) {
        watch.reset();
        Watch fresh(site_.config(), browser);
        expectFlightsRead(fresh, thenRead);
    } else {
        expectFlightsRead(*watch, thenRead);
        QCOMPARE(window.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));
        QCOMPARE(told(QStringLiteral("查询已恢复")), toldAtOnce ? 1 : 0);
    }
}

QUARN_WEBENGINE_TEST_MAIN(tst_SiteFaults)
#include "tst_site_faults.moc"
