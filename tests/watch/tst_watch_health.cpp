// The watch tells its health: every query ends in one outcome, shown by the
// 查询状态 indicator and kept in the history; a verification page is told at
// once, other failures after three failed queries in a row of any kind,
// naming the last, nothing twice for the same reason, and a recovery once. No price comes from a failed query. A
// channel away from the desk that gave up has a line in the indicator's
// tooltip until it sends again.

#include "support/pages.h"
#include "support/test_window.h"
#include "watch/watch_health.h"

#include <QAction>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

Q_DECLARE_METATYPE(quarn::QueryOutcome)

namespace {

using Outcomes = QList<QueryOutcome>;
constexpr auto F = QueryOutcome::FlightsRead;
constexpr auto E = QueryOutcome::NoFlights;
constexpr auto V = QueryOutcome::Verification;
constexpr auto L = QueryOutcome::NotLoaded;
constexpr auto R = QueryOutcome::NoReader;

const QString kSearch = QStringLiteral("http://sjipiao.alitrip.localhost:8080/homeow/trip_flight_search.htm");

PageSnapshot PageWith(const std::function<void(PageSnapshot &)> &shape)
{
    PageSnapshot page = EmptyPage(kSearch);
    page.load = LoadState::Loaded;
    shape(page);
    return page;
}

} // namespace

class tst_WatchHealth : public QObject {
    Q_OBJECT

private slots:
    void notices_data();
    void notices();
    void noticeNamesTheLastFailure_data();
    void noticeNamesTheLastFailure();
    void alertChannelsThatGaveUp_data();
    void alertChannelsThatGaveUp();
    void judgingAPage_data();
    void judgingAPage();
    void queriesThroughTheWindow_data();
    void queriesThroughTheWindow();
    void failuresThatChangeKindThroughTheWindow();
    void slowPageIsNoFailure();
    void verificationPassedByHand();
    void siteWaits_data();
    void siteWaits();
    void siteWaitThroughTheWindow();
    void verificationThatCannotBeShown_data();
    void verificationThatCannotBeShown();
};

void tst_WatchHealth::notices_data()
{
    QTest::addColumn<Outcomes>("outcomes");
    // For each query, what the user is told at its end: "" nothing, else the summary.
    QTest::addColumn<QStringList>("told");
    QTest::newRow("flights all along") << Outcomes{F, F, F} << QStringList{"", "", ""};
    QTest::newRow("verification at once") << Outcomes{V} << QStringList{"网站要求验证"};
    QTest::newRow("verification told once") << Outcomes{V, V, V, V} << QStringList{"网站要求验证", "", "", ""};
    QTest::newRow("other failures after three in a row")
        << Outcomes{L, L, L, L} << QStringList{"", "", "网页没有打开", ""};
    // A site that answers in turn with an error and an empty page reads
    // nothing either: failures of any kind count, and the last is named.
    QTest::newRow("a changing failure counts")
        << Outcomes{L, E, L, E, E, E} << QStringList{"", "", "网页没有打开", "", "", ""};
    QTest::newRow("an empty page after errors") << Outcomes{L, L, E} << QStringList{"", "", "网页上没有找到航班"};
    QTest::newRow("no reader after empty pages") << Outcomes{E, E, R} << QStringList{"", "", "网页读取程序无法运行"};
    QTest::newRow("failing on in other ways is told once")
        << Outcomes{L, L, L, E, R, E, L} << QStringList{"", "", "网页没有打开", "", "", "", ""};
    QTest::newRow("after a verification, three more failures")
        << Outcomes{V, E, L, E} << QStringList{"网站要求验证", "", "", "网页上没有找到航班"};
    QTest::newRow("no reader") << Outcomes{R, R, R} << QStringList{"", "", "网页读取程序无法运行"};
    QTest::newRow("a flight in between starts the count again")
        << Outcomes{L, L, F, L, L} << QStringList{"", "", "", "", ""};
    QTest::newRow("recovery told once") << Outcomes{V, F, F} << QStringList{"网站要求验证", "查询已恢复", ""};
    QTest::newRow("a new reason is told")
        << Outcomes{V, L, L, L, V} << QStringList{"网站要求验证", "", "", "网页没有打开", "网站要求验证"};
    QTest::newRow("no recovery without a told failure") << Outcomes{L, L, F} << QStringList{"", "", ""};
}

