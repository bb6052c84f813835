// Nearby dates through the window: "前后天数" decides which extra pages
// follow the chosen date's query, in which order; "附近日期价格" shows what
// they found; a cheaper date is told once; the chosen date's labels, status
// line and health stay its own.

#include "core/alert_settings.h"
#include "core/price.h"
#include "core/settings_file.h"
#include "core/watch_settings.h"
#include "gui/history_window.h"
#include "support/pages.h"
#include "support/test_window.h"

#include <QGroupBox>
#include <QSettings>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const QDate kChosen(2026, 12, 20);
const QString kBlank = QStringLiteral("about:blank");
const qint32 kChosenPrice = 500;

// The departure date an address asks for.
QDate DateOf(const QString &address)
{
    return QDate::fromString(QUrlQuery(QUrl(address)).queryItemValue("depDate"), "yyyy-MM-dd");
}

// The fixture's prices: a price that depends on the date asked for.
qint32 PriceOn(const QDate &date)
{
    static const QHash<int, qint32> byOffset{{-3, 430}, {-2, 480}, {-1, 450}, {1, 520}, {2, 470}, {3, 600}};
    return byOffset.value(int(kChosen.daysTo(date)), kChosenPrice);
}

PageSnapshot FlightsOn(const QString &address)
{
    Flight flight;
    flight.price = PriceOn(DateOf(address));
    return domesticPage(address, {flight});
}

PageSnapshot VerificationPage(const QString &address)
{
    PageSnapshot page = EmptyPage(address);
    page.load = LoadState::Loaded;
    page.httpStatus = 403;
    return page;
}

// "12-19 12-21" for the extra pages loaded, blank pages left out.
QString LoadedDays(const QStringList &navigations)
{
    QStringList days;
    for (const QString &address : navigations)
        if (address != kBlank)
            days << DateOf(address).toString("MM-dd");
    return days.join(' ');
}

// The calendar's rows as "date|price|state|mark".
QStringList CalendarRows(QTreeWidget *calendar)
{
    QStringList rows;
    for (int i = 0; i < calendar->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = calendar->topLevelItem(i);
        rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join('|');
    }
    return rows;
}

// A window watching 北京 → 上海 on the chosen date, with "前后天数" picked
// as a user picks it.
void StartWatch(TestWindow &w, int days)
{
    w.fillLists(kChosen);
    w.list("cboNearbyDays")->setCurrentIndex(days);
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.browser.pageAt = FlightsOn;
    w.nearbyBrowser.pageAt = FlightsOn;
    w.click("cmdMonitor");
}

// The chosen date's first query: polled until it finds its flights.
void FirstQuery(TestWindow &w)
{
    while (w.timer("Timer4")->isActive())
        w.pollTick();
}

// A later query: the interval passes and its page is read once.
void NextQuery(TestWindow &w)
{
    for (int minute = 0; minute < 5; ++minute)
        w.minuteTick();
    w.finalReadTick();
}

// The extra pages, each read until it ends.
void ReadExtraPages(TestWindow &w)
{
    for (int tick = 0; tick < 100 && WatchInternals::nearbyBusy(w.watch()); ++tick)
        w.nearbyTick();
    QVERIFY(!WatchInternals::nearbyBusy(w.watch()));
}

// The notifications about a cheaper date.
QStringList CheaperNotices(const RecordingNotifier &notifier)
{
    QStringList notices;
    for (const QString &sent : notifier.sent)
        if (sent.contains(QStringLiteral("比当天便宜")))
            notices << sent;
    return notices;
}

} // namespace

class tst_NearbyDates : public QObject {
    Q_OBJECT

private slots:
    void readsTheNearbyDates_data();
    void readsTheNearbyDates();
    void threeDaysTakeTurns();
    void failedDateInTheCalendar();
    void extraPagesStop_data();
    void extraPagesStop();
    void cheaperDateToldOnce();
    void choiceKeptInTheWatchSettings();
    void choiceThatCannotBeKeptIsTold();
    void rowOpensThatDatesHistory();
};

