// The rules of nearby dates: which dates a query reads, what the price
// calendar shows, and when a cheaper nearby date is told.

#include "watch/nearby_dates.h"

#include <QtTest>

using namespace quarn;

namespace {

// kChosen is the date every nearby date is counted from. kToday lies eight days before it, so
// offsets up to three days either side are all still ahead of today unless a row moves today.
const QDate kChosen(2026, 12, 20);
const QDate kToday(2026, 12, 12);
// Every reading built by Prices carries this one moment as both its price time and its query time.
// That is why every priced calendar row expects the same time stamp.
const QDateTime kReadAt(QDate(2026, 12, 12), QTime(9, 5));

// "12-19 12-21" for the dates.
QString Days(const QList<QDate> &dates)
{
    // Joins the month-day text of each date with single spaces. An empty list gives an empty
    // string, which is what the rows that read no nearby date compare against.
    QStringList days;
    for (const QDate &date : dates)
        days << date.toString("MM-dd");
    return days.join(' ');
}

// What the watch knows: each date (offset from the chosen one) with the
// price its last query read.
DateReadings Prices(const QList<std::pair<int, qint32>> &prices)
{
    // Each pair is an offset from kChosen and a price. Every reading gets the FlightsRead outcome
    // and kReadAt for both times. Rows that need a failed query change the outcome afterwards.
    DateReadings known;
    for (const auto &[offset, price] : prices) {
        DateReading &reading = known[kChosen.addDays(offset)];
        reading.price = price;
        reading.pricedAt = kReadAt;
        reading.lastOutcome = QueryOutcome::FlightsRead;
        reading.queriedAt = kReadAt;
    }
    return known;
}

} // namespace

// These declarations let QTest data columns carry DateReadings and optional CheaperDate values.
// QFETCH needs them for these types.
Q_DECLARE_METATYPE(DateReadings)
Q_DECLARE_METATYPE(std::optional<CheaperDate>)

class tst_NearbyRules : public QObject {
    Q_OBJECT

private slots:
    void choices();
    void datesToRead_data();
    void datesToRead();
    void everyDateReadWithinTwoQueries_data();
    void everyDateReadWithinTwoQueries();
    void calendar_data();
    void calendar();
    void cheaperDate_data();
    void cheaperDate();
    void cheaperDateText();
};

void tst_NearbyRules::choices()
{
    // Four choices are expected. The data rows pass days 0 to 3, plus one value above the largest
    // choice.
    QCOMPARE(NearbyChoiceItems(), QStringList({"只查当天", "前后1天", "前后2天", "前后3天"}));
}

void tst_NearbyRules::datesToRead_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<DateReadings>("known");
    QTest::addColumn<QString>("dates");

    // With days 0 no nearby date is read. The chosen date's own page is counted apart from this
    // list, as the 1 in the page check below.
    QTest::newRow("chosen date alone") << 0 << kToday << DateReadings() << "";
    QTest::newRow("one day: the day before first") << 1 << kToday << DateReadings() << "12-19 12-21";
    QTest::newRow("two days: nearest first") << 2 << kToday << DateReadings() << "12-19 12-21 12-18 12-22";
    // Three days either side makes six dates, but only four come back. The day before comes before
    // the day after at each distance, so the order is offsets -1, +1, -2, +2.
    QTest::newRow("three days: four at most, nearest first")
        << 3 << kToday << DateReadings() << "12-19 12-21 12-18 12-22";
    // Offsets ±1 and ±2 are marked as read in query 1, while ±3 have no reading. The never-read
    // dates come first, then the nearest of the dates read once, giving -3, +3, -1, +1.
    DateReadings readOnce;
    for (int offset : {-1, 1, -2, 2})
        readOnce[kChosen.addDays(offset)].lastQuery = 1;
    QTest::newRow("three days: those never read go first") << 3 << kToday << readOnce << "12-17 12-23 12-19 12-21";
    DateReadings readTwice = readOnce;
    // After this, ±3 and ±1 were read in query 2 and ±2 still in query 1. The ±2 dates are the
    // oldest and go first, then ±1 as the nearest of the query-2 ties: -2, +2, -1, +1.
    readTwice[kChosen.addDays(-3)].lastQuery = 2;
    readTwice[kChosen.addDays(3)].lastQuery = 2;
    readTwice[kChosen.addDays(-1)].lastQuery = 2;
    readTwice[kChosen.addDays(1)].lastQuery = 2;
    QTest::newRow("three days: read longest ago first") << 3 << kToday << readTwice << "12-18 12-22 12-19 12-21";
    // Today is the day before the chosen date, so offset -2 lies in the past and is dropped. Only
    // three dates come back; the gap is not filled from further out.
    QTest::newRow("dates before today are never read")
        << 2 << QDate(2026, 12, 19) << DateReadings() << "12-19 12-21 12-22";
    // When the chosen date is today, every negative offset is past, leaving +1, +2, +3.
    QTest::newRow("chosen date is today") << 3 << kChosen << DateReadings() << "12-21 12-22 12-23";
    // Nine days gives the same four dates as three days.
    QTest::newRow("more days than offered read as the most")
        << 9 << kToday << DateReadings() << "12-19 12-21 12-18 12-22";
}

