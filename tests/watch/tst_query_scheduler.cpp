// The query cycle, driven tick by tick on a simulated clock: the handlers are
// called at the moments their timers would fire, and the browser double
// answers with the page as it would stand at that moment.

#include "core/city_directory.h"
#include "core/result_parser.h"
#include "support/pages.h"
#include "support/test_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest>
#include <map>

using namespace quarn;
using namespace quarn::test;

namespace {

// A browser whose search page shows its flights a given time after the load.
class SimBrowser : public FakeBrowser {
public:
    void navigate(const QString &address) override
    {
        FakeBrowser::navigate(address);
        loadedAt = now;
        loaded = address;
        navigationTimes.push_back(now);
        // Where loads wait their turn, the page begins turnAfter seconds later.
        turnAt = -1;
        if (turnAfter >= 0 && address != "about:blank") {
            tellTurn(LoadTurn::State::Waiting);
            turnAt = now + turnAfter;
        }
    }
    // The load's turn has come: the page begins now.
    void beginLoad()
    {
        turnAt = -1;
        loadedAt = now;
        loadStartTimes.push_back(now);
        tellTurn(LoadTurn::State::Started);
    }
    void readSnapshot(std::function<void(PageSnapshot)> done) override
    {
        ++reads;
        readTimes.push_back(now);
        if (holdReads) {
            pending.push_back(std::move(done));
            return;
        }
        done(pageNow());
    }
    PageSnapshot pageNow() const
    {
        if (loaded.isEmpty() || loaded == "about:blank") {
            PageSnapshot page;
            page.url = loaded;
            return page;
        }
        if (flightsAfter >= 0 && now - loadedAt >= flightsAfter)
            return domesticPage(loaded, {Flight{.price = price}});
        return EmptyPage(loaded);
    }

    int now = 0; // seconds
    int loadedAt = 0;
    int flightsAfter = -1; // seconds after a load; -1: never
    int price = 520;
    QString loaded;
    std::vector<int> readTimes;
    std::vector<int> navigationTimes;
    int turnAfter = -1; // seconds a load waits for its turn; -1: it begins at once
    int turnAt = -1;    // when the waiting load begins
    std::vector<int> loadStartTimes;
};

struct SimWindow : BasicTestWindow<SimBrowser> {
    SimWindow()
    {
        fillLists(QDate(2026, 12, 20), QStringLiteral("5分钟"));
        edit("txtFromCity")->setText(QStringLiteral("北京"));
        edit("txtToCity")->setText(QStringLiteral("上海"));
        for (QTimer *t : timers()) {
            due[t] = t->isActive() ? t->interval() / 1000 : -1;
            // A timer started again while it runs starts over from now.
            restarts.push_back(t->bindableActive().addNotifier(
                [this, t] { due[t] = t->isActive() ? browser.now + t->interval() / 1000 : -1; }));
        }
    }

    std::vector<QTimer *> timers() { return {timer("Timer4"), timer("Timer2"), timer("Timer1")}; }

    // Runs an action at the current moment and notes which timers it switched.
    void act(const std::function<void()> &action)
    {
        std::map<QTimer *, bool> before;
        for (QTimer *t : timers())
            before[t] = t->isActive();
        action();
        for (QTimer *t : timers()) {
            if (!t->isActive())
                due[t] = -1;
            else if (!before[t])
                due[t] = browser.now + t->interval() / 1000;
        }
    }

    // Advances the simulated clock second by second, firing due timers.
    void runFor(int seconds)
    {
        const int end = browser.now + seconds;
        while (browser.now < end) {
            ++browser.now;
            if (browser.turnAt == browser.now)
                act([&] { browser.beginLoad(); });
            for (QTimer *t : timers()) {
                if (due[t] != browser.now)
                    continue;
                due[t] = browser.now + t->interval() / 1000;
                act([&] {
                    if (t == timer("Timer4"))
                        pollTick();
                    else if (t == timer("Timer2"))
                        finalReadTick();
                    else
                        minuteTick();
                });
            }
        }
    }

