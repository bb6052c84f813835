// The rules of the price history: which readings a chart of a given width
// draws, where it breaks for failed queries, the lowest price, the CSV export
// and the captions.

#include "core/price_history.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cstdlib>
#include <ctime>

using namespace quarn;

namespace {

using Prices = QList<int>;
using Indices = QList<int>;

// Stand-ins among the prices for queries that failed.
constexpr int kNotLoaded = -1;
// Both markers are negative, so neither can be mistaken for a real price in the data rows.
constexpr int kVerification = -2;

// Readings one minute apart from 2026-12-12 09:00 (UTC+8), with the given
// prices; a failed query keeps the price 0, which would undercut any fare
// that a rule mistook it for.
std::vector<PricePoint> Readings(const Prices &prices, qint64 stepMs = 60'000)
{
    // A fixed start with a fixed offset keeps the CSV times the same on every machine.
    const qint64 start = QDateTime(QDate(2026, 12, 12), QTime(9, 0), QTimeZone(8 * 3600)).toMSecsSinceEpoch();
    std::vector<PricePoint> points;
    // Reading i is at start + i × stepMs; either failure marker becomes price 0 with its own
    // outcome.
    for (int i = 0; i < prices.size(); ++i) {
        if (prices[i] == kNotLoaded || prices[i] == kVerification)
            points.push_back({start + i * stepMs, 0, std::nullopt,
                              prices[i] == kNotLoaded ? QueryOutcome::NotLoaded : QueryOutcome::Verification});
        else
            points.push_back({start + i * stepMs, prices[i], std::nullopt});
    }
    return points;
}

// Turns the size_t indices into ints so they compare with the Indices column.
Indices AsIndices(const std::vector<std::size_t> &indices)
{
    Indices list;
    for (std::size_t i : indices)
        list << int(i);
    return list;
}

} // namespace

class tst_PriceHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void columnLows_data();
    void columnLows();
    void columnLowsKeepEveryLowOfAYear();
    void lowestPoint_data();
    void lowestPoint();
    void csv_data();
    void csv();
    void captions_data();
    void captions();
};

// POSIX TZ "CST-8" means 8 hours ahead of UTC. tzset makes the C library reread it before any
// local time is formatted.
void tst_PriceHistory::initTestCase()
{
    // The export writes local time; the expected bytes are in China's.
    qputenv("TZ", "CST-8");
    ::tzset();
}

void tst_PriceHistory::columnLows_data()
{
    QTest::addColumn<Prices>("prices");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Indices>("expected");

    QTest::newRow("no readings") << Prices{} << 100 << Indices{};
    // Zero columns draw nothing, even with readings.
    QTest::newRow("no width") << Prices{500, 400} << 0 << Indices{};
    QTest::newRow("fewer readings than columns: all drawn") << Prices{500, 480, 520} << 100 << Indices{0, 1, 2};
    QTest::newRow("one column: the lowest") << Prices{500, 480, 450, 520} << 1 << Indices{2};
    QTest::newRow("equal lows: the earliest") << Prices{500, 450, 450, 520} << 1 << Indices{1};
    // By the column rule of the slow check, column = offset × 2 / (5 min + 1 ms): readings 0–2
    // fall in column 0 and 3–5 in column 1, whose lows are 420 at 1 and 430 at 4.
    QTest::newRow("two columns") << Prices{500, 420, 460, 470, 430, 520} << 2 << Indices{1, 4};
    // With 3 columns and a span of 3 min + 1 ms, readings fall in columns 0, 0, 1, 2. The tie of
    // 500s in column 0 gives the earliest, 0.
    QTest::newRow("low at the very end: last column") << Prices{500, 500, 500, 300} << 3 << Indices{0, 2, 3};
    QTest::newRow("low at the very start") << Prices{100, 500, 500, 500} << 2 << Indices{0, 2};
    QTest::newRow("failures beside readings: the column's lowest reading")
        << Prices{kNotLoaded, 520, kVerification, 510, kNotLoaded} << 1 << Indices{3};
    // Columns hold readings {0, 1}, {2, 3} and {4, 5}. The middle one has only failures, so its
    // first, 2, is drawn as a gap.
    QTest::newRow("a column of failures only: its first, as a gap")
        << Prices{500, 480, kVerification, kNotLoaded, 520, 510} << 3 << Indices{1, 2, 5};
    QTest::newRow("failures only: a gap per column")
        << Prices{kNotLoaded, kNotLoaded, kNotLoaded, kNotLoaded} << 2 << Indices{0, 2};
}

