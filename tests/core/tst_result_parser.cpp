// Reading flights out of result page snapshots in both layouts.

#include "core/result_parser.h"
#include "demo_site/fixture_site.h"

#include <QtTest>

using namespace quarn;

namespace {

// Its host contains "alitrip" after the first character, so pages built on it count as coming from
// the site.
const QString kSitePage = QStringLiteral("http://sjipiao.alitrip.com/homeow/trip_flight_search.htm?tripType=0");

// One td per entry: "class|text" gives <td class="class">text</td>, an entry
// starting with "<" is the whole markup followed by "|text". Other elements
// are interleaved so that only the cells count.
PageSnapshot Page(const QString &url, const QStringList &cells)
{
    PageSnapshot page;
    page.url = url;
    page.hasDocument = true;
    // Leading non-cell elements check that the parser reads only TD elements.
    page.elements.push_back({QStringLiteral("HTML"), {}, {}});
    page.elements.push_back({QStringLiteral("TABLE"), {}, {}});
    for (const QString &cell : cells) {
        // The cell's text is everything after the first bar, and the head is everything before it.
        const qsizetype bar = cell.indexOf(QLatin1Char('|'));
        const QString head = cell.left(bar);
        const QString text = cell.mid(bar + 1);
        const QString markup = head.startsWith(QLatin1Char('<'))
                                   ? head
                                   : QStringLiteral("<td class=\"%1\">%2</td>").arg(head, text.toHtmlEscaped());
        page.elements.push_back({QStringLiteral("TD"), markup, text});
        // A DIV after each cell keeps the cells from being adjacent in the element list.
        page.elements.push_back({QStringLiteral("DIV"), {}, {}});
    }
    return page;
}

// Four domestic cells in the order a result row holds them: flight, airports, times, price.
QStringList Flight(const QString &flight, const QString &airports, const QString &times, const QString &price)
{
    return {"flight-line|" + flight, "flight-port|" + airports, "flight-time|" + times, "flight-price|" + price};
}

// The same four cells with the international layout's class markers.
QStringList IntlFlight(const QString &flight, const QString &airports, const QString &times, const QString &price)
{
    return {"col-flightinfo|" + flight, "col-airport|" + airports, "col-time|" + times, "col-price|" + price};
}

// The expected output for one flight: four labelled lines followed by the separator line.
QStringList Lines(const QString &flight, const QString &airports, const QString &times, const QString &price)
{
    return {"航班信息： " + flight, "起抵： " + airports, "起抵时间： " + times, "最低价格： " + price, kSeparator};
}

} // namespace

class tst_ResultParser : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void siteCheck_data();
    void siteCheck();
    void pageWithoutDocument();
    void headerLines_data();
    void headerLines();
    void fixturePageParses_data();
    void fixturePageParses();
};