void tst_NearbyRules::datesToRead()
{
    QFETCH(int, days);
    QFETCH(QDate, today);
    QFETCH(DateReadings, known);
    QFETCH(QString, dates);
    QCOMPARE(Days(DatesToRead(kChosen, days, today, known)), dates);
}

void tst_NearbyRules::everyDateReadWithinTwoQueries_data()
{
    QTest::addColumn<int>("days");
    QTest::newRow("one day") << 1;
    QTest::newRow("two days") << 2;
    QTest::newRow("three days") << 3;
}

void tst_NearbyRules::everyDateReadWithinTwoQueries()
{
    QFETCH(int, days);
    DateReadings known;
    // Eight queries run in a row. Each date a query returns gets that query's number as lastQuery,
    // so the next call sees what was just read.
    for (int query = 1; query <= 8; ++query) {
        const QList<QDate> dates = DatesToRead(kChosen, days, kToday, known);
        // The chosen date's page and the extra pages: five at most per interval.
        QVERIFY(1 + dates.size() <= 5);
        // With one or two days, all 2 × days nearby dates fit in the four slots, so each query
        // reads every one of them. With three days, six dates share four slots and this count is
        // not fixed.
        if (days <= 2)
            QCOMPARE(dates.size(), 2 * days);
        for (const QDate &date : dates)
            known[date].lastQuery = query;
        // From the second query on, every nearby date was read in this query or the one before.
        if (query >= 2)
            for (int offset : NearbyOffsets(days))
                QVERIFY2(known[kChosen.addDays(offset)].lastQuery >= query - 1,
                         qPrintable(QStringLiteral("query %1, offset %2").arg(query).arg(offset)));
    }
}

void tst_NearbyRules::calendar_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<DateReadings>("known");
    QTest::addColumn<QStringList>("rows");

    // Each expected row is day text, price text, state text and mark text, joined by bars. An
    // unread date has no price, and its state says it was not yet queried.
    QTest::newRow("nothing read yet") << 1 << kToday << DateReadings()
                                      << QStringList{"12月19日 周六||尚未查询|", "12月20日 周日||尚未查询|当天",
                                                     "12月21日 周一||尚未查询|"};
    // The cheapest of all shown dates gets the cheapest mark. Here that is offset -1 at 450, below
    // the chosen date's 500.
    QTest::newRow("cheapest nearby marked")
        << 1 << kToday << Prices({{-1, 450}, {0, 500}, {1, 520}})
        << QStringList{"12月19日 周六|¥450|12月12日 09:05|最低", "12月20日 周日|¥500|12月12日 09:05|当天",
                       "12月21日 周一|¥520|12月12日 09:05|"};
    // A tie with the chosen date gives the mark to the chosen date. Its two marks are joined by a
    // space.
    QTest::newRow("chosen date cheapest, and on a tie")
        << 1 << kToday << Prices({{-1, 500}, {0, 500}, {1, 520}})
        << QStringList{"12月19日 周六|¥500|12月12日 09:05|", "12月20日 周日|¥500|12月12日 09:05|当天 最低",
                       "12月21日 周一|¥520|12月12日 09:05|"};
    // Offsets -2 and +2 both cost 400 at the same distance. Only the earlier one, -2, is marked.
    QTest::newRow("tie between nearby dates: the nearer")
        << 2 << kToday << Prices({{-2, 400}, {-1, 450}, {0, 500}, {1, 520}, {2, 400}})
        << QStringList{"12月18日 周五|¥400|12月12日 09:05|最低", "12月19日 周六|¥450|12月12日 09:05|",
                       "12月20日 周日|¥500|12月12日 09:05|当天", "12月21日 周一|¥520|12月12日 09:05|",
                       "12月22日 周二|¥400|12月12日 09:05|"};
    // Offset -1 priced 300 earlier, but its last query ended NotLoaded ten minutes (600 s) later.
    // The row shows that outcome with the later time and no price, so 500 at the chosen date
    // becomes the cheapest.
    DateReadings failed = Prices({{-1, 300}, {0, 500}, {1, 520}});
    failed[kChosen.addDays(-1)].lastOutcome = QueryOutcome::NotLoaded;
    failed[kChosen.addDays(-1)].queriedAt = kReadAt.addSecs(600);
    QTest::newRow("a failed date shows how it ended, never its older price")
        << 1 << kToday << failed
        << QStringList{"12月19日 周六||网页没有打开 12月12日 09:15|", "12月20日 周日|¥500|12月12日 09:05|当天 最低",
                       "12月21日 周一|¥520|12月12日 09:05|"};
    // With today one day before the chosen date, offset -2 is left out. Offset -1 is today and is
    // still shown, even though never read.
    QTest::newRow("dates before today left out")
        << 2 << QDate(2026, 12, 19) << Prices({{0, 500}})
        << QStringList{"12月19日 周六||尚未查询|", "12月20日 周日|¥500|12月12日 09:05|当天 最低",
                       "12月21日 周一||尚未查询|", "12月22日 周二||尚未查询|"};
    QTest::newRow("chosen date alone") << 0 << kToday << Prices({{0, 500}})
                                       << QStringList{"12月20日 周日|¥500|12月12日 09:05|当天 最低"};
}