void tst_PriceHistory::columnLows()
{
    QFETCH(Prices, prices);
    QFETCH(int, columns);
    QFETCH(Indices, expected);
    QCOMPARE(AsIndices(ColumnLows(Readings(prices), columns)), expected);
}

// A year of queries every two minutes, at random prices with a few sharp
// drops planted, one in twenty failed and a week of failures in a row: every
// column's minimum reading is drawn, a column of failures only is a gap, and
// nothing else.
void tst_PriceHistory::columnLowsKeepEveryLowOfAYear()
{
    // A fixed seed makes the year of prices the same on every run.
    QRandomGenerator random(13);
    Prices prices;
    // 365 × 24 × 30 = 262,800 readings, two minutes apart.
    const int count = 365 * 24 * 30;
    for (int i = 0; i < count; ++i)
        prices << (random.bounded(20) == 0 ? kNotLoaded : 600 + int(random.bounded(400)));
    // 5,040 readings two minutes apart span seven days of verification failures in a row.
    for (int i = 150'000; i < 155'040; ++i)
        prices[i] = kVerification;
    const int drops[] = {0, 4242, 123456, 200001, count - 1};
    for (int i : drops)
        prices[i] = 200 + i % 97;
    // Jittered times: readings are not evenly spaced in a real watch.
    std::vector<PricePoint> points = Readings(prices, 120'000);
    // Each time after the first gets up to 59,999 ms added, less than the 120,000 ms step, so
    // times stay in order and the first stays at the start.
    for (std::size_t i = 1; i < points.size(); ++i)
        points[i].time += random.bounded(60'000);

    const int columns = 733;
    const std::vector<std::size_t> lows = ColumnLows(points, columns);
    // At most one index per column, in rising order.
    QVERIFY(lows.size() <= std::size_t(columns));
    QVERIFY(std::is_sorted(lows.begin(), lows.end()));

    // The same columns, the slow way.
    const qint64 first = points.front().time;
    // The +1 keeps the last reading in column columns − 1: span × columns / (span + 1) is always
    // below columns.
    const qint64 width = points.back().time - first + 1;
    std::vector<int> columnMin(columns, INT_MAX);
    std::vector<bool> columnFailed(columns, false);
    for (const PricePoint &p : points) {
        // The offset times 733 stays near 2.3 × 10^13 for a year, well within qint64.
        const std::size_t column = std::size_t((p.time - first) * columns / width);
        if (p.failed())
            columnFailed[column] = true;
        else
            columnMin[column] = std::min(columnMin[column], p.price);
    }
    int filled = 0;
    int gaps = 0;
    for (int column = 0; column < columns; ++column) {
        // A column is filled when it has any reading or any failure; it is a gap when it has
        // failures only.
        filled += columnMin[column] != INT_MAX || columnFailed[column];
        gaps += columnMin[column] == INT_MAX && columnFailed[column];
    }
    // Each column covers about 365/733 ≈ 0.5 day, so the week of failures alone fills about 14
    // columns.
    QVERIFY(gaps >= 10); // the week of failures spans columns of its own
    QCOMPARE(int(lows.size()), filled);
    for (std::size_t i : lows) {
        const std::size_t column = std::size_t((points[i].time - first) * columns / width);
        // A drawn index is a failure exactly when its column has no valid reading.
        QCOMPARE(points[i].failed(), columnMin[column] == INT_MAX);
        if (!points[i].failed())
            QCOMPARE(points[i].price, columnMin[column]);
    }
    for (int drop : drops)
        QVERIFY2(std::find(lows.begin(), lows.end(), std::size_t(drop)) != lows.end(),
                 qPrintable(QString::number(drop)));
    // Index 0 costs 200 + 0 % 97 = 200, below every other drop and every random price.
    QCOMPARE(points[*LowestPoint(points)].price, 200);
}

void tst_PriceHistory::lowestPoint_data()
{
    QTest::addColumn<Prices>("prices");
    // -1 in this column stands for no lowest point.
    QTest::addColumn<int>("expected"); // -1: none

    QTest::newRow("no points") << Prices{} << -1;
    QTest::newRow("equal lows: the earliest") << Prices{500, 450, 450} << 1;
    QTest::newRow("failures are never the lowest") << Prices{kNotLoaded, 500, kVerification, 480, kNotLoaded} << 3;
    QTest::newRow("failures only: none") << Prices{kNotLoaded, kVerification} << -1;
}

void tst_PriceHistory::lowestPoint()
{
    QFETCH(Prices, prices);
    QFETCH(int, expected);
    const std::optional<std::size_t> lowest = LowestPoint(Readings(prices));
    QCOMPARE(lowest ? int(*lowest) : -1, expected);
}

void tst_PriceHistory::csv_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<Prices>("prices");
    QTest::addColumn<QByteArray>("expected");

    // The export starts with the UTF-8 byte order mark, and every row ends in CRLF.
    const QByteArray header =
        QByteArray("\xEF\xBB\xBF") + QStringLiteral("时间,出发城市,到达城市,出发日期,最低价格,查询结果\r\n").toUtf8();
    QTest::newRow("no readings: the header alone") << "北京"
                                                   << "上海" << Prices{} << header;
    QTest::newRow("three readings") << "北京"
                                    << "上海" << Prices{520, 499, 1280}
                                    << header + QStringLiteral(
                                                    "2026-12-12 09:00:00,北京,上海,2026-12-20,520,已读到航班\r\n"
                                                    "2026-12-12 09:01:00,北京,上海,2026-12-20,499,已读到航班\r\n"
                                                    "2026-12-12 09:02:00,北京,上海,2026-12-20,1280,已读到航班\r\n")
                                                    .toUtf8();
    // A failed query keeps its row and time, with an empty price field and a text for how it
    // ended.
    QTest::newRow("failed queries: no price, how they ended")
        << "北京"
        << "上海" << Prices{520, kNotLoaded, kVerification, 499}
        << header + QStringLiteral("2026-12-12 09:00:00,北京,上海,2026-12-20,520,已读到航班\r\n"
                                   "2026-12-12 09:01:00,北京,上海,2026-12-20,,网页没有打开\r\n"
                                   "2026-12-12 09:02:00,北京,上海,2026-12-20,,网站要求验证\r\n"
                                   "2026-12-12 09:03:00,北京,上海,2026-12-20,499,已读到航班\r\n")
                        .toUtf8();
    // A field with a comma is wrapped in quotes, and a quote inside one is doubled: C"D becomes
    // "C""D".
    QTest::newRow("separators and quotes are quoted") << "A,B"
                                                      << "C\"D" << Prices{450}
                                                      << header +
                                                             QByteArray("2026-12-12 09:00:00,\"A,B\",\"C\"\"D\","
                                                                        "2026-12-20,450,") +
                                                             QStringLiteral("已读到航班\r\n").toUtf8();
}

void tst_PriceHistory::csv()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(Prices, prices);
    QFETCH(QByteArray, expected);
    QCOMPARE(HistoryCsv(Route{from, to, "2026-12-20"}, Readings(prices)), expected);
}

void tst_PriceHistory::captions_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("departure");
    QTest::addColumn<QString>("route");
    // Month and day are written without leading zeros, and the year is dropped.
    QTest::newRow("two-digit month and day") << "2026-12-20"
                                             << "12月20日"
                                             << "北京 → 上海 12月20日";
    QTest::newRow("no leading zeros") << "2027-01-05"
                                      << "1月5日"
                                      << "北京 → 上海 1月5日";
    // A date that cannot be read is shown as it is.
    QTest::newRow("no date: as it is") << "--"
                                       << "--"
                                       << "北京 → 上海 --";
}

void tst_PriceHistory::captions()
{
    QFETCH(QString, date);
    QFETCH(QString, departure);
    QFETCH(QString, route);
    QCOMPARE(DepartureCaption(date), departure);
    QCOMPARE(RouteCaption(Route{"北京", "上海", date}), route);
}

QTEST_GUILESS_MAIN(tst_PriceHistory)
#include "tst_price_history.moc"