void tst_WatchHealth::notices()
{
    QFETCH(Outcomes, outcomes);
    QFETCH(QStringList, told);
    WatchHealth health;
    QDateTime at(QDate(2026, 12, 13), QTime(9, 0));
    for (int i = 0; i < outcomes.size(); ++i) {
        const auto notice = health.queryEnded(outcomes[i], at.addSecs(300 * i));
        QCOMPARE(notice ? notice->summary : QString(), told[i]);
        if (notice)
            QVERIFY(!notice->body.isEmpty());
    }
    QCOMPARE(health.indicatorText(), OutcomeText(outcomes.last()));
    const int lastFlights = outcomes.lastIndexOf(F);
    QCOMPARE(WatchInternals::lastFlightsAt(health), lastFlights < 0 ? QDateTime() : at.addSecs(300 * lastFlights));
}

// The notice says how the last query failed; where the ones before it
// failed otherwise, it does not claim that all of them failed that way.
void tst_WatchHealth::noticeNamesTheLastFailure_data()
{
    QTest::addColumn<Outcomes>("outcomes");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("not loaded, three times")
        << Outcomes{L, L, L} << "网页没有打开"
        << "连续 3 次查询都没能打开旅行网站的网页（net::ERR_CONNECTION_REFUSED）。请检查网络连接。";
    QTest::newRow("not loaded, last of three failures")
        << Outcomes{E, R, L} << "网页没有打开"
        << "连续 3 次查询都没有读到航班，最近一次没能打开旅行网站的网页（net::ERR_CONNECTION_REFUSED）。"
           "请检查网络连接。";
    QTest::newRow("no flights, last of three failures")
        << Outcomes{L, L, E} << "网页上没有找到航班"
        << "连续 3 次查询都没有读到航班，最近一次打开了网页，但没有读到航班信息。网站可能改版了，或者这一天没有航班。";
    QTest::newRow("no reader, last of three failures")
        << Outcomes{L, E, R} << "网页读取程序无法运行"
        << "连续 3 次查询都没有读到航班，最近一次没能运行网页读取程序 quarn-reader，Quarn 读不到价格。"
           "请重新安装 Quarn。";
}

void tst_WatchHealth::noticeNamesTheLastFailure()
{
    QFETCH(Outcomes, outcomes);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    WatchHealth health;
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 0));
    std::optional<WatchHealth::Notice> notice;
    for (int i = 0; i < outcomes.size(); ++i) {
        QVERIFY(!notice);
        notice = health.queryEnded(outcomes[i], at.addSecs(300 * i), QStringLiteral("net::ERR_CONNECTION_REFUSED"));
    }
    QVERIFY(notice);
    QCOMPARE(notice->summary, summary);
    QCOMPARE(notice->body, body);
    QVERIFY(!notice->offersVerification);
}