    std::map<QTimer *, int> due;
    std::vector<QPropertyNotifier> restarts;
};

std::vector<int> After(const std::vector<int> &times, int from)
{
    std::vector<int> out;
    for (int t : times)
        if (t >= from)
            out.push_back(t - from);
    return out;
}

} // namespace

class tst_QueryScheduler : public QObject {
    Q_OBJECT

private slots:
    void intervalsAtCreation();
    void flightFoundAtSecondPoll();
    void pageThatNeverShowsFlights();
    void stopDuringPolling();
    void startShortlyBeforePendingFinalRead();
    void neverSetIntervalReloadsEveryMinute();
    void intervalPickedDuringWatchWaitsForNextStart();
    void readerFollowsRouteChangedAfterStart();
    void readInFlightDoesNotUndoStop();
    void readInFlightDoesNotUndoNewStart();
    void readInFlightDoesNotUndoReload();
    void readsFillTheFlightList();
    void queryCountsFromItsTurn();
};

void tst_QueryScheduler::intervalsAtCreation()
{
    SimWindow s;
    QCOMPARE(s.timer("Timer1")->interval(), 60000);
    QCOMPARE(s.timer("Timer2")->interval(), 35000);
    QCOMPARE(s.timer("Timer3")->interval(), 30000);
    QCOMPARE(s.timer("Timer4")->interval(), 10000);
    QVERIFY(s.timer("Timer4")->isActive());
    QVERIFY(!s.timer("Timer1")->isActive() && !s.timer("Timer2")->isActive() && !s.timer("Timer3")->isActive());
}

void tst_QueryScheduler::flightFoundAtSecondPoll()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 15;
    s.browser.readTimes.clear();
    s.browser.navigationTimes.clear();
    const int start = s.browser.now;
    s.act([&] { s.click("cmdMonitor"); });

    s.runFor(55 + 5 * 60 * 2 + 40);

    const QString search = s.state().watched.searchAddress;
    // Polls at 10 s (nothing) and 20 s (flights), final read at 55 s, then a
    // read 35 s after every reload, one reload every 5 minutes.
    QCOMPARE(After(s.browser.readTimes, start), (std::vector<int>{10, 20, 55, 355 + 35, 655 + 35}));
    QCOMPARE(After(s.browser.navigationTimes, start), (std::vector<int>{0, 55, 355, 390, 655, 690}));
    const QStringList expected{search, "about:blank", search, "about:blank", search, "about:blank"};
    QCOMPARE(s.browser.navigations.mid(s.browser.navigations.size() - 6), expected);
    QVERIFY(!s.timer("Timer4")->isActive());
    QVERIFY(s.timer("Timer1")->isActive());
    QCOMPARE(s.label("lblPrice")->text(), QStringLiteral("520"));
    QCOMPARE(s.flightList()->count(), 4 + 5);
}

void tst_QueryScheduler::pageThatNeverShowsFlights()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.flightList()->addItem(QStringLiteral("earlier flight"));
    const int start = s.browser.now;
    s.act([&] { s.click("cmdMonitor"); });
    s.runFor(96);
    QCOMPARE(After(s.browser.readTimes, start), (std::vector<int>{10, 20, 30, 40, 50, 60, 95}));
    QCOMPARE(s.cycle().pollCount, qint16(6));
    QCOMPARE(s.browser.navigations.last(), QStringLiteral("about:blank"));
    // Every read without flights leaves a " " line behind the earlier results.
    QCOMPARE(s.flightList()->count(), 1 + 7);
    QCOMPARE(s.flightList()->item(0)->text(), QStringLiteral("earlier flight"));
    QCOMPARE(s.flightList()->item(7)->text(), QStringLiteral(" "));
    QVERIFY(s.timer("Timer1")->isActive());
}