void tst_NearbyRules::calendar()
{
    QFETCH(int, days);
    QFETCH(QDate, today);
    QFETCH(DateReadings, known);
    QFETCH(QStringList, rows);
    QStringList shown;
    // Each row must flag itself as chosen exactly when its date is kChosen. It must flag itself as
    // cheapest exactly when its mark holds the cheapest text, and its spoken text must begin with
    // the day and include the state.
    for (const CalendarRow &row : PriceCalendar(kChosen, days, today, known)) {
        shown << QStringList{row.dayText, row.priceText, row.stateText, row.markText}.join('|');
        QCOMPARE(row.chosen, row.date == kChosen);
        QCOMPARE(row.cheapest, row.markText.contains(QStringLiteral("最低")));
        // A screen reader says every part of the row.
        QVERIFY(row.spokenText().startsWith(row.dayText));
        QVERIFY(row.spokenText().contains(row.stateText));
    }
    QCOMPARE(shown, rows);
}

void tst_NearbyRules::cheaperDate_data()
{
    // Told is the cheaper date remembered from before. Notice is what to announce now, none for
    // silence. ToldAfter is what is remembered once this step is done.
    QTest::addColumn<std::optional<CheaperDate>>("told");
    QTest::addColumn<DateReadings>("known");
    QTest::addColumn<int>("minimumDrop");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<std::optional<CheaperDate>>("notice");
    QTest::addColumn<std::optional<CheaperDate>>("toldAfter");

    const QDate before = kChosen.addDays(-1);
    const QDate after = kChosen.addDays(1);
    const std::optional<CheaperDate> none;
    // In by78, offset -1 costs 422, which is 500 − 422 = 78 below the chosen date. The third field
    // is that drop, not a price.
    const CheaperDate by78{before, 422, 78};

    // The cheapest nearby date is 450, a drop of 50. That is under the minimum of 60, so nothing
    // is told or remembered.
    QTest::newRow("cheaper by less than the minimum drop")
        << none << Prices({{0, 500}, {-1, 450}, {1, 520}}) << 60 << kToday << none << none;
    // A drop of exactly 60 is told, so the minimum is inclusive.
    QTest::newRow("cheaper by the minimum drop")
        << none << Prices({{0, 500}, {-1, 440}}) << 60 << kToday << std::optional(CheaperDate{before, 440, 60})
        << std::optional(CheaperDate{before, 440, 60});
    // Offset +1 at 480 is also cheaper, but only the cheapest date, -1 at 422, is told.
    QTest::newRow("cheaper by more") << none << Prices({{0, 500}, {-1, 422}, {1, 480}}) << 60 << kToday
                                     << std::optional(by78) << std::optional(by78);
    QTest::newRow("no minimum drop: any drop")
        << none << Prices({{0, 500}, {1, 499}}) << 0 << kToday << std::optional(CheaperDate{after, 499, 1})
        << std::optional(CheaperDate{after, 499, 1});
    // The same date with the same drop is not told again, but it stays remembered.
    QTest::newRow("the same date again") << std::optional(by78) << Prices({{0, 500}, {-1, 422}}) << 60 << kToday << none
                                         << std::optional(by78);
    // The gap grows from 78 to 100, by 22, which is under 60. The step stays silent and keeps the
    // old 78, so later growth is measured from 78, not 100.
    QTest::newRow("the same date, the gap grown by less than the minimum drop")
        << std::optional(by78) << Prices({{0, 500}, {-1, 400}}) << 60 << kToday << none << std::optional(by78);
    // A gap of 138 is exactly 78 + 60, so the date is told again and the remembered drop becomes
    // 138.
    QTest::newRow("the same date, the gap grown by the minimum drop")
        << std::optional(by78) << Prices({{0, 500}, {-1, 362}}) << 60 << kToday
        << std::optional(CheaperDate{before, 362, 138}) << std::optional(CheaperDate{before, 362, 138});
    // The gap shrinks to 70. Nothing is said, and the remembered 78 is kept rather than lowered.
    QTest::newRow("the same date, the gap shrunk")
        << std::optional(by78) << Prices({{0, 500}, {-1, 430}}) << 60 << kToday << none << std::optional(by78);
    // Offset +1 at 410 drops 90, so a different date is told. This happens even though the gap
    // grew by only 12 over the remembered 78.
    QTest::newRow("another date becomes the cheapest")
        << std::optional(by78) << Prices({{0, 500}, {-1, 422}, {1, 410}}) << 60 << kToday
        << std::optional(CheaperDate{after, 410, 90}) << std::optional(CheaperDate{after, 410, 90});
    // Offset -1 at 510 is above the chosen date's 500, so nothing is cheaper. The remembered date
    // is dropped, and a later drop counts afresh.
    QTest::newRow("nothing cheaper any more: forgotten")
        << std::optional(by78) << Prices({{0, 500}, {-1, 510}}) << 60 << kToday << none << none;
    // The chosen date rising to 600 widens the gap to 178, which is 100 over 78, so it is told
    // again.
    QTest::newRow("the chosen date got dearer: cheaper again")
        << std::optional(by78) << Prices({{0, 600}, {-1, 422}}) << 60 << kToday
        << std::optional(CheaperDate{before, 422, 178}) << std::optional(CheaperDate{before, 422, 178});
    // Without a price on the chosen date there is nothing to compare against, even with no minimum
    // drop.
    QTest::newRow("the chosen date has no price") << none << Prices({{-1, 300}}) << 0 << kToday << none << none;
    DateReadings failedNearby = Prices({{0, 500}, {-1, 300}});
    // A Verification outcome makes the 300 on offset -1 count as no price.
    failedNearby[before].lastOutcome = QueryOutcome::Verification;
    QTest::newRow("a date whose last query failed is no price") << none << failedNearby << 0 << kToday << none << none;
    // Today is the chosen date, so offset -1 at 300 lies in the past. The next cheapest, +1 at
    // 480, is told with a drop of 20.
    QTest::newRow("a date before today is no flight to buy")
        << none << Prices({{0, 500}, {-1, 300}, {1, 480}}) << 0 << kChosen << std::optional(CheaperDate{after, 480, 20})
        << std::optional(CheaperDate{after, 480, 20});
}

void tst_NearbyRules::cheaperDate()
{
    QFETCH(std::optional<CheaperDate>, told);
    QFETCH(DateReadings, known);
    QFETCH(int, minimumDrop);
    QFETCH(QDate, today);
    QFETCH(std::optional<CheaperDate>, notice);
    QFETCH(std::optional<CheaperDate>, toldAfter);
    // The test judges once and checks the notice and what is remembered separately, since a silent
    // step can still keep, replace or forget the told date.
    const CheaperDateStep step = JudgeCheaperDate(told, kChosen, today, known, minimumDrop);
    QCOMPARE(step.notice, notice);
    QCOMPARE(step.told, toldAfter);
}

void tst_NearbyRules::cheaperDateText()
{
    // The text shows the date's month and day and the drop of 78. The price 422 does not appear in
    // it.
    QCOMPARE(CheaperDateText({QDate(2026, 12, 12), 422, 78}), QStringLiteral("12月12日 比当天便宜 ¥78"));
}

// The nearby rules are plain functions, so no widget application is started.
QTEST_GUILESS_MAIN(tst_NearbyRules)
#include "tst_nearby_rules.moc"