void tst_WatchHealth::alertChannelsThatGaveUp_data()
{
    // Each end of a send: the channel's name "|" the problem ("": sent).
    QTest::addColumn<QStringList>("ends");
    QTest::addColumn<QStringList>("lines"); // below the tooltip's times
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("e-mail gave up") << QStringList{"邮件|邮件服务器 127.0.0.1:2525 拒绝连接"}
                                    << QStringList{"邮件提醒发送失败：邮件服务器 127.0.0.1:2525 拒绝连接"};
    QTest::newRow("a Latin name keeps its space")
        << QStringList{"ntfy|服务器出错（HTTP 500）"} << QStringList{"ntfy 提醒发送失败：服务器出错（HTTP 500）"};
    QTest::newRow("sent again") << QStringList{"邮件|邮件服务器不接受这个用户名或密码", "邮件|"} << QStringList{};
    QTest::newRow("the latest reason") << QStringList{"Webhook|服务器出错（HTTP 500）",
                                                      "Webhook|找不到服务器 hook.example"}
                                       << QStringList{"Webhook 提醒发送失败：找不到服务器 hook.example"};
    QTest::newRow("two, in the order they gave up")
        << QStringList{"Webhook|服务器出错（HTTP 500）", "邮件|邮件服务器不接受这个用户名或密码"}
        << QStringList{"Webhook 提醒发送失败：服务器出错（HTTP 500）",
                       "邮件提醒发送失败：邮件服务器不接受这个用户名或密码"};
    QTest::newRow("one of two sends again")
        << QStringList{"Webhook|服务器出错（HTTP 500）", "邮件|邮件服务器不接受这个用户名或密码", "Webhook|"}
        << QStringList{"邮件提醒发送失败：邮件服务器不接受这个用户名或密码"};
    QTest::newRow("a send of a channel that never failed") << QStringList{"ntfy|"} << QStringList{};
}

