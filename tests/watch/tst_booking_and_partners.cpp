// The booking button and the nine partner buttons: which address each opens,
// byte for byte, and what route state each leaves behind; and that none of
// them, nor the swap, changes the route a running watch records.

#include "core/city_directory.h"
#include "support/pages.h"
#include "support/test_window.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

// Every window here uses the default fixture configuration of TestWindow.
const SiteConfig &config()
{
    // A function-local static is built once, on first use, and the reference stays valid for the
    // whole run, so every data function and test builds its expected addresses from the same
    // configuration the windows use.
    static const SiteConfig config = SiteConfig::fixture(8080);
    return config;
}

// Builds the expected address of a partner that goes through the redirect page: the redirect host
// with its fixed path, the alliance id and sid from the configuration, an empty ouid, the app
// code, and then the jump target appended raw, with no escaping. For example, Redirect("0101G00",
// hotelHost + "/") ends in "&app=0101G00&jumpUrl=" followed by the hotel host and a slash.
QString Redirect(const QString &app, const QString &jumpTarget)
{
    const SiteConfig &c = config();
    return c.ctripRedirectHost + "/union/CtripRedirect.aspx?TypeID=2&AllianceID=" + c.ctripAllianceId +
           "&sid=" + c.ctripSid + "&ouid=&app=" + app + "&jumpUrl=" + jumpTarget;
}

// The route keys of the booking query for the date the tests select.
QString Keys(const QString &fromName, const QString &fromCode, const QString &toName, const QString &toCode)
{
    // The date is fixed at 2019-05-01 to match the fillLists date of the booking tests, and
    // arrDate stays empty. Names and codes are appended as given, so callers pass names already
    // escaped, and empty arguments give "&depCityName=&depCity=" as in the "departure empty" row.
    return "&tripType=0&depCityName=" + fromName + "&depCity=" + fromCode +
           "&depDate=2019-05-01&arrCityName=" + toName + "&arrCity=" + toCode + "&arrDate=";
}

// These are the escaped forms that the expected addresses carry wherever the rows type 北京 and 上海.
// They are compared byte for byte with what the window opens.
const QString kBeijing = "%B1%B1%BE%A9";
const QString kShanghai = "%C9%CF%BA%A3";

} // namespace

