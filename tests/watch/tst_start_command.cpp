// The start command: its checks in their order, the addresses it builds, and
// what it switches on, opens and writes.

#include "core/addresses.h"
#include "core/city_directory.h"
#include "support/test_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

class tst_StartCommand : public QObject {
    Q_OBJECT

private slots:
    void domesticRouteStartsWatch();
    void internationalRoute();
    void refusals_data();
    void refusals();
    void leapDayAndToday_data();
    void leapDayAndToday();
    void historyClearedForOtherRouteThanSaved();
    void runningTimersKeepTheirRhythm();
};

// Starts a watch from 北京市 to 上海 on 2026-12-20 with a five-minute interval. It then checks
// everything a start leaves behind: no message, the two addresses, one navigation, the waiting
// text, which timers run, the reset counters, the one page opened outside, the on-top flag and the
// captions.
void tst_StartCommand::domesticRouteStartsWatch()
{
    TestWindow w;
    // fillLists takes the departure date and the interval text; the number in 5分钟 comes back below
    // as cycle().interval 5.
    w.fillLists(QDate(2026, 12, 20), QStringLiteral("5分钟"));
    // The 市 mark is typed on purpose: the query still carries BJS, so the mark does not stop the
    // code lookup.
    w.edit("txtFromCity")->setText(QStringLiteral("北京市"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));

    w.click("cmdMonitor");

    QVERIFY(w.messages.shown.isEmpty());
    const QString host = w.config().domesticSearchHost;
    // The query pairs each percent-encoded name with its city code, BJS and SHA; arrDate is
    // present but left empty.
    const QString query = "?tripType=0&depCityName=%B1%B1%BE%A9&depCity=BJS&depDate=2026-12-20"
                          "&arrCityName=%C9%CF%BA%A3&arrCity=SHA&arrDate=";
    QCOMPARE(w.state().watched.searchAddress, host + "/homeow/trip_flight_search.htm" + query);
    // The booking address reuses the same query after an &: mid(1) drops the leading ? of the
    // search query.
    QCOMPARE(w.state().watched.bookingAddress, w.config().domesticClickLink + "&" + query.mid(1));
    // Exactly one navigation, to the search address, and the browser is silenced for it.
    QCOMPARE(w.browser.navigations, QStringList{w.state().watched.searchAddress});
    QVERIFY(w.browser.silent);
    QCOMPARE(w.label("lblMessage")->text(), QStringLiteral("正在自动查询航班信息，请等待......"));
    // The start switches on Timer3 and Timer4; Timer1 and Timer2 stay off because they were not
    // running before (compare runningTimersKeepTheirRhythm).
    QVERIFY(w.timer("Timer3")->isActive());
    QVERIFY(w.timer("Timer4")->isActive());
    QVERIFY(!w.timer("Timer1")->isActive());
    QVERIFY(!w.timer("Timer2")->isActive());
    // The counters are reset: interval is the number taken from 5分钟, and the minute and poll
    // counts start at zero; pollCount is compared as qint16 because QCOMPARE needs both sides of
    // one type.
    QCOMPARE(w.cycle().interval, 5);
    QCOMPARE(w.cycle().minuteCount, 0);
    QCOMPARE(w.cycle().pollCount, qint16(0));
    // One outside page is opened, the Ali flight link with a query that has neither tripType nor
    // arrDate.
    QCOMPARE(w.opener.opened,
             QStringList{w.config().aliFlightClickLink + "?depCityName=%B1%B1%BE%A9&depCity=BJS&depDate=2026-12-20"
                                                         "&arrCityName=%C9%CF%BA%A3&arrCity=SHA"});
    // Only a start that gets through puts the window on top; refusals checks the opposite.
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // The raw text 北京市 is not in the domestic list, so the departure captions stay.
    QCOMPARE(w.button("cmdAli")->text(), QStringLiteral("阿里特价机票"));
    QCOMPARE(w.button("cmdXieChen")->text(), QStringLiteral("携程特价机票"));
    // The arrival captions carry 上海, which the lists know as typed.
    QCOMPARE(w.button("cmdKZ")->text(), QStringLiteral("上海特价客栈公寓"));
    QCOMPARE(w.button("cmdJD")->text(), QStringLiteral("上海阿里特价酒店"));
    QCOMPARE(w.button("cmdHC")->text(), QStringLiteral("上海携程特价酒店"));
    QCOMPARE(w.button("cmdGL")->text(), QStringLiteral("上海旅行攻略"));
    QCOMPARE(w.button("cmdMP")->text(), QStringLiteral("上海特价景点门票"));
    QCOMPARE(w.button("cmdTG")->text(), QStringLiteral("旅游特卖团购"));
    QCOMPARE(w.button("cmdXL")->text(), QStringLiteral("特价旅游度假"));
}