void tst_WatchHealth::alertChannelsThatGaveUp()
{
    QFETCH(QStringList, ends);
    QFETCH(QStringList, lines);
    for (bool queried : {false, true}) {
        WatchHealth health;
        if (queried)
            health.queryEnded(F, QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
        const QString quiet = health.indicatorToolTip();
        for (const QString &end : ends)
            health.alertChannelEnded(end.section('|', 0, 0), end.section('|', 1));
        // The query's words and times stay as they are; the channels follow them.
        QCOMPARE(health.indicatorText(), queried ? QStringLiteral("已读到航班") : QStringLiteral("尚未查询"));
        QCOMPARE(health.indicatorToolTip(), QStringList(QStringList{quiet} + lines).join('\n'));
    }
}

void tst_WatchHealth::judgingAPage_data()
{
    QTest::addColumn<PageSnapshot>("page");
    QTest::addColumn<bool>("flightFound");
    QTest::addColumn<QueryOutcome>("outcome");
    QTest::newRow("flights") << PageWith([](PageSnapshot &) {}) << true << F;
    QTest::newRow("verification script on a page with flights")
        << PageWith([](PageSnapshot &p) { p.formMarkup = "<form id=\"captcha\"></form>"; }) << true << F;
    QTest::newRow("loaded, no flights") << PageWith([](PageSnapshot &p) { p.text = "北京 → 上海 航班查询"; }) << false
                                        << E;
    QTest::newRow("a verification's words")
        << PageWith([](PageSnapshot &p) { p.text = "安全验证\n请拖动滑块"; }) << false << V;
    QTest::newRow("visits too frequent") << PageWith([](PageSnapshot &p) { p.text = "访问过于频繁，请稍后再试"; })
                                         << false << V;
    QTest::newRow("a challenge form") << PageWith([](PageSnapshot &p) {
        p.formMarkup = "<form id=\"nc-challenge\"><button>继续</button></form>";
    }) << false << V;
    QTest::newRow("HTTP 403") << PageWith([](PageSnapshot &p) {
        p.load = LoadState::Failed;
        p.httpStatus = 403;
    }) << false << V;
    QTest::newRow("HTTP 429") << PageWith([](PageSnapshot &p) {
        p.load = LoadState::Failed;
        p.httpStatus = 429;
    }) << false << V;
    QTest::newRow("HTTP 500") << PageWith([](PageSnapshot &p) {
        p.load = LoadState::Failed;
        p.httpStatus = 500;
    }) << false << L;
    QTest::newRow("refused") << PageWith([](PageSnapshot &p) {
        p.load = LoadState::Failed;
        p.loadError = "net::ERR_CONNECTION_REFUSED";
    }) << false << L;
    QTest::newRow("still loading at the last read")
        << PageWith([](PageSnapshot &p) { p.load = LoadState::Loading; }) << false << L;
    QTest::newRow("no document") << PageSnapshot() << false << L;
    QTest::newRow("no reader") << PageWith([](PageSnapshot &p) {
        p = PageSnapshot();
        p.noReader = true;
    }) << false << R;
}

void tst_WatchHealth::judgingAPage()
{
    QFETCH(PageSnapshot, page);
    QFETCH(bool, flightFound);
    QFETCH(QueryOutcome, outcome);
    QCOMPARE(JudgeRead(page, flightFound), outcome);
}

void tst_WatchHealth::queriesThroughTheWindow_data()
{
    QTest::addColumn<PageSnapshot>("page");
    QTest::addColumn<QString>("indicator");
    QTest::addColumn<int>("toldAtQuery"); // 0: never
    QTest::addColumn<QString>("summary");
    const QString route = QStringLiteral("北京 → 上海 12月20日：");
    QTest::newRow("flights read") << domesticPage(kSearch, {Flight{.price = 520}}) << "已读到航班" << 0 << "";
    QTest::newRow("no flights") << PageWith([](PageSnapshot &) {}) << "网页上没有找到航班" << 3
                                << route + "网页上没有找到航班";
    QTest::newRow("verification page") << PageWith([](PageSnapshot &p) { p.text = "安全验证"; }) << "网站要求验证" << 1
                                       << route + "网站要求验证";
    QTest::newRow("not loaded") << PageWith([](PageSnapshot &p) { p.load = LoadState::Failed; }) << "网页没有打开" << 3
                                << route + "网页没有打开";
    PageSnapshot noReader;
    noReader.noReader = true;
    QTest::newRow("no reader") << noReader << "网页读取程序无法运行" << 3 << route + "网页读取程序无法运行";
}

void tst_WatchHealth::queriesThroughTheWindow()
{
    QFETCH(PageSnapshot, page);
    QFETCH(QString, indicator);
    QFETCH(int, toldAtQuery);
    QFETCH(QString, summary);
    TestWindow w;
    w.fillLists();
    w.click("cmdStop");
    QLabel *status = w.label("lblQueryStatus");
    QCOMPARE(status->accessibleName(), QStringLiteral("查询状态"));
    QCOMPARE(status->text(), QStringLiteral("尚未查询"));
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.browser.page = page;
    w.click("cmdMonitor");
    const QString statusLine = w.label("lblMessage")->text();
    for (int query = 1; query <= 4; ++query) {
        if (query == 1) {
            while (w.timer("Timer4")->isActive())
                w.pollTick();
        } else {
            for (int minute = 0; minute < 5; ++minute)
                w.minuteTick();
        }
        w.finalReadTick();
        QCOMPARE(status->text(), indicator);
        const int expected = toldAtQuery > 0 && query >= toldAtQuery ? 1 : 0;
        QCOMPARE(w.notifier.sent.size(), expected);
        if (expected)
            QCOMPARE(w.notifier.sent.first().section('\n', 0, 0), summary);
    }
    const bool flights = toldAtQuery == 0;
    QVERIFY(status->toolTip().contains(flights ? QStringLiteral("上次读到航班：12月12日 09:05")
                                               : QStringLiteral("上次读到航班：还没有")));
    // A failed query leaves a gap in the history, never a price.
    QCOMPARE(int(w.history.failedQueries.size()), flights ? 0 : 4);
    QCOMPARE(w.history.readings.empty(), !flights);
    QCOMPARE(w.label("lblPrice")->text().isEmpty(), !flights);
    // The health is an addition: the status line keeps the original's texts.
    if (!flights)
        QCOMPARE(w.label("lblMessage")->text(), statusLine);
}

// A site that fails each query another way than the one before is told
// on the desktop after the third, by the way the last one failed.
void tst_WatchHealth::failuresThatChangeKindThroughTheWindow()
{
    TestWindow w;
    w.fillLists();
    w.click("cmdStop");
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    const PageSnapshot failed = PageWith([](PageSnapshot &p) { p.load = LoadState::Failed; });
    const PageSnapshot empty = PageWith([](PageSnapshot &) {});
    const QList<PageSnapshot> pages{failed, empty, failed, empty};
    const QStringList indicators{"网页没有打开", "网页上没有找到航班", "网页没有打开", "网页上没有找到航班"};
    w.browser.page = pages[0];
    w.click("cmdMonitor");
    for (int query = 0; query < pages.size(); ++query) {
        w.browser.page = pages[query];
        if (query == 0) {
            while (w.timer("Timer4")->isActive())
                w.pollTick();
        } else {
            for (int minute = 0; minute < 5; ++minute)
                w.minuteTick();
        }
        w.finalReadTick();
        QCOMPARE(w.label("lblQueryStatus")->text(), indicators[query]);
        QCOMPARE(w.notifier.sent.size(), query >= 2 ? 1 : 0);
    }
    QCOMPARE(w.notifier.sent.first().section('\n', 0, 0), QStringLiteral("北京 → 上海 12月20日：网页没有打开"));
    QVERIFY(w.notifier.sent.first().section('\n', 1).startsWith(
        QStringLiteral("连续 3 次查询都没有读到航班，最近一次没能打开")));
    QCOMPARE(int(w.history.failedQueries.size()), pages.size());
}

void tst_WatchHealth::slowPageIsNoFailure()
{
    // Reads of a page still filling find nothing; the read that finds the
    // table ends the query as read, and nothing is told.
    TestWindow w;
    w.fillLists();
    w.click("cmdStop");
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.browser.page = PageWith([](PageSnapshot &) {});
    w.click("cmdMonitor");
    for (int poll = 0; poll < 4; ++poll)
        w.pollTick();
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("尚未查询"));
    w.browser.page = domesticPage(kSearch, {Flight{.price = 520}});
    w.pollTick();
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));
    w.finalReadTick();
    QVERIFY(w.notifier.sent.isEmpty());
    QVERIFY(w.history.failedQueries.empty());
}

