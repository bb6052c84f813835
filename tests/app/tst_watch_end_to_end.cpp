// A whole watch against the loopback fixture site through the real Qt
// WebEngine adapter, with the timers scaled down to a fifth: start, polls
// until the delayed table appears, final read, blank page, reload at the
// interval, a changed price raising an alert, stop.

#include "core/frmMain.h"
#include "browser/webengine_browser.h"
#include "doubles.h"
#include "demo_site/fixture_site.h"
#include "webengine_main.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

using namespace quarn;
using namespace quarn::test;

class WatchEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void wholeWatch();
};

void WatchEndToEndTest::wholeWatch()
{
    FixtureSite site;
    QVERIFY(site.Listen());
    site.SetFillDelayMs(1500);
    site.SetFlightCount(3);
    site.SetFirstPrice(800);

    QTemporaryDir root;
    RecordingWebEngineBrowser browser(3000);
    RecordingOpener opener;
    RecordingMessages messages;
    SystemClock clock;
    FakeTray tray;
    Platform platform;
    platform.browser = &browser;
    platform.opener = &opener;
    platform.messages = &messages;
    platform.clock = &clock;
    platform.tray = &tray;
    platform.paths.programPath = root.filePath("quarn");
    platform.paths.configHome = root.filePath("config");

    // Chromium's first start is slow on a busy machine: let it settle first.
    QVERIFY(WarmUp(browser, site.Config().domesticSearchHost + "/"));
    browser.navigations.clear();

    frmMain window(site.Config(), platform, 0.2);
    window.FillChoiceLists();
    window.SelectDate(QDate::currentDate().addDays(7));
    window.cboInterval->setCurrentText(QStringLiteral("2分钟"));
    window.cmdStop_Click(); // no launch polling in the way
    browser.navigations.clear();
    window.txtFromCity->setText(QStringLiteral("北京"));
    window.txtToCity->setText(QStringLiteral("上海"));
    window.txtAlarmPrice->setText("900");

    window.cmdMonitor_Click();
    QVERIFY(messages.shown.isEmpty());
    QVERIFY(window.varSearchUrl.startsWith(site.Config().domesticSearchHost));

    // Polling finds the delayed table; the first price is below the watch price.
    QTRY_VERIFY_WITH_TIMEOUT(window.blnFlightFound, 20000);
    QVERIFY(!window.Timer4->isActive());
    QVERIFY(window.Timer2->isActive());
    QCOMPARE(window.lblPrice->text(), QStringLiteral("800"));
    QCOMPARE(window.lblHistoryPrice->text(), QStringLiteral("800"));
    QCOMPARE(window.txtAlarmPrice->text(), QStringLiteral("800"));
    const QStringList lines = ListLines(window.listQuarnInfo);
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
    QVERIFY(window.Timer1->isActive());
    QVERIFY(!window.Timer2->isActive());

    // Cheaper now: the reload at the interval is read once and alerts.
    site.SetFirstPrice(650);
    QTRY_VERIFY_WITH_TIMEOUT(window.lblPrice->text() == QStringLiteral("650"), 45000);
    QCOMPARE(browser.navigations.at(2), window.varSearchUrl);
    QCOMPARE(window.lblHistoryPrice->text(), QStringLiteral("650"));
    QCOMPARE(window.txtAlarmPrice->text(), QStringLiteral("650"));
    QCOMPARE(window.lblMessage->text(), QStringLiteral("当前价格是新的历史最低价格，请关注！"));
    QTRY_COMPARE_WITH_TIMEOUT(browser.navigations.size(), 4, 15000);
    QCOMPARE(browser.navigations.at(3), QStringLiteral("about:blank"));

    window.cmdStop_Click();
    QCOMPARE(window.lblMessage->text(), QStringLiteral("自动查询已经停止！"));
    for (QTimer *t : {window.Timer1, window.Timer2, window.Timer3, window.Timer4})
        QVERIFY(!t->isActive());
    int results = 0;
    for (const QString &request : site.Requests())
        results += request.startsWith("/homeow/trip_flight_search.htm?tripType=0&depCityName=%B1%B1%BE%A9");
    QCOMPARE(results, 2);
}

QUARN_WEBENGINE_TEST_MAIN(WatchEndToEndTest)
#include "tst_watch_end_to_end.moc"