void tst_QueryScheduler::stopDuringPolling()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.act([&] { s.click("cmdMonitor"); });
    s.runFor(25);
    WatchPrices prices = s.state().prices;
    prices.current = "999";
    s.setPrices(prices);
    const int readsBefore = s.browser.reads;
    const int linesBefore = s.flightList()->count();
    s.act([&] { s.click("cmdStop"); });
    s.runFor(600);
    QCOMPARE(s.browser.reads, readsBefore);
    QCOMPARE(s.browser.navigations.last(), QStringLiteral("about:blank"));
    QCOMPARE(s.label("lblMessage")->text(), QStringLiteral("自动查询已经停止！"));
    for (QTimer *t : {s.timer("Timer1"), s.timer("Timer2"), s.timer("Timer3"), s.timer("Timer4")})
        QVERIFY(!t->isActive());
    QCOMPARE(s.flightList()->count(), linesBefore);
    QCOMPARE(s.label("lblPrice")->text(), QStringLiteral("999"));
    QCOMPARE(s.cycle().pollCount, qint16(2)); // stop resets no counter
}

void tst_QueryScheduler::startShortlyBeforePendingFinalRead()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 5;
    s.act([&] { s.click("cmdMonitor"); });
    s.runFor(25); // flight found at 10 s: final read due at 45 s
    QVERIFY(s.timer("Timer2")->isActive());
    const int restart = s.browser.now;
    s.browser.flightsAfter = 100;          // the new page arrives late
    s.act([&] { s.click("cmdMonitor"); }); // 20 s before the final read
    const int navigationsBefore = s.browser.navigations.size();
    s.runFor(60);
    // The pending final read still comes at its time, reads the new (empty)
    // page and blanks it; the remaining polls read the blank page.
    QCOMPARE(After(s.browser.readTimes, restart), (std::vector<int>{10, 20, 20, 30, 40, 50, 60}));
    QCOMPARE(s.browser.navigations.at(navigationsBefore), QStringLiteral("about:blank"));
    QCOMPARE(s.browser.navigationTimes.at(navigationsBefore) - restart, 20);
}

void tst_QueryScheduler::neverSetIntervalReloadsEveryMinute()
{
    SimWindow s; // launch: Timer4 polls the empty browser
    s.runFor(60 + 35);
    QVERIFY(!s.timer("Timer4")->isActive());
    QVERIFY(s.timer("Timer1")->isActive());
    QCOMPARE(s.cycle().interval, 0);
    s.browser.navigations.clear();
    s.browser.silent = false;
    const int silentCalls = s.browser.silentCalls;
    s.runFor(216);
    // Every minute the (still empty) search address is loaded and read 35 s
    // later; each reload sets the browser silent first.
    QCOMPARE(s.browser.navigations, (QStringList{"", "about:blank", "", "about:blank", "", "about:blank"}));
    QCOMPARE(s.browser.silentCalls - silentCalls, 3);
    QVERIFY(s.browser.silent);
    QVERIFY(s.flightList()->count() > 0);
    QVERIFY(s.label("lblPrice")->text().isEmpty());
}

void tst_QueryScheduler::intervalPickedDuringWatchWaitsForNextStart()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 0;
    s.act([&] { s.click("cmdMonitor"); });
    s.list("cboInterval")->setCurrentText(QStringLiteral("10分钟"));
    const int start = s.browser.now;
    s.runFor(10 + 35 + 5 * 60 + 1);
    QCOMPARE(s.cycle().interval, 5);
    QCOMPARE(After(s.browser.navigationTimes, start).back(), 10 + 35 + 5 * 60);
    s.act([&] { s.click("cmdMonitor"); });
    QCOMPARE(s.cycle().interval, 10);
}