void tst_WatchHealth::verificationPassedByHand()
{
    TestWindow w;
    w.fillLists();
    w.click("cmdStop");
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.browser.page = PageWith([](PageSnapshot &p) { p.text = "请拖动滑块完成验证"; });
    w.click("cmdMonitor");
    while (w.timer("Timer4")->isActive())
        w.pollTick();
    w.finalReadTick();
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("网站要求验证"));

    // The next query's load waits while the page is shown by hand: from
    // the notification's own button, or from the indicator's menu.
    QCOMPARE(w.notifier.actionText, QStringLiteral("打开网页验证"));
    QAction *menuAction = Find<QAction>(*w.window, "actionOpenVerification");
    QVERIFY(w.label("lblQueryStatus")->actions().contains(menuAction));
    QCOMPARE(menuAction->text(), QStringLiteral("打开网页验证"));
    w.notifier.action();
    QCOMPARE(w.verifier.opened, QStringList{w.state().watched.searchAddress});
    const int loads = w.browser.navigations.size();
    for (int minute = 0; minute < 5; ++minute)
        w.minuteTick();
    QCOMPARE(w.browser.navigations.size(), loads);

    // Closing the window lets the watch go on at once, and the next query reads.
    w.browser.page = domesticPage(kSearch, {Flight{.price = 480}});
    w.verifier.close();
    QCOMPARE(w.browser.navigations.last(), w.state().watched.searchAddress);
    QVERIFY(w.timer("Timer4")->isActive());
    w.pollTick();
    QCOMPARE(w.label("lblPrice")->text(), QStringLiteral("480"));
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));
    QCOMPARE(w.notifier.sent.last().section('\n', 0, 0), QStringLiteral("北京 → 上海 12月20日：查询已恢复"));
}

