// The watch's price rules as a pure function: the prices before a reading
// and the price text read, to the prices after it and the alerts raised.

#include "watch/watch_prices.h"

#include <QtTest>

using namespace quarn;

namespace {

using Alerts = QList<PriceAlert>;
// Each list gives the alerts in the order TrackPrice must return them. kBoth puts the watch alert
// before the new-low alert.
const Alerts kNone;
const Alerts kWatch{PriceAlert::BelowWatchPrice};
const Alerts kLow{PriceAlert::NewLow};
const Alerts kBoth{PriceAlert::BelowWatchPrice, PriceAlert::NewLow};

// A value as the table writes it: -1 for none.
std::optional<qint32> Value(qint64 value)
{
    // Negative table values mean "no value", and every other one is cast to 32 bits. The largest
    // value in the table is 2147483647, the qint32 maximum, so the cast loses nothing.
    return value < 0 ? std::nullopt : std::optional<qint32>(qint32(value));
}

} // namespace

// Lets a data column carry a list of PriceAlert values.
Q_DECLARE_METATYPE(Alerts)

class tst_PriceRules : public QObject {
    Q_OBJECT

private slots:
    void trackPrice_data();
    void trackPrice();
};

void tst_PriceRules::trackPrice_data()
{
    // Watch and low are the texts before the reading, and priceText is the raw text read. Current,
    // watchAfter and lowAfter are the texts after it; the last three columns hold the numbers
    // TrackPrice reports for the reading and the two earlier prices.
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("priceText");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("watchAfter");
    QTest::addColumn<QString>("lowAfter");
    QTest::addColumn<Alerts>("alerts");
    QTest::addColumn<qint64>("price");       // the reading's value; -1: none
    QTest::addColumn<qint64>("watchBefore"); // -1: none
    QTest::addColumn<qint64>("lowBefore");   // -1: none

    // 450 is below both the watch price 500 and the low 480. Both alerts are raised and both
    // prices become 450. Current keeps only the digits of the text read.
    QTest::newRow("both alerts, the watch check first") << "500"
                                                        << "480"
                                                        << "¥450"
                                                        << "450"
                                                        << "450"
                                                        << "450" << kBoth << 450LL << 500LL << 480LL;
    // 490 is below the watch price 500 but above the low 480. Only the watch price follows it
    // down.
    QTest::newRow("watch alert only") << "500"
                                      << "480"
                                      << "490"
                                      << "490"
                                      << "490"
                                      << "480" << kWatch << 490LL << 500LL << 480LL;
    // A price equal to the watch price and the low raises nothing, so an alert needs a strictly
    // lower price.
    QTest::newRow("equal prices alert nothing") << "500"
                                                << "500"
                                                << "500"
                                                << "500"
                                                << "500"
                                                << "500" << kNone << 500LL << 500LL << 500LL;
    // "999" sorts after "1000" as text but is lower as a number. The watch alert shows the
    // comparison is numeric.
    QTest::newRow("numeric, not textual") << "1000"
                                          << ""
                                          << "999"
                                          << "999"
                                          << "999"
                                          << "999" << kWatch << 999LL << 1000LL << -1LL;
    // An empty watch price gives no watch alert and stays empty. The low of 1000 still drops to
    // 999 with a new-low alert.
    QTest::newRow("higher low by number") << ""
                                          << "1000"
                                          << "999"
                                          << "999"
                                          << ""
                                          << "999" << kLow << 999LL << -1LL << 1000LL;
    // With no low yet, the first price becomes the low without an alert.
    QTest::newRow("first price taken silently") << ""
                                                << ""
                                                << "520"
                                                << "520"
                                                << ""
                                                << "520" << kNone << 520LL << -1LL << -1LL;
    // A one-character low counts as none, so 120 replaces the low of 9 even though 120 is higher.
    // No alert is raised.
    QTest::newRow("one-character low overwritten, higher or not") << ""
                                                                  << "9"
                                                                  << "120"
                                                                  << "120"
                                                                  << ""
                                                                  << "120" << kNone << 120LL << -1LL << -1LL;
    // Here lowBefore is reported as none, so 450 under the one-character 7 raises no new-low
    // alert. The watch alert still fires, and the low becomes 450.
    QTest::newRow("one-character low counts as none before the reading") << "500"
                                                                         << "7"
                                                                         << "450"
                                                                         << "450"
                                                                         << "450"
                                                                         << "450" << kWatch << 450LL << 500LL << -1LL;
    // A text without digits leaves current empty and the price without a value. The watch price
    // and a low longer than one character stay as they were.
    QTest::newRow("no digits: empty price, long low kept") << "500"
                                                           << "480"
                                                           << "免费"
                                                           << ""
                                                           << "500"
                                                           << "480" << kNone << -1LL << 500LL << 480LL;
    // A digitless reading empties a one-character low instead of keeping it.
    QTest::newRow("no digits: one-character low emptied") << "500"
                                                          << "7"
                                                          << "免费"
                                                          << ""
                                                          << "500"
                                                          << "" << kNone << -1LL << 500LL << -1LL;
    // With no watch price, 600 above the low 480 changes nothing but the current text.
    QTest::newRow("empty watch never alerts") << ""
                                              << "480"
                                              << "600"
                                              << "600"
                                              << ""
                                              << "480" << kNone << 600LL << -1LL << 480LL;
    // Eleven digits do not fit 32 bits, so the price has no value and is compared with nothing.
    // The digits are still shown as current.
    QTest::newRow("price beyond 32 bits has no value, but is shown") << "500"
                                                                     << "480"
                                                                     << "99999999999"
                                                                     << "99999999999"
                                                                     << "500"
                                                                     << "480" << kNone << -1LL << 500LL << 480LL;
    // A low too large for 32 bits also has no value, yet it is kept. Unlike the one-character low,
    // 450 does not replace it, and no alert is raised.
    QTest::newRow("low beyond 32 bits has no value and stays") << ""
                                                               << "99999999999"
                                                               << "450"
                                                               << "450"
                                                               << ""
                                                               << "99999999999" << kNone << 450LL << -1LL << -1LL;
    // 2147483647 is the largest qint32, so it still has a value and becomes the first low.
    QTest::newRow("largest price") << ""
                                   << ""
                                   << "2147483647"
                                   << "2147483647"
                                   << ""
                                   << "2147483647" << kNone << 2147483647LL << -1LL << -1LL;
    // "5 0" has no value, so watchBefore is none and no watch alert fires. The text stays as
    // typed, while the low still drops from 480 to 450.
    QTest::newRow("a watch price of text the box took has no value") << "5 0"
                                                                     << "480"
                                                                     << "450"
                                                                     << "450"
                                                                     << "5 0"
                                                                     << "450" << kLow << 450LL << -1LL << 480LL;
    // Leading zeros compare as 500, 480 and 490, so only the watch alert fires. The texts keep
    // their zeros, and the watch price becomes "0490".
    QTest::newRow("leading zeros compare by number") << "0500"
                                                     << "0480"
                                                     << "0490"
                                                     << "0490"
                                                     << "0490"
                                                     << "0480" << kWatch << 490LL << 500LL << 480LL;
}