void tst_NearbyDates::readsTheNearbyDates_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("extraPages");
    QTest::addColumn<QStringList>("calendar");

    QTest::newRow("只查当天") << 0 << "" << QStringList{"12月20日 周日|¥500|12月12日 09:05|当天 最低"};
    QTest::newRow("前后1天") << 1 << "12-19 12-21"
                             << QStringList{"12月19日 周六|¥450|12月12日 09:05|最低",
                                            "12月20日 周日|¥500|12月12日 09:05|当天",
                                            "12月21日 周一|¥520|12月12日 09:05|"};
    QTest::newRow("前后2天") << 2 << "12-19 12-21 12-18 12-22"
                             << QStringList{"12月18日 周五|¥480|12月12日 09:05|",
                                            "12月19日 周六|¥450|12月12日 09:05|最低",
                                            "12月20日 周日|¥500|12月12日 09:05|当天",
                                            "12月21日 周一|¥520|12月12日 09:05|", "12月22日 周二|¥470|12月12日 09:05|"};
    QTest::newRow("前后3天") << 3 << "12-19 12-21 12-18 12-22"
                             << QStringList{"12月17日 周四||尚未查询|",
                                            "12月18日 周五|¥480|12月12日 09:05|",
                                            "12月19日 周六|¥450|12月12日 09:05|最低",
                                            "12月20日 周日|¥500|12月12日 09:05|当天",
                                            "12月21日 周一|¥520|12月12日 09:05|",
                                            "12月22日 周二|¥470|12月12日 09:05|",
                                            "12月23日 周三||尚未查询|"};
}

void tst_NearbyDates::readsTheNearbyDates()
{
    QFETCH(int, days);
    QFETCH(QString, extraPages);
    QFETCH(QStringList, calendar);
    TestWindow w;
    StartWatch(w, days);
    const QString statusLine = w.label("lblMessage")->text();
    FirstQuery(w);
    const QString health = w.label("lblQueryStatus")->text();
    const QString healthTip = w.label("lblQueryStatus")->toolTip();
    ReadExtraPages(w);

    // The chosen date's page is the watch's own, loaded once as without nearby dates.
    QCOMPARE(LoadedDays(w.browser.navigations), QStringLiteral("12-20"));
    QCOMPARE(LoadedDays(w.nearbyBrowser.navigations), extraPages);
    QCOMPARE(w.nearbyBrowser.priority, LoadPriority::ExtraPage);
    // A page of a nearby date goes once it has been read.
    if (days > 0)
        QCOMPARE(w.nearbyBrowser.navigations.last(), kBlank);
    QCOMPARE(CalendarRows(Find<QTreeWidget>(*w, "lstNearbyPrices")), calendar);
    QCOMPARE(Find<QGroupBox>(*w, "FrameNearby")->isVisibleTo(&*w), days > 0);

    // The chosen date stays the watch, whatever the nearby dates cost.
    w.finalReadTick();
    QCOMPARE(w.label("lblPrice")->text(), QString::number(kChosenPrice));
    QCOMPARE(w.label("lblHistoryPrice")->text(), QString::number(kChosenPrice));
    QCOMPARE(w.label("lblMessage")->text(), statusLine);
    QCOMPARE(w.label("lblQueryStatus")->text(), health);
    QCOMPARE(w.label("lblQueryStatus")->toolTip(), healthTip);
    QCOMPARE(w.tray.toolTip, TrayTipText(QString::number(kChosenPrice), QString::number(kChosenPrice)));
    // Every date's reading is kept under its own departure date.
    QSet<QString> recordedDates;
    for (const PriceReading &reading : w.history.readings) {
        recordedDates << reading.route.date;
        QCOMPARE(reading.price, PriceOn(QDate::fromString(reading.route.date, "yyyy-MM-dd")));
    }
    QCOMPARE(recordedDates.size(), 1 + extraPages.count('-'));
    // One query, at most five pages.
    QVERIFY(1 + extraPages.count('-') <= 5);
}

void tst_NearbyDates::threeDaysTakeTurns()
{
    TestWindow w;
    StartWatch(w, 3);
    FirstQuery(w);
    ReadExtraPages(w);
    QMap<QString, int> lastReadAt; // date -> query
    int pagesBefore = 0;
    for (int query = 1; query <= 4; ++query) {
        if (query > 1) {
            NextQuery(w);
            ReadExtraPages(w);
        }
        const QStringList read = LoadedDays(w.nearbyBrowser.navigations).split(' ', Qt::SkipEmptyParts);
        const QStringList thisQuery = read.mid(pagesBefore);
        pagesBefore = read.size();
        // The chosen date and four nearby dates at most: five pages per interval.
        QCOMPARE(thisQuery.size(), 4);
        for (const QString &day : thisQuery)
            lastReadAt[day] = query;
        if (query >= 2) {
            QCOMPARE(lastReadAt.size(), 6);
            for (auto it = lastReadAt.cbegin(); it != lastReadAt.cend(); ++it)
                QVERIFY2(it.value() >= query - 1, qPrintable(it.key()));
        }
    }
    QCOMPARE(LoadedDays(w.browser.navigations), QStringLiteral("12-20 12-20 12-20 12-20"));
}