void tst_WatchHealth::siteWaits_data()
{
    // Each event: an outcome ("F", "E", "V", "L", "R"), "W" the site's wait
    // until 14:32 (named: "N"), "W+" one of the next day, or "S" the load began.
    QTest::addColumn<QStringList>("events");
    // What the user is told at each event ("": nothing), and what the
    // indicator says after the last.
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("indicator");
    QTest::newRow("a wait the site named, told once")
        << QStringList{"N", "N", "N"} << QStringList{"网站限制访问", "", ""} << "网站限制访问，14:32 再试";
    QTest::newRow("a back-off, told once")
        << QStringList{"W", "W"} << QStringList{"网站限制访问", ""} << "网站限制访问，14:32 再试";
    QTest::newRow("another day's time shows its day")
        << QStringList{"W+"} << QStringList{"网站限制访问"} << "网站限制访问，12月14日 00:10 再试";
    QTest::newRow("the load begins: the queries' outcome again")
        << QStringList{"V", "W", "S"} << QStringList{"网站要求验证", "", ""} << "网站要求验证";
    QTest::newRow("reading again is told once")
        << QStringList{"W", "S", "F", "F"} << QStringList{"网站限制访问", "", "查询已恢复", ""} << "已读到航班";
    QTest::newRow("failures while the site refuses are not told again")
        << QStringList{"W", "S", "V", "L", "L", "L"} << QStringList{"网站限制访问", "", "", "", "", ""}
        << "网页没有打开";
    QTest::newRow("a verification told first: the wait is not")
        << QStringList{"V", "W", "S", "F"} << QStringList{"网站要求验证", "", "", "查询已恢复"} << "已读到航班";
    QTest::newRow("a new wait after reading again is told again")
        << QStringList{"W", "S", "F", "W"} << QStringList{"网站限制访问", "", "查询已恢复", "网站限制访问"}
        << "网站限制访问，14:32 再试";
}

void tst_WatchHealth::siteWaits()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, told);
    QFETCH(QString, indicator);
    WatchHealth health;
    const QDateTime now(QDate(2026, 12, 13), QTime(14, 20));
    const QDateTime until(QDate(2026, 12, 13), QTime(14, 32));
    const QDateTime tomorrow(QDate(2026, 12, 14), QTime(0, 10));
    const QMap<QString, QueryOutcome> outcomes{{"F", F}, {"E", E}, {"V", V}, {"L", L}, {"R", R}};
    for (int i = 0; i < events.size(); ++i) {
        std::optional<WatchHealth::Notice> notice;
        const QString &event = events[i];
        if (event == "S") {
            health.siteWaitEnded();
        } else if (event.startsWith('W') || event == "N") {
            notice = health.siteWaits(event == "W+" ? tomorrow : until, event == "N", now);
            if (notice)
                QCOMPARE(notice->offersVerification, event != "N");
        } else {
            notice = health.queryEnded(outcomes.value(event), now.addSecs(60 * i));
        }
        QCOMPARE(notice ? notice->summary : QString(), told[i]);
        if (notice && notice->summary == QStringLiteral("网站限制访问"))
            QVERIFY(notice->body.contains(event == "W+" ? QStringLiteral("12月14日 00:10") : QStringLiteral("14:32")));
    }
    QCOMPARE(health.indicatorText(), indicator);
    QVERIFY(health.indicatorToolTip().startsWith(QStringLiteral("查询状态：") + indicator));
}