// Each test slot has a matching _data slot whose rows QtTest feeds in one at a time. Each row
// starts from a fresh TestWindow, so no row sees another row's opener list or state.
class tst_BookingAndPartners : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the booking address stored before the click, the two box texts, the single
    // address expected to open, and the route state expected afterwards.
    void booking_data()
    {
        const SiteConfig &c = config();
        QTest::addColumn<QString>("prepared");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("stateFrom"); // varFromCity afterwards
        QTest::addColumn<QString>("stateTo");

        // A stored booking address longer than ten characters is opened as it stands. The boxes
        // are ignored, and the route keeps its old values.
        const QString prepared = c.internationalClickLink + "&tripType=0&depCityName=prepared";
        QTest::newRow("prepared address, edited boxes ignored")
            << prepared << QStringLiteral("广州") << QStringLiteral("东京") << prepared << "old-from"
            << "old-to";
        QTest::newRow("ten characters count as none")
            << "http://a.b" << QStringLiteral("北京") << QStringLiteral("上海")
            << c.domesticClickLink + Keys(kBeijing, "BJS", kShanghai, "SHA") << QStringLiteral("北京")
            << QStringLiteral("上海");
        // With both boxes empty, the general link opens and the stored route is cleared to empty
        // names.
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "" << c.generalClickLink << ""
                                    << "";
        // Boxes holding only spaces and 市 count as empty after trimming, so they end the same way
        // as the empty row.
        QTest::newRow("spaces and 市 only")
            << "" << QStringLiteral(" 市 ") << QStringLiteral("市市") << c.generalClickLink << ""
            << "";
        // Spaces and a trailing 市 are trimmed before the lookup. The stored route keeps the
        // trimmed names, and the codes follow the box order.
        QTest::newRow("spaces and 市 around names") << "" << QStringLiteral("上海市 ") << QStringLiteral(" 北京")
                                                    << c.domesticClickLink + Keys(kShanghai, "SHA", kBeijing, "BJS")
                                                    << QStringLiteral("上海") << QStringLiteral("北京");
        // 芒市 keeps its trailing 市 both in the address and in the stored route, with the code LUM.
        QTest::newRow("芒市 keeps its name") << "" << QStringLiteral("芒市") << QStringLiteral("北京")
                                             << c.domesticClickLink + Keys("%C3%A2%CA%D0", "LUM", kBeijing, "BJS")
                                             << QStringLiteral("芒市") << QStringLiteral("北京");
        // One international city is enough for the international link.
        QTest::newRow("one international city")
            << "" << QStringLiteral("北京") << QStringLiteral("东京")
            << c.internationalClickLink + Keys(kBeijing, "BJS", "%B6%AB%BE%A9", "TYO") << QStringLiteral("北京")
            << QStringLiteral("东京");
        // An empty departure still gives the domestic link, with both the departure name and the
        // departure code left empty.
        QTest::newRow("departure empty") << ""
                                         << "" << QStringLiteral("上海")
                                         << c.domesticClickLink + Keys("", "", kShanghai, "SHA") << ""
                                         << QStringLiteral("上海");
        // A name that matches no city is still escaped into the address but gets no code. Since it
        // is not international, the domestic link is chosen.
        QTest::newRow("fragment of a domestic name") << "" << QStringLiteral("哈尔") << QStringLiteral("上海")
                                                     << c.domesticClickLink + Keys("%B9%FE%B6%FB", "", kShanghai, "SHA")
                                                     << QStringLiteral("哈尔") << QStringLiteral("上海");
    }
    // The test restores a state holding the prepared address and sentinel route values. That way
    // the comparisons afterwards show whether the click overwrote either of them.
    void booking()
    {
        QFETCH(QString, prepared);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);
        QFETCH(QString, stateFrom);
        QFETCH(QString, stateTo);

        TestWindow w;
        w.fillLists(QDate(2019, 5, 1));
        // The state is read after fillLists and only the address and route are edited, so every
        // other field stays as the window produced it before restoreState.
        WatchState earlier = w.state();
        earlier.watched.bookingAddress = prepared;
        earlier.route.from = "old-from";
        earlier.route.to = "old-to";
        w.restoreState(earlier);
        w.edit("txtFromCity")->setText(from);
        w.edit("txtToCity")->setText(to);

        // One click must open exactly one address, with no message box shown for any row.
        w.button("cmdBuy")->click();

        QCOMPARE(w.opener.opened, QStringList{expected});
        QCOMPARE(w.state().watched.bookingAddress, prepared); // an address built here is not kept
        QCOMPARE(w.state().route.from, stateFrom);
        QCOMPARE(w.state().route.to, stateTo);
        QVERIFY(w.messages.shown.isEmpty());
    }

    // After cmdMonitor starts a watch, booking opens the address prepared at the start. It uses
    // the started route and 2026-12-20, not the edited boxes or 2027-01-03.
    void bookingAfterStartOpensPreparedAddress()
    {
        TestWindow w;
        w.fillLists(QDate(2026, 12, 20));
        w.edit("txtFromCity")->setText(QStringLiteral("北京"));
        w.edit("txtToCity")->setText(QStringLiteral("上海"));
        w.click("cmdMonitor");
        QVERIFY(w.messages.shown.isEmpty());

        w.edit("txtFromCity")->setText(QStringLiteral("广州"));
        w.edit("txtToCity")->setText(QStringLiteral("东京"));
        w->selectDate(QDate(2027, 1, 3));
        // The opener list is emptied here so that the comparison holds only what cmdBuy opens.
        w.opener.opened.clear();
        w.button("cmdBuy")->click();

        // The expected address is written out in full instead of using Keys, because Keys fixes
        // the date at 2019-05-01.
        const QString expected = config().domesticClickLink + "&tripType=0&depCityName=" + kBeijing +
                                 "&depCity=BJS&depDate=2026-12-20&arrCityName=" + kShanghai + "&arrCity=SHA&arrDate=";
        QCOMPARE(w.opener.opened, QStringList{expected});
    }

    // Rows name the button by its object name. anyFrom and anyTo mark buttons whose address does
    // not depend on the boxes.
    void partnerButtons_data()
    {
        const SiteConfig &c = config();
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");

        const QString anyFrom = QStringLiteral("上海"), anyTo = QStringLiteral("北京");
        // These five buttons open a fixed configured link whatever the boxes hold.
        QTest::newRow("cmdJD") << "cmdJD" << anyFrom << anyTo << c.aliHotelClickLink;
        QTest::newRow("cmdKZ") << "cmdKZ" << anyFrom << anyTo << c.innClickLink;
        QTest::newRow("cmdMP") << "cmdMP" << anyFrom << anyTo << c.ticketClickLink;
        QTest::newRow("cmdTG") << "cmdTG" << anyFrom << anyTo << c.groupBuyClickLink;
        QTest::newRow("cmdXL") << "cmdXL" << anyFrom << anyTo << c.holidayClickLink;
        // cmdHC goes through the redirect with its own app code and jumps to the hotel host's
        // root.
        QTest::newRow("cmdHC") << "cmdHC" << anyFrom << anyTo << Redirect("0101G00", c.ctripHotelHost + "/");

        // A one-character departure gives the bare flight link. A full route instead appends a
        // query with escaped names and codes, and unlike booking it has no arrDate.
        QTest::newRow("cmdAli, one character") << "cmdAli" << QStringLiteral("北") << anyTo << c.aliFlightClickLink;
        QTest::newRow("cmdAli, route") << "cmdAli" << QStringLiteral("北京") << QStringLiteral("上海")
                                       << c.aliFlightClickLink + "?depCityName=" + kBeijing +
                                              "&depCity=BJS&depDate=2019-05-01&arrCityName=" + kShanghai +
                                              "&arrCity=SHA";

        // cmdXieChen builds a flight path from the city codes and the selected date. When either
        // city is in no list, including a Latin name, it falls back to the general search page,
        // and empty boxes still give the domestic path with "--".
        const QString flight = c.ctripFlightHost;
        const QString general = c.ctripEFlightHost + "/flight/eflightonline/SearchFlights.aspx";
        QTest::newRow("cmdXieChen, domestic")
            << "cmdXieChen" << QStringLiteral("上海市 ") << QStringLiteral(" 北京")
            << Redirect("0101B00", flight + "/domestic/booking/SHA-BJS-day-1.html?DDate1=2019-05-01");
        // The international form puts lower-case names before the codes, with the date after '?'.
        QTest::newRow("cmdXieChen, international")
            << "cmdXieChen" << QStringLiteral("上海") << QStringLiteral("东京")
            << Redirect("0101B00", flight + "/international/shanghai-dongjing-SHA-TYO?2019-05-01");
        QTest::newRow("cmdXieChen, departure in no list")
            << "cmdXieChen" << QStringLiteral("重庆") << QStringLiteral("北京") << Redirect("0101B00", general);
        QTest::newRow("cmdXieChen, Latin departure")
            << "cmdXieChen"
            << "Tokyo" << QStringLiteral("北京") << Redirect("0101B00", general);
        QTest::newRow("cmdXieChen, arrival in no list")
            << "cmdXieChen" << QStringLiteral("北京") << QStringLiteral("福州") << Redirect("0101B00", general);
        QTest::newRow("cmdXieChen, both empty")
            << "cmdXieChen"
            << ""
            << "" << Redirect("0101B00", flight + "/domestic/booking/--day-1.html?DDate1=2019-05-01");

        // cmdGL reads only the arrival and escapes each character in %u form. The 市 of 北京市 is
        // dropped while that of 芒市 is kept, since both expected queries carry two escapes. An
        // empty arrival leaves the query empty.
        const QString guide = c.ctripGuideHost + "/SearchSite/?query=";
        QTest::newRow("cmdGL, 北京市") << "cmdGL" << anyFrom << QStringLiteral("北京市")
                                       << Redirect("0101I00", guide + "%u5317%u4EAC");
        QTest::newRow("cmdGL, 芒市") << "cmdGL" << anyFrom << QStringLiteral("芒市")
                                     << Redirect("0101I00", guide + "%u8292%u5E02");
        QTest::newRow("cmdGL, empty arrival") << "cmdGL" << anyFrom << "" << Redirect("0101I00", guide);
    }
    // findChild looks the button up by the row's name. QVERIFY turns a missing button into a
    // failure instead of a null dereference.
    void partnerButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);

        TestWindow w;
        w.fillLists(QDate(2019, 5, 1));
        w.edit("txtFromCity")->setText(from);
        w.edit("txtToCity")->setText(to);
        auto *pushButton = w->findChild<QPushButton *>(button);
        QVERIFY(pushButton);

        pushButton->click();

        QCOMPARE(w.opener.opened, QStringList{expected});
        QVERIFY(w.messages.shown.isEmpty());
    }

    // Each row gives which part of the stored route a button overwrites: cmdXieChen all three
    // parts, with trimmed names and the selected date; cmdGL the arrival only; cmdJD nothing.
    void routeStateLeftByButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("stateFrom");
        QTest::addColumn<QString>("stateTo");
        QTest::addColumn<QString>("stateDate");
        QTest::newRow("cmdXieChen reads the whole route")
            << "cmdXieChen" << QStringLiteral("上海") << QStringLiteral("东京") << "2019-05-01";
        QTest::newRow("cmdGL reads the arrival only") << "cmdGL"
                                                      << "old-from" << QStringLiteral("东京") << "old-date";
        QTest::newRow("cmdJD reads nothing") << "cmdJD"
                                             << "old-from"
                                             << "old-to"
                                             << "old-date";
    }
    void routeStateLeftByButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, stateFrom);
        QFETCH(QString, stateTo);
        QFETCH(QString, stateDate);

        TestWindow w;
        w.fillLists(QDate(2019, 5, 1));
        WatchState earlier = w.state();
        // The old values are no city or date, so any overwrite shows up in the comparison.
        earlier.route = {"old-from", "old-to", "old-date"};
        w.restoreState(earlier);
        w.edit("txtFromCity")->setText(QStringLiteral("上海市"));
        // Padded names with 市 show that the stored values are the trimmed ones.
        w.edit("txtToCity")->setText(QStringLiteral(" 东京市"));

        w->findChild<QPushButton *>(button)->click();

        QCOMPARE(w.state().route.from, stateFrom);
        QCOMPARE(w.state().route.to, stateTo);
        QCOMPARE(w.state().route.date, stateDate);
    }

    // cmdAli after a start sends the route and date the watch started with, not the edited boxes.
    void aliFlightsAfterStartSendsStartedRoute()
    {
        TestWindow w;
        w.fillLists(QDate(2026, 12, 20));
        w.edit("txtFromCity")->setText(QStringLiteral("上海"));
        w.edit("txtToCity")->setText(QStringLiteral("北京"));
        w.click("cmdMonitor");
        QVERIFY(w.messages.shown.isEmpty());

        w.edit("txtFromCity")->setText(QStringLiteral("广州"));
        w.edit("txtToCity")->setText(QStringLiteral("深圳"));
        w->selectDate(QDate(2027, 1, 3));
        // Emptied so that only cmdAli's opening is compared.
        w.opener.opened.clear();
        w.button("cmdAli")->click();

        QCOMPARE(w.opener.opened,
                 QStringList{config().aliFlightClickLink + "?depCityName=" + kShanghai +
                             "&depCity=SHA&depDate=2026-12-20&arrCityName=" + kBeijing + "&arrCity=BJS"});
    }

    // The commands that read the boxes during a watch store the route they
    // read, as they always have, but the watch goes on loading, recording
    // and alerting under the route it was started with.
    void commandsDuringAWatchLeaveItsRoute_data()
    {
        // The listed buttons are clicked in order after any typing.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("from"); // typed into the boxes before the clicks; empty: left as started
        QTest::addColumn<QString>("to");
        QTest::newRow("swap once") << QStringList{"cmdChange"} << ""
                                   << "";
        QTest::newRow("swap twice") << QStringList{"cmdChange", "cmdChange"} << ""
                                    << "";
        QTest::newRow("Ctrip flights for another route")
            << QStringList{"cmdXieChen"} << QStringLiteral("广州") << QStringLiteral("深圳");
        QTest::newRow("travel guide for another arrival") << QStringList{"cmdGL"} << "" << QStringLiteral("深圳");
        QTest::newRow("booking with other boxes")
            << QStringList{"cmdBuy"} << QStringLiteral("广州") << QStringLiteral("深圳");
    }
    void commandsDuringAWatchLeaveItsRoute()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, from);
        QFETCH(QString, to);
        // This is the route every reading, failed query, alert and watch accessor is expected to
        // keep.
        const Route watched{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};

        TestWindow w;
        w.fillLists(QDate(2026, 12, 20));
        w.edit("txtFromCity")->setText(watched.from);
        w.edit("txtToCity")->setText(watched.to);
        // A watch price of 500 makes the 450 reading below it, so an alert is sent.
        w.edit("txtAlarmPrice")->setText("500");
        w.click("cmdMonitor");
        // The search address is taken right after the start, and the page fixtures below are built
        // on it so that the reads match the watch's query.
        const QString search = w.state().watched.searchAddress;
        if (!from.isEmpty())
            w.edit("txtFromCity")->setText(from);
        if (!to.isEmpty())
            w.edit("txtToCity")->setText(to);
        // The clicks come after the boxes change, so the commands that read the boxes see the
        // other route.
        for (const QString &button : clicks)
            w.click(qPrintable(button));

        // A query that reads a price below the watch price, then one that reads nothing.
        w.browser.page = domesticPage(search, {Flight{.price = 450}});
        // The poll reads 450 and records one reading. The empty page then makes the next
        // interval's read a failed query.
        w.pollTick();
        w.browser.page = EmptyPage(search);
        for (int minute = 0; minute < 5; ++minute)
            w.minuteTick();
        w.finalReadTick();

        // Exactly two loads of the search address, the start's and the next interval's, show that
        // no click changed the address the watch queries.
        QCOMPARE(w.browser.navigations.filter(QStringLiteral("trip_flight_search")), (QStringList{search, search}));
        QCOMPARE(w.history.readings.size(), std::size_t(1));
        QCOMPARE(w.history.readings.front().route, watched);
        QCOMPARE(w.history.failedQueries.size(), std::size_t(1));
        QCOMPARE(w.history.failedQueries.front().route, watched);
        QVERIFY(!w.notifier.sent.isEmpty());
        // The alert starts with the watched route, its date and the price read, whatever the boxes
        // now hold.
        QVERIFY(w.notifier.sent.first().startsWith(QStringLiteral("北京 → 上海 12月20日 ¥450\n")));
        QCOMPARE(w.watch().watchedRoute(), watched);
        QCOMPARE(w.watch().testAlert().route, watched);
        // The test alert carries the same booking address the state holds.
        QCOMPARE(w.watch().testAlert().bookingAddress, w.state().watched.bookingAddress);
    }

    // After the swap, cmdAli sends the stored names in their pre-swap order, even though the boxes
    // now show 北京 first.
    void aliFlightsAfterSwapSendsNamesBeforeSwap()
    {
        TestWindow w;
        w.fillLists(QDate(2026, 12, 20));
        w.edit("txtFromCity")->setText(QStringLiteral("上海"));
        w.edit("txtToCity")->setText(QStringLiteral("北京"));
        w.button("cmdChange")->click();
        QCOMPARE(w.edit("txtFromCity")->text(), QStringLiteral("北京"));

        w.button("cmdAli")->click();

        // The swap stored the names in their old order and no date.
        QCOMPARE(w.opener.opened, QStringList{config().aliFlightClickLink + "?depCityName=" + kShanghai +
                                              "&depCity=SHA&depDate=&arrCityName=" + kBeijing + "&arrCity=BJS"});
    }
};

// QTEST_MAIN supplies main() with an application object. The moc include that follows gives the
// Q_OBJECT class in this .cpp its meta-object code.
QTEST_MAIN(tst_BookingAndPartners)
#include "tst_booking_and_partners.moc"
