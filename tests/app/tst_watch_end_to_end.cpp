// A whole watch against the loopback fixture site through the page reader,
// as Quarn runs it, with the timers scaled down to a fifth: start, polls
// until the delayed table appears, final read, blank page, reload at the
// interval, a changed price raising an alert, stop.

#include "demo_site/fixture_site.h"
#include "support/processes.h"
#include "support/test_window.h"
#include "support/webengine_main.h"

using namespace quarn;
using namespace quarn::test;

class tst_WatchEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void wholeWatch();
};

void tst_WatchEndToEnd::wholeWatch()
{
    FixtureSite site;
    QVERIFY(site.listen());
    site.setFillDelayMs(1500);
    site.setFlightCount(3);
    site.setFirstPrice(800);

    RecordingServiceBrowser browser(3000);

    // Chromium's first start is slow on a busy machine: let it settle first.
    QVERIFY(WarmUp(browser, site.config().domesticSearchHost + "/"));
    browser.navigations.clear();

    WindowOnDoubles window(browser, 0.2, site.config());
    window.clock.pinned.reset(); // the watch runs on today's date
    window.fillLists(QDate::currentDate().addDays(7), QStringLiteral("2分钟"));
    window.click("cmdStop"); // no launch polling in the way
    browser.navigations.clear();
    window.edit("txtFromCity")->setText(QStringLiteral("北京"));
    window.edit("txtToCity")->setText(QStringLiteral("上海"));
    window.edit("txtAlarmPrice")->setText("900");

    window.click("cmdMonitor");
    QVERIFY(window.messages.shown.isEmpty());
    QVERIFY(window.state().watched.searchAddress.startsWith(site.config().domesticSearchHost));

    // Polling finds the delayed table; the first price is below the watch price.
    QTRY_VERIFY_WITH_TIMEOUT(window.cycle().flightFound, 20000);
    QVERIFY(!window.timer("Timer4")->isActive());
    QVERIFY(window.timer("Timer2")->isActive());
    QCOMPARE(window.label("lblPrice")->text(), QStringLiteral("800"));
    // Polls of the page while it still filled were no failure.
    QCOMPARE(window.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));
    QVERIFY(window.history.failedQueries.empty());
    QCOMPARE(window.label("lblHistoryPrice")->text(), QStringLiteral("800"));
    QCOMPARE(window.edit("txtAlarmPrice")->text(), QStringLiteral("800"));
    const QStringList lines = window.flightLines();
    QCOMPARE(lines.size(), 4 + 3 * 5);
    QCOMPARE(lines.at(0), QStringLiteral("=============="));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("本次查询时间：")));
    QCOMPARE(lines.at(2), QStringLiteral("2分钟后将自动进行下一次查询"));
    QVERIFY(lines.at(4).startsWith(QStringLiteral("航班信息： ")));
    QVERIFY(lines.at(5).startsWith(QStringLiteral("起抵： ")));
    QVERIFY(lines.at(6).startsWith(QStringLiteral("起抵时间： ")));
    QVERIFY(lines.at(7).startsWith(QStringLiteral("最低价格： ")));
    QCOMPARE(lines.at(8), QStringLiteral("=============="));

    // The final read blanks the page and starts the minute counter.
    QTRY_VERIFY_WITH_TIMEOUT(browser.navigations.size() == 2, 15000);
    QCOMPARE(browser.navigations.at(1), QStringLiteral("about:blank"));
    QVERIFY(window.timer("Timer1")->isActive());
    QVERIFY(!window.timer("Timer2")->isActive());
    // Between queries Quarn holds no Chromium: the reader and all it started are gone.
    QCOMPARE(PageServiceInternals::readerPid(browser), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Descendants().size(), 0, 15000);

    // Cheaper now: the reload at the interval is read once and alerts. Each
    // query starts a reader of its own; at this timer scale the final read
    // comes 7 s after the load, so the page is served filled, and the time
    // goes to the reader's start alone.
    site.setFirstPrice(650);
    site.setFillDelayMs(0);
    QTRY_VERIFY_WITH_TIMEOUT(window.label("lblPrice")->text() == QStringLiteral("650"), 45000);
    QCOMPARE(browser.navigations.at(2), window.state().watched.searchAddress);
    QCOMPARE(window.label("lblHistoryPrice")->text(), QStringLiteral("650"));
    QCOMPARE(window.edit("txtAlarmPrice")->text(), QStringLiteral("650"));
    QCOMPARE(window.label("lblMessage")->text(), QStringLiteral("当前价格是新的历史最低价格，请关注！"));
    QTRY_COMPARE_WITH_TIMEOUT(browser.navigations.size(), 4, 15000);
    QCOMPARE(browser.navigations.at(3), QStringLiteral("about:blank"));

    // Only the alerts reached the desktop: every query read its flights.
    for (const QString &sent : std::as_const(window.notifier.sent))
        QVERIFY2(sent.endsWith(QStringLiteral("请关注！")) || sent.contains(QStringLiteral("请关注！(")),
                 qPrintable(sent));
    QCOMPARE(window.label("lblQueryStatus")->text(), QStringLiteral("已读到航班"));

    window.click("cmdStop");
    QCOMPARE(window.label("lblMessage")->text(), QStringLiteral("自动查询已经停止！"));
    for (const char *timer : {"Timer1", "Timer2", "Timer3", "Timer4"})
        QVERIFY2(!window.timer(timer)->isActive(), timer);
    int results = 0;
    for (const QString &request : site.requests())
        results += request.startsWith("/homeow/trip_flight_search.htm?tripType=0&depCityName=%B1%B1%BE%A9");
    QCOMPARE(results, 2);
}

QUARN_WEBENGINE_TEST_MAIN(tst_WatchEndToEnd)
#include "tst_watch_end_to_end.moc"
