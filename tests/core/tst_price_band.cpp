// The rule that says whether a price is a good one: which readings it is
// compared with, its band among them and the sentence the user reads.

#include "core/price_band.h"

#include <QtTest>

using namespace quarn;

namespace {

// A reading some hours before the judged price; a price of 0 stands for a
// failed query, which would undercut every fare that the rule mistook it for.
struct Earlier {
    // Positive means before the judged price; 0 means at the same moment and negative means later,
    // both of which a row expects left out.
    double hoursBefore;
    // A price of 0 is turned into a failed point by Points, not into a reading.
    qint32 price;
};
using EarlierList = QList<Earlier>;

// 3,600,000 ms.
constexpr qint64 kHourMs = 60LL * 60 * 1000;
// A fixed instant with a fixed offset, so every row sees the same 60-day window whatever the clock
// or zone of the machine.
const qint64 kAt = QDateTime(QDate(2026, 12, 12), QTime(9, 0), QTimeZone(8 * 3600)).toMSecsSinceEpoch();

// Readings one hour apart, the last one hour before the judged price.
EarlierList HourlyBefore(const QList<qint32> &prices)
{
    // Element i gets hoursBefore = size − i: {600, 700, 800, 900} become 4, 3, 2 and 1 hours
    // before kAt.
    EarlierList list;
    for (int i = 0; i < prices.size(); ++i)
        list << Earlier{double(prices.size() - i), prices[i]};
    return list;
}

std::vector<PricePoint> Points(const EarlierList &earlier)
{
    std::vector<PricePoint> points;
    for (const Earlier &e : earlier) {
        // 60 * 24 hours gives exactly 60 days before kAt, the edge that the window rows test.
        const qint64 time = kAt - qint64(e.hoursBefore * kHourMs);
        // A failed query still carries a time, but with price 0 and the NotLoaded outcome.
        if (e.price == 0)
            points.push_back({time, 0, std::nullopt, QueryOutcome::NotLoaded});
        else
            points.push_back({time, e.price, std::nullopt});
    }
    return points;
}

} // namespace

// Both types must be registered to serve as QTest columns.
Q_DECLARE_METATYPE(EarlierList)
Q_DECLARE_METATYPE(quarn::PriceBand)

class tst_PriceBand : public QObject {
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
};

void tst_PriceBand::verdict_data()
{
    QTest::addColumn<EarlierList>("earlier");
    QTest::addColumn<qint32>("price");
    QTest::addColumn<PriceBand>("band");
    QTest::addColumn<QString>("text");

    const QList<qint32> five{600, 700, 800, 900, 1000};
    const QString tooFew = QStringLiteral("近60天只有4次读数，还不能判断价格高低");

    QTest::newRow("no readings") << EarlierList{} << 500 << PriceBand::TooFewReadings
                                 << QStringLiteral("近60天还没有读数，还不能判断价格高低");
    // Four readings are too few and five are enough, as the 60-day rows show.
    QTest::newRow("few readings") << HourlyBefore({600, 700, 800, 900}) << 500 << PriceBand::TooFewReadings << tooFew;
    // Three zeros become NotLoaded points, leaving four readings, so the count in the sentence is
    // 4, not 7.
    QTest::newRow("failed queries are no readings")
        << HourlyBefore({600, 0, 700, 0, 800, 900, 0}) << 500 << PriceBand::TooFewReadings << tooFew;
    QTest::newRow("older than 60 days left out") << (HourlyBefore({600, 700, 800, 900}) << Earlier{60 * 24 + 1, 400})
                                                 << 500 << PriceBand::TooFewReadings << tooFew;
    // Now five readings {400, 600, 700, 800, 900}, median 700: 500 is 200/700 ≈ 28.6% below, shown
    // as 29%.
    QTest::newRow("exactly 60 days counts") << (HourlyBefore({600, 700, 800, 900}) << Earlier{60 * 24, 400}) << 500
                                            << PriceBand::Low << QStringLiteral("价位低：比近60天中位数低29%");
    // Points at kAt and after it do not count, leaving four readings.
    QTest::newRow("the reading itself and later ones left out")
        << (HourlyBefore({600, 700, 800, 900}) << Earlier{0, 500} << Earlier{-1, 300}) << 500
        << PriceBand::TooFewReadings << tooFew;
    QTest::newRow("new low") << HourlyBefore(five) << 500 << PriceBand::Low << QStringLiteral("价位低：近60天最低");
    QTest::newRow("new high") << HourlyBefore(five) << 1100 << PriceBand::High << QStringLiteral("价位高：近60天最高");
    // Median of five is 800: 704 is 96/800 = 12% below, yet not low enough for the Low band.
    QTest::newRow("below the median") << HourlyBefore(five) << 704 << PriceBand::Usual
                                      << QStringLiteral("价位一般：比近60天中位数低12%");
    QTest::newRow("at the median") << HourlyBefore(five) << 800 << PriceBand::Usual
                                   << QStringLiteral("价位一般：与近60天中位数持平");
    // 950 is 150/800 = 18.75% above, rounded to 19%. It is High without being the highest.
    QTest::newRow("high, not the highest")
        << HourlyBefore(five) << 950 << PriceBand::High << QStringLiteral("价位高：比近60天中位数高19%");
    // With six readings the median is (900 + 1000) / 2 = 950, so 760 is 190/950 = 20% below.
    QTest::newRow("even count: median between the middle two")
        << HourlyBefore({600, 700, 900, 1000, 1100, 1200}) << 760 << PriceBand::Usual
        << QStringLiteral("价位一般：比近60天中位数低20%");
    QTest::newRow("ties: equal to every reading is usual")
        << HourlyBefore({800, 800, 800, 800, 800}) << 800 << PriceBand::Usual
        << QStringLiteral("价位一般：与近60天中位数持平");
    // Median 800: 500 is 300/800 = 37.5% below, shown as 38%, and it is Low because it ties the
    // lowest two.
    QTest::newRow("ties: equal to the lowest two of five is low")
        << HourlyBefore({500, 500, 800, 900, 1000}) << 500 << PriceBand::Low
        << QStringLiteral("价位低：比近60天中位数低38%");
    // Median 800: 1000 is 200/800 = 25% above.
    QTest::newRow("ties: equal to the highest two of five is high")
        << HourlyBefore({500, 600, 800, 1000, 1000}) << 1000 << PriceBand::High
        << QStringLiteral("价位高：比近60天中位数高25%");
    QTest::newRow("order of the points does not matter")
        << EarlierList{{3, 900}, {1, 600}, {5, 1000}, {2, 800}, {4, 700}} << 500 << PriceBand::Low
        << QStringLiteral("价位低：近60天最低");
}

void tst_PriceBand::verdict()
{
    QFETCH(EarlierList, earlier);
    QFETCH(qint32, price);
    QFETCH(PriceBand, band);
    QFETCH(QString, text);

    // The points reach JudgePrice in the order given, which the last row shuffles.
    const PriceVerdict verdict = JudgePrice(price, kAt, Points(earlier));
    QCOMPARE(verdict.band, band);
    QCOMPARE(VerdictText(verdict), text);
}

QTEST_GUILESS_MAIN(tst_PriceBand)
#include "tst_price_band.moc"