// 香港 switches both addresses to the international host and click link. Because 北京 is typed without
// its mark, the departure captions now carry it, unlike the 北京市 case.
void tst_StartCommand::internationalRoute()
{
    TestWindow w;
    w.fillLists();
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("香港"));

    w.click("cmdMonitor");

    QVERIFY(w.messages.shown.isEmpty());
    // Only the host, path and city codes are checked here; the encoded names are covered by the
    // domestic case.
    QVERIFY(w.state().watched.searchAddress.startsWith(w.config().internationalSearchHost +
                                                       "/ie/flight_searcher.htm?tripType=0&"));
    QVERIFY(w.state().watched.searchAddress.contains("&depCity=BJS&"));
    QVERIFY(w.state().watched.searchAddress.contains("&arrCity=HKG&arrDate="));
    // The booking address again appends the query to the click link after an &.
    QVERIFY(
        w.state().watched.bookingAddress.startsWith(w.config().internationalClickLink + "&tripType=0&depCityName="));
    QCOMPARE(w.button("cmdAli")->text(), QStringLiteral("北京阿里特价机票"));
    QCOMPARE(w.button("cmdXieChen")->text(), QStringLiteral("北京携程特价机票"));
    QCOMPARE(w.button("cmdKZ")->text(), QStringLiteral("香港特价客栈公寓"));
}

// Each row gives the two cities, the three list texts and the one message expected. Together the
// rows fix the order of the checks: a bad calendar date before empty or unknown cities, a past
// date before empty cities, the departure before the arrival, and the unknown route last.
void tst_StartCommand::refusals_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("message");

    const QString badDate = QStringLiteral("日期错误，请重新选择日期");
    const QString past = QStringLiteral("出发日期不能早于今天，请重新选择日期");
    const QString noFrom = QStringLiteral("请输入出发城市");
    const QString noTo = QStringLiteral("请输入到达城市");
    const QString unknown = QStringLiteral("无该线路航班信息，请修改出发城市或到达城市后再次查询！");
    // The clock says 2026-12-12.
    QTest::newRow("30 February, no cities") << ""
                                            << ""
                                            << "2027"
                                            << "02"
                                            << "30" << badDate;
    // 2027 is not a leap year, so 29 February is a bad date, not a past one.
    QTest::newRow("29 February of a common year") << "北京"
                                                  << "上海"
                                                  << "2027"
                                                  << "02"
                                                  << "29" << badDate;
    // 火星 would be an unknown city, but the impossible date is reported first.
    QTest::newRow("31 November before an unknown city") << "火星"
                                                        << "上海"
                                                        << "2026"
                                                        << "11"
                                                        << "31" << badDate;
    // One day before the pinned 2026-12-12.
    QTest::newRow("yesterday") << "北京"
                               << "上海"
                               << "2026"
                               << "12"
                               << "11" << past;
    QTest::newRow("yesterday before empty cities") << ""
                                                   << ""
                                                   << "2026"
                                                   << "12"
                                                   << "11" << past;
    QTest::newRow("both cities empty") << ""
                                       << ""
                                       << "2026"
                                       << "12"
                                       << "20" << noFrom;
    // Spaces and the 市 mark are stripped away, leaving no departure city at all.
    QTest::newRow("only spaces and 市") << " 市 "
                                        << "上海"
                                        << "2026"
                                        << "12"
                                        << "20" << noFrom;
    QTest::newRow("arrival empty") << "北京"
                                   << ""
                                   << "2026"
                                   << "12"
                                   << "20" << noTo;
    // Valid date and both cities present, so only the route check is left to refuse it.
    QTest::newRow("重庆 has a code but is not listed") << "重庆"
                                                       << "上海"
                                                       << "2026"
                                                       << "12"
                                                       << "20" << unknown;
    QTest::newRow("福州 has a code but is not listed") << "北京"
                                                       << "福州"
                                                       << "2026"
                                                       << "12"
                                                       << "20" << unknown;
    // A Latin spelling gets the same route message as an unlisted Chinese name.
    QTest::newRow("Latin name") << "Beijing"
                                << "上海"
                                << "2026"
                                << "12"
                                << "20" << unknown;
}