void tst_NearbyDates::failedDateInTheCalendar()
{
    TestWindow w;
    StartWatch(w, 1);
    // The day after cannot be loaded.
    w.nearbyBrowser.pageAt = [](const QString &address) {
        if (DateOf(address) == kChosen.addDays(1)) {
            PageSnapshot page = EmptyPage(address);
            page.load = LoadState::Failed;
            page.loadError = QStringLiteral("连接被拒绝");
            return page;
        }
        return FlightsOn(address);
    };
    FirstQuery(w);
    const QString health = w.label("lblQueryStatus")->text();
    ReadExtraPages(w);
    QCOMPARE(CalendarRows(Find<QTreeWidget>(*w, "lstNearbyPrices")),
             QStringList({"12月19日 周六|¥450|12月12日 09:05|最低", "12月20日 周日|¥500|12月12日 09:05|当天",
                          "12月21日 周一||网页没有打开 12月12日 09:05|"}));
    // Six reads, as a query of the chosen date makes, then the next date.
    QCOMPARE(w.nearbyBrowser.reads, 1 + 6);
    // Kept under its own date; the chosen date's health knows nothing of it.
    QCOMPARE(int(w.history.failedQueries.size()), 1);
    QCOMPARE(w.history.failedQueries.front().route.date, QStringLiteral("2026-12-21"));
    QCOMPARE(w.history.failedQueries.front().outcome, QueryOutcome::NotLoaded);
    QCOMPARE(w.label("lblQueryStatus")->text(), health);
}

void tst_NearbyDates::extraPagesStop_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("extraPages");
    QTest::newRow("verification on an extra page") << "verification"
                                                   << "12-19";
    QTest::newRow("the site makes the extra page wait") << "site wait"
                                                        << "12-19";
    QTest::newRow("the next query begins") << "next query"
                                           << "12-19 12-19 12-21 12-18 12-22";
    QTest::newRow("stop") << "stop"
                          << "12-19";
    QTest::newRow("only the chosen date picked") << "chosen date alone"
                                                 << "12-19";
}

void tst_NearbyDates::extraPagesStop()
{
    QFETCH(QString, cause);
    QFETCH(QString, extraPages);
    TestWindow w;
    StartWatch(w, 2);
    if (cause == "verification")
        w.nearbyBrowser.pageAt = VerificationPage;
    else
        w.nearbyBrowser.holdReads = true;
    FirstQuery(w);
    const QString healthBefore = w.label("lblQueryStatus")->text();
    w.nearbyTick();
    QVERIFY(WatchInternals::nearbyBusy(w.watch()) == (cause != "verification"));
    if (cause == "site wait")
        w.nearbyBrowser.tellTurn(LoadTurn::State::Waiting, w.clock.now().addSecs(120));
    else if (cause == "next query")
        NextQuery(w);
    else if (cause == "stop")
        w.click("cmdStop");
    else if (cause == "chosen date alone")
        w.list("cboNearbyDays")->setCurrentIndex(0);
    w.nearbyBrowser.releaseReads();
    w.nearbyBrowser.holdReads = false;
    ReadExtraPages(w);

    QCOMPARE(LoadedDays(w.nearbyBrowser.navigations), extraPages);
    QCOMPARE(w.nearbyBrowser.navigations.last(), kBlank);
    // Nothing asks the user to verify for an extra page, and the chosen
    // date's health is its own.
    QVERIFY(w.verifier.opened.isEmpty());
    for (const QString &sent : w.notifier.sent)
        QVERIFY2(!sent.contains(QStringLiteral("验证")), qPrintable(sent));
    QCOMPARE(w.label("lblQueryStatus")->text(), healthBefore);
    if (cause == "verification") {
        QCOMPARE(int(w.history.failedQueries.size()), 1);
        QCOMPARE(w.history.failedQueries.front().outcome, QueryOutcome::Verification);
        QCOMPARE(w.history.failedQueries.front().route.date, QStringLiteral("2026-12-19"));
    }
}