// Each row gives the layout, the cells, the expected lines and the first flight's price text.
// Domestic prices are cut at the first space, so "¥520 3.5折" gives "¥520". International prices
// take the text after 税费, with spaces turned into "%".
void tst_ResultParser::parse_data()
{
    QTest::addColumn<bool>("international");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("priceText");

    QTest::newRow("domestic flight, price up to the first space")
        << false << Flight("MU5101", "首都机场  虹桥机场", "07:00", "¥520 3.5折")
        << Lines("MU5101", "首都机场   虹桥机场 ", "07:00", "¥520 3.5折") << "¥520";
    QTest::newRow("domestic price without a space keeps the whole cell")
        << false << Flight("MU5101", "-", "07:00", "¥520") << Lines("MU5101", "-", "07:00", "¥520") << "¥520";
    QTest::newRow("cell text trimmed of spaces only")
        << false << Flight("  MU5101 ", " 首都机场 ", "\t07:00 ", "  ¥520 3.5折  ")
        << Lines("MU5101", "首都机场 ", "\t07:00", "¥520 3.5折") << "¥520";
    QTest::newRow("line breaks become two spaces")
        << false << Flight("东方航空\r\nMU5101", "首都机场T3\r\n虹桥机场T2", "07:00\r\n09:15", "¥520\r\n3.5折")
        << Lines("东方航空  MU5101", "首都机场 T3  虹桥机场 T2", "07:00  09:15", "¥520  3.5折") << "¥520\r\n3.5折";
    QTest::newRow("flight line loses 共享 and its trailing break, other lines keep theirs")
        << false << Flight("MU5101共享\r\n", "首都机场\r\n", "07:00\r\n", "¥520\r\n")
        << Lines("MU5101", "首都机场   ", "07:00  ", "¥520  ") << "¥520\r\n";
    QTest::newRow("共享 removed after the trim")
        << false << Flight("MU5101 共享", "-", "-", "¥1") << Lines("MU5101 ", "-", "-", "¥1") << "¥1";
    QTest::newRow("two flights in page order, the first decides the price")
        << false << Flight("MU5101", "A", "07:00", "¥900 6折") + Flight("CA1501", "B", "08:00", "¥480 3.2折")
        << Lines("MU5101", "A", "07:00", "¥900 6折") + Lines("CA1501", "B", "08:00", "¥480 3.2折") << "¥900";
    QTest::newRow("row without a price cell is lost")
        << false
        << QStringList{"flight-line|MU5101", "flight-port|A", "flight-time|07:00"} +
               Flight("CA1501", "B", "08:00", "¥480")
        << Lines("CA1501", "B", "08:00", "¥480") << "¥480";
    // The first value seen of each kind is kept until a flight cell completes a row. The later
    // row's own B, 08:00 and ¥480 are therefore lost, and CA1501 is listed with A, 07:00 and ¥300.
    QTest::newRow("row without a flight cell lends its lines to the next flight")
        << false
        << QStringList{"flight-port|A", "flight-time|07:00", "flight-price|¥300 2折"} +
               Flight("CA1501", "B", "08:00", "¥480")
        << Lines("CA1501", "A", "07:00", "¥300 2折") << "¥300";
    QTest::newRow("one cell with two markers sets both kinds")
        << false
        << QStringList{"<td class=\"flight-line\"><div class=\"flight-price\">¥480</div></td>|MU5101 ¥480",
                       "flight-port|A", "flight-time|07:00"}
        << Lines("MU5101 ¥480", "A", "07:00", "MU5101 ¥480") << "MU5101";
    QTest::newRow("marker on a descendant, upper-case markup")
        << false
        << QStringList{"<TD><SPAN CLASS=\"Flight-Line\">MU5101</SPAN></TD>|MU5101", "flight-port|A",
                       "flight-time|07:00", "flight-price|¥520"}
        << Lines("MU5101", "A", "07:00", "¥520") << "¥520";
    QTest::newRow("marker after near misses")
        << false
        << QStringList{"<td class=\"flight-lin flight-flight-line\">MU5101</td>|MU5101", "flight-port|A",
                       "flight-time|07:00", "<td class=\"x\"><i class=\"flight-price\"></i></td>|¥520"}
        << Lines("MU5101", "A", "07:00", "¥520") << "¥520";
    QTest::newRow("incomplete flight lists nothing")
        << false << QStringList{"flight-line|MU5101", "flight-port|A", "flight-time|07:00"} << QStringList()
        << QString();
    QTest::newRow("international page to the domestic reader")
        << false << IntlFlight("CA111", "A", "08:00", "含税费 ¥2,805") << QStringList() << QString();

    QTest::newRow("international price after 税费")
        << true << IntlFlight("CA111", "首都机场T3\r\n香港机场T1", "08:00\r\n11:45", "含税费 ¥2,805")
        << Lines("CA111", "首都机场 T3  香港机场 T1", "08:00  11:45", "含税费 ¥2,805") << "%¥2,805";
    QTest::newRow("税费 at the very start keeps the whole text")
        << true << IntlFlight("CA111", "A", "08:00", "税费 ¥2,805") << Lines("CA111", "A", "08:00", "税费 ¥2,805")
        << "税费%¥2,805";
    // With no 税费, the whole cell is taken and the space between the two amounts becomes "%".
    QTest::newRow("no 税费 keeps both amounts") << true << IntlFlight("CA111", "A", "08:00", "¥2,805 ¥3,100")
                                                << Lines("CA111", "A", "08:00", "¥2,805 ¥3,100") << "¥2,805%¥3,100";
    QTest::newRow("international cell with two markers")
        << true
        << QStringList{"<td class=\"col-flightinfo\"><b class=\"col-price\">含税费¥3,020</b></td>|CA111 含税费¥3,020",
                       "col-airport|A", "col-time|08:00"}
        << Lines("CA111 含税费¥3,020", "A", "08:00", "CA111 含税费¥3,020") << "¥3,020";
    QTest::newRow("domestic page to the international reader")
        << true << Flight("MU5101", "A", "07:00", "¥520") << QStringList() << QString();
}

void tst_ResultParser::parse()
{
    QFETCH(bool, international);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, lines);
    QFETCH(QString, priceText);

    // The layout picks which class markers count, so a page of the other layout yields no lines.
    const ParseResult result =
        ParseResultPage(Page(kSitePage, cells), international ? InternationalLayout() : DomesticLayout());
    QVERIFY(result.fromSite);
    QCOMPARE(result.flightLines, lines);
    // A flight counts as found exactly when at least one line was produced.
    QCOMPARE(result.flightFound, !lines.isEmpty());
    QCOMPARE(result.firstPriceText, priceText);
}