void tst_PriceRules::trackPrice()
{
    QFETCH(QString, watch);
    QFETCH(QString, low);
    QFETCH(QString, priceText);
    QFETCH(QString, current);
    QFETCH(QString, watchAfter);
    QFETCH(QString, lowAfter);
    QFETCH(Alerts, alerts);
    QFETCH(qint64, price);
    QFETCH(qint64, watchBefore);
    QFETCH(qint64, lowBefore);

    // The current text "310" before the reading appears in no expectation. Each row shows current
    // replaced by the new reading's digits.
    const WatchPrices before{QStringLiteral("310"), low, watch};
    // TrackPrice touches no window. It returns the new price texts, the alerts raised, and the
    // parsed values for the reading and the two earlier prices.
    const PriceStep step = TrackPrice(before, priceText);

    QCOMPARE(step.prices.current, current);
    QCOMPARE(step.prices.watch, watchAfter);
    QCOMPARE(step.prices.historicalLow, lowAfter);
    QCOMPARE(step.alerts, alerts);
    QCOMPARE(step.price, Value(price));
    QCOMPARE(step.watchBefore, Value(watchBefore));
    QCOMPARE(step.lowBefore, Value(lowBefore));
}

QTEST_GUILESS_MAIN(tst_PriceRules)
#include "tst_price_rules.moc"