void tst_NearbyDates::cheaperDateToldOnce()
{
    TestWindow w;
    w.notifier.sent.clear();
    StartWatch(w, 2);
    FirstQuery(w);
    ReadExtraPages(w);
    // 12月19日 is ¥50 below the chosen date: told once, locally and away from the desk.
    QCOMPARE(CheaperNotices(w.notifier),
             QStringList{QStringLiteral("北京 → 上海 12月19日 ¥450\n12月19日 比当天便宜 ¥50")});
    // The same prices at the next query tell nothing new.
    NextQuery(w);
    ReadExtraPages(w);
    QCOMPARE(CheaperNotices(w.notifier).size(), 1);
    // Another date becomes the cheapest.
    w.nearbyBrowser.pageAt = [](const QString &address) {
        Flight flight;
        flight.price = DateOf(address) == kChosen.addDays(2) ? 400 : PriceOn(DateOf(address));
        return domesticPage(address, {flight});
    };
    NextQuery(w);
    ReadExtraPages(w);
    QCOMPARE(CheaperNotices(w.notifier).size(), 2);
    QVERIFY(CheaperNotices(w.notifier).last().endsWith(QStringLiteral("12月22日 比当天便宜 ¥100")));
    // The window's own alerts stay about the chosen date.
    QVERIFY(!w.label("lblMessage")->text().contains(QStringLiteral("便宜")));
}

void tst_NearbyDates::choiceKeptInTheWatchSettings()
{
    TestWindow w;
    const QString folder =
        StateFolder(w.services.paths.programPath, w.services.paths.stateHome, w.services.paths.watchName);
    QVERIFY(WatchSettingsFile::inFolder(folder).save({2}).ok());
    w->startUp();
    QCOMPARE(w.list("cboNearbyDays")->currentText(), QStringLiteral("前后2天"));
    QCOMPARE(w.list("cboNearbyDays")->accessibleName(), QStringLiteral("前后天数"));
    QVERIFY(Find<QGroupBox>(*w, "FrameNearby")->isVisibleTo(&*w));
    w.list("cboNearbyDays")->setCurrentIndex(3);
    QCOMPARE(WatchSettingsFile::inFolder(folder).load().nearbyDays, 3);
    QCOMPARE(QSettings(WatchSettingsFile::inFolder(folder).path(), QSettings::IniFormat)
                 .value("nearby/days_either_side")
                 .toInt(),
             3);
    w.list("cboNearbyDays")->setCurrentIndex(0);
    QVERIFY(!Find<QGroupBox>(*w, "FrameNearby")->isVisibleTo(&*w));
    // The original window's size comes back with the chosen date alone.
    QCOMPARE(w->size(), QSize(737, 382));
    QCOMPARE(WatchSettingsFile::inFolder(folder).load().nearbyDays, 0);
}

void tst_NearbyDates::choiceThatCannotBeKeptIsTold()
{
    TestWindow w;
    const QString folder =
        StateFolder(w.services.paths.programPath, w.services.paths.stateHome, w.services.paths.watchName);
    // A folder where the file should be: no write succeeds, whoever runs the test.
    QVERIFY(QDir().mkpath(WatchSettingsFile::inFolder(folder).path()));
    w.list("cboNearbyDays")->setCurrentIndex(1);
    QCOMPARE(w.messages.shown.size(), 1);
    QVERIFY(w.messages.shown.first().startsWith(QStringLiteral("监视设置无法写入")));
    // The choice holds for this run all the same.
    QVERIFY(Find<QGroupBox>(*w, "FrameNearby")->isVisibleTo(&*w));
}

void tst_NearbyDates::rowOpensThatDatesHistory()
{
    TestWindow w;
    StartWatch(w, 1);
    FirstQuery(w);
    ReadExtraPages(w);
    auto *calendar = Find<QTreeWidget>(*w, "lstNearbyPrices");
    QCOMPARE(calendar->accessibleName(), QStringLiteral("附近日期价格"));
    QTreeWidgetItem *dayBefore = calendar->topLevelItem(0);
    QCOMPARE(dayBefore->data(0, Qt::AccessibleTextRole).toString(),
             QStringLiteral("12月19日 周六，¥450，12月12日 09:05，最低"));
    calendar->setCurrentItem(dayBefore);
    QTest::keyClick(calendar, Qt::Key_Return);
    auto *history = w->findChild<HistoryWindow *>();
    QVERIFY(history);
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(*history, "lblRoute")->text().contains(QStringLiteral("12月19日")), true,
                              10000);
}

QTEST_MAIN(tst_NearbyDates)
#include "tst_nearby_dates.moc"