void tst_QueryScheduler::readerFollowsRouteChangedAfterStart()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 0; // a domestic-layout page
    s.act([&] { s.click("cmdMonitor"); });
    const QString searchUrl = s.state().watched.searchAddress;
    // A refused start leaves the new names in the state: 北京 → 东京 is
    // international, so the domestic page yields nothing.
    s.edit("txtToCity")->setText(QStringLiteral("东京"));
    s.list("cboYear")->setCurrentText("2016");
    s.act([&] { s.click("cmdMonitor"); });
    QCOMPARE(s.messages.shown.size(), 1);
    QCOMPARE(s.state().route.to, QStringLiteral("东京"));
    s.runFor(60);
    QCOMPARE(s.state().watched.searchAddress, searchUrl);
    QVERIFY(s.label("lblPrice")->text().isEmpty());
    QCOMPARE(s.cycle().pollCount, qint16(6));
}

void tst_QueryScheduler::readInFlightDoesNotUndoStop()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 0;
    s.act([&] { s.click("cmdMonitor"); });
    s.browser.holdReads = true;
    s.runFor(10); // a poll is in flight
    QCOMPARE(s.browser.pending.size(), size_t(1));
    s.act([&] { s.click("cmdStop"); });
    s.browser.holdReads = false;
    s.act([&] { s.browser.releaseReads(); });
    for (QTimer *t : {s.timer("Timer1"), s.timer("Timer2"), s.timer("Timer3"), s.timer("Timer4")})
        QVERIFY(!t->isActive());
    QVERIFY(s.label("lblPrice")->text().isEmpty());
    QCOMPARE(s.label("lblMessage")->text(), QStringLiteral("自动查询已经停止！"));
}

void tst_QueryScheduler::readInFlightDoesNotUndoNewStart()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 0;
    s.act([&] { s.click("cmdMonitor"); });
    s.runFor(10);
    QVERIFY(s.timer("Timer2")->isActive());
    s.browser.holdReads = true;
    s.runFor(35); // the final read is in flight
    s.act([&] { s.click("cmdMonitor"); });
    const int navigations = s.browser.navigations.size();
    s.browser.holdReads = false;
    s.act([&] { s.browser.releaseReads(); });
    // The old read neither blanks the new page nor ends the new polling.
    QCOMPARE(s.browser.navigations.size(), navigations);
    QVERIFY(s.timer("Timer4")->isActive());
}

void tst_QueryScheduler::readInFlightDoesNotUndoReload()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 0;
    s.act([&] { s.click("cmdMonitor"); });
    s.runFor(45); // flights at the first poll, the final read at 45 s
    QVERIFY(s.timer("Timer1")->isActive());
    s.runFor(300 + 35 - 1);
    s.browser.holdReads = true;
    s.runFor(1); // the final read of the first reload is in flight
    QVERIFY(!s.browser.pending.empty());
    s.runFor(265); // the next reload comes while it still is
    QCOMPARE(s.browser.navigations.last(), s.state().watched.searchAddress);
    s.browser.holdReads = false;
    s.act([&] { s.browser.releaseReads(); });
    // The older read neither blanks the reloaded page nor stops its final read.
    QCOMPARE(s.browser.navigations.last(), s.state().watched.searchAddress);
    QVERIFY(s.timer("Timer2")->isActive());
}