// A URL counts as the site when "alitrip" or "taobao" appears, in any letter case, but only the
// first occurrence is looked at and it must not be at the very start. So
// "taobao.example.com/?r=taobao" fails even though a later match exists.
void tst_ResultParser::siteCheck_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fromSite");

    QTest::newRow("alitrip host") << "http://sjipiao.alitrip.com/homeow/trip_flight_search.htm" << true;
    QTest::newRow("taobao host") << "https://s.taobao.com/search" << true;
    QTest::newRow("upper case") << "HTTP://SJIPIAO.ALITRIP.COM/" << true;
    QTest::newRow("fixture host") << "http://sjipiao.alitrip.localhost:8123/homeow/trip_flight_search.htm" << true;
    QTest::newRow("foreign site") << "http://www.example.localhost:8123/" << false;
    QTest::newRow("alitrip at the first character") << "alitrip.example.com/flights" << false;
    QTest::newRow("first occurrence decides") << "taobao.example.com/?r=taobao" << false;
    QTest::newRow("blank page") << "about:blank" << false;
    QTest::newRow("no address") << "" << false;
}

void tst_ResultParser::siteCheck()
{
    QFETCH(QString, url);
    QFETCH(bool, fromSite);

    // The same flight row is used each time, so only the URL decides whether lines come back.
    const ParseResult result = ParseResultPage(Page(url, Flight("MU5101", "A", "07:00", "¥520")), DomesticLayout());
    QCOMPARE(result.fromSite, fromSite);
    QCOMPARE(result.flightFound, fromSite);
    QCOMPARE(result.flightLines.isEmpty(), !fromSite);
}

void tst_ResultParser::pageWithoutDocument()
{
    PageSnapshot page = Page(kSitePage, Flight("MU5101", "A", "07:00", "¥520"));
    // Without a document, a page on the site still yields nothing.
    page.hasDocument = false;
    const ParseResult result = ParseResultPage(page, DomesticLayout());
    QVERIFY(!result.flightFound);
    QVERIFY(result.flightLines.isEmpty());
    QVERIFY(result.firstPriceText.isEmpty());
}

// Month, day, hour and minute are written without leading zeros, and seconds are dropped, so
// 23:59:59 gives 23时59分.
void tst_ResultParser::headerLines_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("timeLine");

    QTest::newRow("no leading zeros") << QDateTime(QDate(2026, 12, 6), QTime(9, 5)) << "本次查询时间：12月6日9时5分";
    QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0)) << "本次查询时间：1月1日0时0分";
    QTest::newRow("last minute") << QDateTime(QDate(2026, 5, 31), QTime(23, 59, 59)) << "本次查询时间：5月31日23时59分";
}

void tst_ResultParser::headerLines()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, timeLine);

    // Four lines: separator, query time, the given interval text ahead of the fixed wording,
    // separator.
    QCOMPARE(ResultHeaderLines(time, QStringLiteral("5分钟")),
             QStringList({kSeparator, timeLine, "5分钟后将自动进行下一次查询", kSeparator}));
}

// Same price as live pages: "¥520" for domestic, and "%¥520" for international, where the space
// after 税费 becomes "%".
void tst_ResultParser::fixturePageParses_data()
{
    QTest::addColumn<bool>("international");
    QTest::addColumn<QString>("priceText");
    QTest::newRow("domestic") << false << "¥520";
    QTest::newRow("international") << true << "%¥520";
}

// The fixture site's pages must read the way a live result page does.
void tst_ResultParser::fixturePageParses()
{
    QFETCH(bool, international);
    QFETCH(QString, priceText);

    const PageSnapshot page = FixtureSite::filledSnapshot(international, 3, 520, kSitePage);
    const ParseResult result = ParseResultPage(page, international ? InternationalLayout() : DomesticLayout());
    // Fifteen lines are five per flight, which matches three flights if the third argument is the
    // flight count.
    QCOMPARE(result.flightLines.size(), 15);
    QCOMPARE(result.firstPriceText, priceText);
    // The second flight is code-shared; the tag is left out of its line.
    QVERIFY(!result.flightLines[5].contains("共享"));
    QVERIFY(result.flightLines[6].contains("机场 "));
    QVERIFY(result.flightLines[7].contains("  "));
}

QTEST_GUILESS_MAIN(tst_ResultParser)
#include "tst_result_parser.moc"