// Applies one row, clicks cmdMonitor, and checks that exactly that one message shows and that
// nothing meant to follow the checks took place.
void tst_StartCommand::refusals()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, year);
    QFETCH(QString, month);
    QFETCH(QString, day);
    QFETCH(QString, message);

    TestWindow w;
    w.fillLists();
    // setCurrentText only selects an item the list already holds, so fillLists must run first; the
    // day list holds 01 to 31 for every month, which lets 02-30 be chosen.
    w.list("cboYear")->setCurrentText(year);
    w.list("cboMonth")->setCurrentText(month);
    w.list("cboDay")->setCurrentText(day);
    w.edit("txtFromCity")->setText(from);
    w.edit("txtToCity")->setText(to);
    // Timer4 is stopped first, so its staying inactive proves the refused start did not switch it
    // on.
    w.timer("Timer4")->stop();
    // A history price is set so the check further down can show that a refusal leaves it in place.
    w.setHistoricalLow("480");

    w.click("cmdMonitor");

    QCOMPARE(w.messages.shown, QStringList{message});
    // The names and the date are stored before the checks...
    QCOMPARE(w.state().route.date, year + "-" + month + "-" + day);
    // Compared with NormalizeCityName of the raw text, so a row such as " 市 " stores whatever that
    // function makes of it.
    QCOMPARE(w.state().route.from, NormalizeCityName(from));
    QCOMPARE(w.state().route.to, NormalizeCityName(to));
    // ...and nothing after them happens.
    QVERIFY(w.browser.navigations.isEmpty());
    QVERIFY(w.opener.opened.isEmpty());
    QVERIFY(!w.timer("Timer3")->isActive());
    QVERIFY(!w.timer("Timer4")->isActive());
    QVERIFY(w.state().watched.searchAddress.isEmpty());
    QCOMPARE(w.label("lblHistoryPrice")->text(), QStringLiteral("480"));
    QVERIFY(w.label("lblMessage")->text().isEmpty());
    QVERIFY(!(w->windowFlags() & Qt::WindowStaysOnTopHint));
}

// Rows a start must accept: the departure is a leap day or exactly the pinned day.
void tst_StartCommand::leapDayAndToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("departure");
    QTest::newRow("29 February of a leap year") << QDate(2016, 1, 1) << QDate(2016, 2, 29);
    QTest::newRow("today") << QDate(2026, 12, 12) << QDate(2026, 12, 12);
    QTest::newRow("late evening, today") << QDate(2026, 12, 31) << QDate(2026, 12, 31);
}

void tst_StartCommand::leapDayAndToday()
{
    QFETCH(QDate, today);
    QFETCH(QDate, departure);
    TestWindow w;
    // The clock is pinned to 23:59:59, so a departure on that same day passes only if the check
    // compares dates alone.
    w.clock.pinned = QDateTime(today, QTime(23, 59, 59));
    w.fillLists(departure);
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.click("cmdMonitor");
    // If the start is refused, QVERIFY2 prints the shown messages, joined by commas.
    QVERIFY2(w.messages.shown.isEmpty(), qPrintable(w.messages.shown.join(',')));
    QCOMPARE(w.browser.navigations.size(), 1);
}

// A typed route that matches the saved one after normalization keeps the history price. A
// different arrival clears the price and empties the tray tooltip, and every later start of that
// route clears it again.
void tst_StartCommand::historyClearedForOtherRouteThanSaved()
{
    TestWindow w;
    w.fillLists();
    // The test copies the current state, changes only the saved cities and restores it, as though
    // an earlier run had saved 北京 to 上海.
    WatchState savedByEarlierRun = w.state();
    savedByEarlierRun.saved.fromCity = QStringLiteral("北京");
    savedByEarlierRun.saved.toCity = QStringLiteral("上海");
    w.restoreState(savedByEarlierRun);
    w.setHistoricalLow("480");
    // 北京市 normalizes to 北京, so the route matches the saved one and 480 stays.
    w.edit("txtFromCity")->setText(QStringLiteral("北京市"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.click("cmdMonitor");
    QCOMPARE(w.label("lblHistoryPrice")->text(), QStringLiteral("480"));

    w.edit("txtToCity")->setText(QStringLiteral("广州"));
    w.click("cmdMonitor");
    QCOMPARE(w.label("lblHistoryPrice")->text(), QString());
    // With the history cleared, the tooltip keeps both labels but no values.
    QCOMPARE(w.tray.toolTip, QStringLiteral("当前最低价格：  历史最低价格："));

    // The saved route is only read at start-up: every later start of the
    // other route clears again.
    w.setHistoricalLow("300");
    w.click("cmdMonitor");
    QCOMPARE(w.label("lblHistoryPrice")->text(), QString());
}

// Timer1 and Timer2, when already running, stay active through a start, and Timer2 is not
// restarted.
void tst_StartCommand::runningTimersKeepTheirRhythm()
{
    TestWindow w;
    w.fillLists();
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.timer("Timer1")->start();
    w.timer("Timer2")->start();
    const int timer2Left = w.timer("Timer2")->remainingTime();
    // The wait makes a restart visible: a restarted Timer2 would report about as much time left as
    // was read right after its start.
    QTest::qWait(20);
    w.click("cmdMonitor");
    QVERIFY(w.timer("Timer1")->isActive());
    QVERIFY(w.timer("Timer2")->isActive());
    // A pending final read is not pushed back by the start.
    QVERIFY(w.timer("Timer2")->remainingTime() < timer2Left);
}

// QTEST_MAIN builds the application and runs the slots in order; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_StartCommand)
#include "tst_start_command.moc"