void tst_QueryScheduler::readsFillTheFlightList()
{
    const QString sitePage = QStringLiteral("http://sjipiao.alitrip.com/homeow/trip_flight_search.htm?tripType=0");
    const auto lines = [](const QString &flight, const QString &airports, const QString &times, const QString &price) {
        return QStringList{"航班信息： " + flight, "起抵： " + airports, "起抵时间： " + times, "最低价格： " + price,
                           kSeparator};
    };
    TestWindow w;
    w.fillLists();
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.click("cmdMonitor");
    w.edit("txtAlarmPrice")->setText(QString());
    w.flightList()->addItems({"earlier result", "==============", " "});

    // A page from elsewhere only leaves a trace.
    w.browser.page = domesticPage("http://www.example.com/", {Flight{"MU5101", "A", "07:00", 520}});
    w.pollTick();
    QCOMPARE(w.flightList()->count(), 4);
    QCOMPARE(w.flightList()->item(3)->text(), " ");
    QVERIFY(!w.cycle().flightFound);
    QCOMPARE(w.label("lblPrice")->text(), QString());

    w.clock.pinned = QDateTime(QDate(2026, 12, 6), QTime(9, 5));
    w.browser.page = domesticPage(sitePage, {Flight{"MU5101", "A", "07:00", 520}, Flight{"CA1501", "B", "08:00", 480}});
    w.pollTick();
    const QStringList shown = w.flightLines();
    QCOMPARE(shown, ResultHeaderLines(*w.clock.pinned, "5分钟") + lines("MU5101", "A", "07:00", "¥520 3.5折") +
                        lines("CA1501", "B", "08:00", "¥480 3.5折"));
    QCOMPARE(shown.size(), 14);
    QCOMPARE(shown[1], "本次查询时间：12月6日9时5分");
    QVERIFY(w.cycle().flightFound);
    QCOMPARE(w.label("lblPrice")->text(), "520");

    // The reader follows the route kind: an international route reads the other layout.
    w.edit("txtToCity")->setText(QStringLiteral("东京"));
    w.click("cmdMonitor");
    PageSnapshot international = EmptyPage(sitePage);
    international.elements.push_back(Td("col-flightinfo", "CA111"));
    international.elements.push_back(Td("col-airport", "A"));
    international.elements.push_back(Td("col-time", "08:00"));
    international.elements.push_back(Td("col-price", "含税费 ¥2,805"));
    w.browser.page = international;
    w.pollTick();
    QCOMPARE(w.flightList()->count(), 9);
    QCOMPARE(w.label("lblPrice")->text(), "2805");

    // A read without flights keeps the list and the price.
    w.browser.page = EmptyPage(sitePage);
    w.pollTick();
    QCOMPARE(w.flightList()->count(), 10);
    QCOMPARE(w.flightList()->item(9)->text(), " ");
    QVERIFY(!w.cycle().flightFound);
    QCOMPARE(w.label("lblPrice")->text(), "2805");
}

// Where loads wait their turn (the page service shared by the user's
// watches), a query's polls and final read count from when its page began:
// ticks while it waits neither read nor count, and the watch loses nothing.
void tst_QueryScheduler::queryCountsFromItsTurn()
{
    SimWindow s;
    s.act([&] { s.click("cmdStop"); });
    s.browser.flightsAfter = 15;
    s.browser.turnAfter = 25;
    s.browser.readTimes.clear();
    s.browser.navigationTimes.clear();
    const int start = s.browser.now;
    s.act([&] { s.click("cmdMonitor"); });

    s.runFor(745);

    // The page begins 25 s after the start: polls 10 and 20 s after that
    // (nothing, then flights), the final read 35 s later; each reload's
    // page begins 25 s after it and is read 35 s after it began, while the
    // minute counter keeps its rhythm.
    QCOMPARE(After(s.browser.loadStartTimes, start), (std::vector<int>{25, 405, 705}));
    QCOMPARE(After(s.browser.readTimes, start), (std::vector<int>{35, 45, 80, 440, 740}));
    QCOMPARE(After(s.browser.navigationTimes, start), (std::vector<int>{0, 80, 380, 440, 680, 740}));
    QCOMPARE(s.cycle().pollCount, qint16(2));
    QCOMPARE(s.label("lblPrice")->text(), QStringLiteral("520"));
    // Each read that found the flights let the browser keep what it read.
    QCOMPARE(s.browser.keptReads, 4);

    // A load dropped while it waits (a stop) lets the ticks run again.
    s.act([&] { s.click("cmdMonitor"); });
    s.act([&] { s.browser.tellTurn(LoadTurn::State::Dropped); });
    const std::size_t reads = s.browser.readTimes.size();
    s.runFor(10);
    QCOMPARE(s.browser.readTimes.size(), reads + 1);
}

QTEST_MAIN(tst_QueryScheduler)
#include "tst_query_scheduler.moc"