// Through the window: a load held by the site's wait shows it on the
// indicator and tells it once, on the desktop; the watch reads once its
// load begins, and says it reads again.
void tst_WatchHealth::siteWaitThroughTheWindow()
{
    TestWindow w;
    w.clock.pinned = QDateTime(QDate(2026, 12, 12), QTime(14, 20));
    w.fillLists();
    w.click("cmdStop");
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.browser.page = domesticPage(kSearch, {Flight{.price = 520}});
    w.click("cmdMonitor");
    const QDateTime until(QDate(2026, 12, 12), QTime(14, 32));
    w.browser.tellTurn(LoadTurn::State::Waiting, until, true);
    w.browser.tellTurn(LoadTurn::State::Waiting, until.addSecs(60), true);
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("网站限制访问，14:33 再试"));
    QCOMPARE(w.notifier.sent.size(), 1);
    QVERIFY(w.notifier.sent.first().startsWith(QStringLiteral("北京 → 上海 12月20日：网站限制访问\n")));
    QVERIFY(w.notifier.sent.first().contains(QStringLiteral("14:32")));
    // While it waits, the ticks neither read nor count.
    const int reads = w.browser.reads;
    w.pollTick();
    QCOMPARE(w.browser.reads, reads);

    w.browser.tellTurn(LoadTurn::State::Started);
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("尚未查询"));
    w.pollTick();
    QCOMPARE(w.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));
    QCOMPARE(w.notifier.sent.size(), 2);
    QVERIFY(w.notifier.sent.last().contains(QStringLiteral("查询已恢复")));
}

// "打开网页验证" where it can do nothing says why, where the user chose it;
// a window that went by itself lets the watch go on all the same.
void tst_WatchHealth::verificationThatCannotBeShown_data()
{
    QTest::addColumn<bool>("started");    // a watch was started before the click
    QTest::addColumn<QString>("failure"); // how the window fails; "" for none
    QTest::addColumn<bool>("clickedTwice");
    QTest::addColumn<QString>("said");
    QTest::newRow("before any query")
        << false << "" << false << "还没有查询过，没有需要验证的网页。请先点击“查 询”，网站要求验证时再打开网页验证。";
    const QString notStarted =
        QStringLiteral("网页验证窗口无法启动：/usr/libexec/quarn/quarn-verifier（execve: No such file or directory）。"
                       "请重新安装 Quarn。");
    QTest::newRow("window could not be started") << true << notStarted << false << notStarted;
    const QString crashed = QStringLiteral("网页验证窗口意外关闭了（程序崩溃）。");
    QTest::newRow("window crashed") << true << crashed << false << crashed;
    QTest::newRow("window open already") << true << "" << true << "网页验证窗口已经打开，请在其中完成验证后关闭它。";
}

void tst_WatchHealth::verificationThatCannotBeShown()
{
    QFETCH(bool, started);
    QFETCH(QString, failure);
    QFETCH(bool, clickedTwice);
    QFETCH(QString, said);
    TestWindow w;
    w.fillLists();
    w.click("cmdStop");
    QAction *menuAction = Find<QAction>(*w.window, "actionOpenVerification");
    if (started) {
        w.edit("txtFromCity")->setText(QStringLiteral("北京"));
        w.edit("txtToCity")->setText(QStringLiteral("上海"));
        w.browser.page = PageWith([](PageSnapshot &p) { p.text = "请拖动滑块完成验证"; });
        w.click("cmdMonitor");
        while (w.timer("Timer4")->isActive())
            w.pollTick();
        w.finalReadTick();
    }
    w.messages.shown.clear();

    menuAction->trigger();
    QCOMPARE(w.verifier.opened.size(), started ? 1 : 0);
    // The next query's load waits for the window.
    if (started)
        for (int minute = 0; minute < 5; ++minute)
            w.minuteTick();
    if (clickedTwice)
        menuAction->trigger();
    if (!failure.isEmpty()) {
        w.verifier.fail(failure);
        // The query goes on as after a window the user closed.
        QCOMPARE(w.browser.navigations.last(), w.state().watched.searchAddress);
        QVERIFY(w.timer("Timer4")->isActive());
    }
    QCOMPARE(w.messages.shown, QStringList{said});
    QCOMPARE(w.verifier.opened.size(), started ? 1 : 0);
}

QTEST_MAIN(tst_WatchHealth)
#include "tst_watch_health.moc"
