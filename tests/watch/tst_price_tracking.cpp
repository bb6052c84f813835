// Price tracking with its alerts, the tray tooltip and the window state.

#include "core/gbk.h"
#include "core/price.h"
#include "support/files.h"
#include "support/test_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {
// The exact texts the window writes to its message label and sends in notifications for a watch
// alert and a new low.
const QString kWatchAlert = QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)");
const QString kHistoryAlert = QStringLiteral("当前价格是新的历史最低价格，请关注！");
} // namespace

class tst_PriceTracking : public QObject {
    Q_OBJECT

private slots:
    void extractDigits_data();
    void extractDigits();
    void priceValue_data();
    void priceValue();
    void trackPrice_data();
    void trackPrice();
    void bothAlertsRestoreOnceAndRaise();
    void labelsOnlyShowThePrices();
    void watchPriceBoxHandsOverWhatIsTyped();
    void alertNotificationSaysTheBand_data();
    void alertNotificationSaysTheBand();
    void trayTipCutAtCharacterBoundary();
    void minimiseWithTrayHidesAndShowsIcon();
    void newPriceInTrayUpdatesTooltip();
    void alertBringsWindowBackFromTray();
    void trayClicks_data();
    void trayClicks();
    void withoutTrayMinimiseStaysOrdinary();
    void balloonBorrowsTheIcon_data();
    void balloonBorrowsTheIcon();
};

// Only ASCII digits are kept. Thousands separators, units, signs and decimal points all fall away,
// so "-12.50" gives "1250".
void tst_PriceTracking::extractDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("thousands and unit") << "1,280元起"
                                        << "1280";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no digits") << "免费"
                               << "";
    QTest::newRow("sign and point") << "-12.50"
                                    << "1250";
    // Full-width digits are not ASCII digits and are dropped, leaving only the "3".
    QTest::newRow("full-width digits dropped") << "１２3"
                                               << "3";
    QTest::newRow("percent and yen") << "%¥2,805"
                                     << "2805";
}

void tst_PriceTracking::extractDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(ExtractDigits(text), digits);
}

// PriceValue reads a digit string as a 32-bit number. Leading zeros are allowed; an empty text, or
// anything past 2147483647 (even one more), has no value.
void tst_PriceTracking::priceValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "520" << true << 520;
    QTest::newRow("leading zeros") << "0999" << true << 999;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("out of range") << "2147483648" << false << 0;
    QTest::newRow("very long") << "99999999999999999999" << false << 0;
}

void tst_PriceTracking::priceValue()
{
    QFETCH(QString, text);
    QFETCH(bool, hasValue);
    QFETCH(int, value);
    const auto v = PriceValue(text);
    QCOMPARE(v.has_value(), hasValue);
    if (hasValue)
        QCOMPARE(*v, value);
}

// The same rules as TrackPrice, driven through the window. Message is the label text before the
// reading, and messageAfter is the text after it.
void tst_PriceTracking::trackPrice_data()
{
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("priceText");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("watchAfter");
    QTest::addColumn<QString>("historyAfter");
    QTest::addColumn<QString>("messageAfter");

    const QString waiting = QStringLiteral("正在自动查询航班信息，请等待......");
    // Both alerts fire, and the new-low text is the one left in the label.
    QTest::newRow("both alerts, history message wins") << "500"
                                                       << "480" << waiting << "¥450"
                                                       << "450"
                                                       << "450"
                                                       << "450" << kHistoryAlert;
    QTest::newRow("watch alert only") << "500"
                                      << "480" << waiting << "490"
                                      << "490"
                                      << "490"
                                      << "480" << kWatchAlert;
    QTest::newRow("equal prices alert nothing") << "500"
                                                << "500" << waiting << "500"
                                                << "500"
                                                << "500"
                                                << "500" << waiting;
    QTest::newRow("numeric, not textual") << "1000"
                                          << "" << waiting << "999"
                                          << "999"
                                          << "999"
                                          << "999" << kWatchAlert;
    QTest::newRow("higher history by number") << ""
                                              << "1000" << waiting << "999"
                                              << "999"
                                              << ""
                                              << "999" << kHistoryAlert;
    QTest::newRow("first price taken silently") << ""
                                                << "" << waiting << "520"
                                                << "520"
                                                << ""
                                                << "520" << waiting;
    QTest::newRow("one-character history overwritten") << ""
                                                       << "9" << waiting << "120"
                                                       << "120"
                                                       << ""
                                                       << "120" << waiting;
    QTest::newRow("no digits: empty price, long history kept") << "500"
                                                               << "480" << waiting << "免费"
                                                               << ""
                                                               << "500"
                                                               << "480" << waiting;
    QTest::newRow("no digits: one-character history emptied") << "500"
                                                              << "7" << waiting << "免费"
                                                              << ""
                                                              << "500"
                                                              << "" << waiting;
    QTest::newRow("empty watch never alerts") << ""
                                              << "480" << waiting << "600"
                                              << "600"
                                              << ""
                                              << "480" << waiting;
    QTest::newRow("price beyond 32 bits has no value") << "500"
                                                       << "480" << waiting << "99999999999"
                                                       << "99999999999"
                                                       << "500"
                                                       << "480" << waiting;
}

void tst_PriceTracking::trackPrice()
{
    QFETCH(QString, watch);
    QFETCH(QString, history);
    QFETCH(QString, message);
    QFETCH(QString, priceText);
    QFETCH(QString, price);
    QFETCH(QString, watchAfter);
    QFETCH(QString, historyAfter);
    QFETCH(QString, messageAfter);

    // The watch box, the low and the message are set first. The state check then confirms the
    // window read the watch price and low back from them, with no current price yet.
    TestWindow w;
    w.edit("txtAlarmPrice")->setText(watch);
    w.setHistoricalLow(history);
    w.label("lblMessage")->setText(message);
    QCOMPARE(w.state().prices, (WatchPrices{"", history, watch}));

    w.trackPrice(priceText);

    QCOMPARE(w.label("lblPrice")->text(), price);
    QCOMPARE(w.edit("txtAlarmPrice")->text(), watchAfter);
    QCOMPARE(w.label("lblHistoryPrice")->text(), historyAfter);
    QCOMPARE(w.label("lblMessage")->text(), messageAfter);
    // The tray tooltip is built from the shown price and the low as they stand after the reading.
    QCOMPARE(w.tray.toolTip, TrayTipText(price, historyAfter));
    // An alert is the only thing that changes the message in these rows. Each alert also puts the
    // window on top, and a row without one must leave the flag off.
    const bool alerted = messageAfter != message;
    QCOMPARE(bool(w->windowFlags() & Qt::WindowStaysOnTopHint), alerted);
}

void tst_PriceTracking::bothAlertsRestoreOnceAndRaise()
{
    TestWindow w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.edit("txtAlarmPrice")->setText("500");
    w.setHistoricalLow("480");
    // With a tray icon available, minimising hides the window and shows the icon once.
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(w.tray.shows, 1);
    QVERIFY(w.tray.visible);

    // 450 raises both alerts. Each one tries to bring the window back, but only the first has
    // anything to do, so the icon is hidden once.
    w.trackPrice("450");

    QVERIFY(!(w->windowState() & Qt::WindowMinimized));
    QVERIFY(w->isVisible());
    QVERIFY(!w.tray.visible);
    QCOMPARE(w.tray.hides, 1); // restored once; the second restore finds nothing to do
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w.tray.toolTip, QStringLiteral("当前最低价格：450  历史最低价格：450"));
}

// The captions show the watch's prices and are never read back: a caption
// changed behind the watch's back neither decides an alert nor is saved.
void tst_PriceTracking::labelsOnlyShowThePrices()
{
    TestWindow w;
    w.fillLists();
    // The prices are the current price, the low and the watch price, in that order. The captions
    // are then overwritten with 100 and 1.
    w.setPrices({"", "480", "500"});
    w.label("lblHistoryPrice")->setText("100");
    w.label("lblPrice")->setText("1");

    // Had the captions been read back, 450 would not be under 100. The new-low alert shows the
    // rules used 480.
    w.trackPrice("450");

    QCOMPARE(w.label("lblMessage")->text(), kHistoryAlert);
    QCOMPARE(w.label("lblHistoryPrice")->text(), QStringLiteral("450"));
    QCOMPARE(w.edit("txtAlarmPrice")->text(), QStringLiteral("450"));

    // After shut-down the log holds 450 for both prices, not the 99 put in the caption.
    w.label("lblHistoryPrice")->setText("99");
    w->shutDown();
    QVERIFY(ReadAll(w.root.filePath("program/log.dat")).contains("Price: 450\r\nAlarm: 450\r\n"));
}

// What the user types into the watch price box is the watch price, at once;
// a price the watch lowers shows in the box.
void tst_PriceTracking::watchPriceBoxHandsOverWhatIsTyped()
{
    TestWindow w;
    w.setHistoricalLow("480");
    // Each typed key reaches the watch state at once, with no need to finish the edit.
    QTest::keyClicks(w.edit("txtAlarmPrice"), "700");
    QCOMPARE(w.state().prices.watch, QStringLiteral("700"));

    // 650 is under the typed 700, so the watch alert fires and the box shows 650.
    w.trackPrice("650");
    QCOMPARE(w.label("lblMessage")->text(), kWatchAlert);
    QCOMPARE(w.edit("txtAlarmPrice")->text(), QStringLiteral("650"));

    // Cleared by the user, there is no watch price: a lower price raises no watch alert.
    w.edit("txtAlarmPrice")->clear();
    QCOMPARE(w.state().prices.watch, QString());
    w.label("lblMessage")->clear();
    // The low is still 480 and the watch price is empty, so 600 raises nothing. The cleared
    // message and box stay empty.
    w.trackPrice("600");
    QVERIFY(w.label("lblMessage")->text().isEmpty());
    QVERIFY(w.edit("txtAlarmPrice")->text().isEmpty());
}

// The desktop notification of an alert says where the price stands among
// the route's earlier readings, never counting the reading itself, however
// far the clock has moved since it was kept; the alert itself stays its
// last line.
void tst_PriceTracking::alertNotificationSaysTheBand_data()
{
    // The route's earlier prices, the last one an hour before now. The reading under test never
    // counts among them.
    QTest::addColumn<QList<int>>("earlier"); // readings of the route, one hour apart, before this one
    QTest::addColumn<QString>("priceText");
    QTest::addColumn<QStringList>("bodies");
    QTest::addColumn<int>("clockStepMs"); // how far the clock moves at every reading of it

    const QString band = QStringLiteral("价位低：近60天最低\n");
    const QStringList tooFew{QStringLiteral("近60天只有2次读数，还不能判断价格高低\n") + kWatchAlert,
                             QStringLiteral("近60天只有2次读数，还不能判断价格高低\n") + kHistoryAlert};
    // 450 is below all five earlier readings, so the band line calls it the lowest of the period.
    QTest::newRow("a new low among five")
        << QList<int>{600, 700, 800, 900, 1000} << "450" << QStringList{band + kWatchAlert, band + kHistoryAlert} << 0;
    // Each read of the clock moves it on by a second, so the reading's own time drifts past now.
    // It must still be left out of the band.
    QTest::newRow("a new low among five, the clock moving on")
        << QList<int>{600, 700, 800, 900, 1000} << "450" << QStringList{band + kWatchAlert, band + kHistoryAlert}
        << 1000;
    // The median of 400, 420, 800, 900 and 1000 is 800. 490 is 310 below it, and 310 / 800 =
    // 38.75%, shown as 39%. 490 is above the low 480, so only the watch alert is sent.
    QTest::newRow("watch alert, usual price")
        << QList<int>{400, 420, 800, 900, 1000} << "490"
        << QStringList{QStringLiteral("价位一般：比近60天中位数低39%\n") + kWatchAlert} << 0;
    // With two earlier readings the band line says there are too few to judge. It is used for both
    // alerts.
    QTest::newRow("too few readings say so") << QList<int>{600, 700} << "450" << tooFew << 0;
    QTest::newRow("too few readings, the clock moving on") << QList<int>{600, 700} << "450" << tooFew << 1000;
}

void tst_PriceTracking::alertNotificationSaysTheBand()
{
    QFETCH(QList<int>, earlier);
    QFETCH(QString, priceText);
    QFETCH(QStringList, bodies);
    QFETCH(int, clockStepMs);

    TestWindow w;
    w.clock.stepMs = clockStepMs;
    WatchState state = w.state();
    // The route is set on both the state and the watched route before restoring, so the
    // notification title names it.
    const Route route{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};
    state.route = route;
    state.watched.route = route;
    w.restoreState(state);
    const QDateTime now = w.clock.now();
    // Reading i is kept (size − i) hours before now. With five readings that is 5 hours back for
    // the first and 1 hour for the last.
    for (int i = 0; i < earlier.size(); ++i)
        w.history.record({now.addSecs(-3600 * (earlier.size() - i)), route, earlier[i], std::nullopt});
    w.edit("txtAlarmPrice")->setText("500");
    w.setHistoricalLow("480");

    w.trackPrice(priceText);

    QStringList expected;
    for (const QString &body : bodies)
        expected << QStringLiteral("北京 → 上海 12月20日 ¥") + priceText + "\n" + body;
    // Each notice is the route, date and price, then the band, then the alert text. The watch
    // notice comes before the new-low notice, and the check retries until the list matches.
    QTRY_COMPARE(w.notifier.sent, expected);
}

void tst_PriceTracking::trayTipCutAtCharacterBoundary()
{
    // Two prices of up to 16 digits always fit the 63 bytes.
    const QString sixteen = QStringLiteral("1234567890123456");
    QCOMPARE(CutToGbkBytes(TrayTipText(sixteen, sixteen), 63), TrayTipText(sixteen, sixteen));
    // The first caption takes 14 bytes; a long price fills the rest.
    const QString longPrice(60, QLatin1Char('9'));
    QCOMPARE(CutToGbkBytes(TrayTipText(longPrice, "1"), 63),
             QStringLiteral("当前最低价格：") + longPrice.left(63 - 14));
    // A cut never halves a double-byte character.
    QCOMPARE(CutToGbkBytes(QStringLiteral("价格价格"), 5), QStringLiteral("价格"));
    QCOMPARE(CutToGbkBytes(QStringLiteral("价格价格"), 6), QStringLiteral("价格价"));
}

void tst_PriceTracking::minimiseWithTrayHidesAndShowsIcon()
{
    TestWindow w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.setPrices({"520", "480", ""});
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(w.tray.visible);
    QCOMPARE(w.tray.toolTip, QStringLiteral("当前最低价格：520  历史最低价格：480"));

    // Maximising or resizing the shown window adds no icon.
    w.tray.click(TrayIcon::Click::Left);
    QVERIFY(w->isVisible());
    QVERIFY(!w.tray.visible);
    const int shows = w.tray.shows;
    // Showing the window in other states while it is visible must not show the icon again.
    w->showMaximized();
    w->showNormal();
    QCOMPARE(w.tray.shows, shows);
    QVERIFY(!w.tray.visible);

    // Closing the window while it sits in the tray takes the icon away.
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(w.tray.visible);
    // Closing while in the tray must hide the icon.
    w->close();
    QVERIFY(!w.tray.visible);
}

void tst_PriceTracking::newPriceInTrayUpdatesTooltip()
{
    TestWindow w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    // The first price raises no alert, so the window stays in the tray and only the tooltip
    // changes.
    w.trackPrice("600"); // first price: no alert, history taken silently
    QVERIFY(!w->isVisible());
    QVERIFY(w.tray.visible);
    QCOMPARE(w.tray.toolTip, QStringLiteral("当前最低价格：600  历史最低价格：600"));
}

void tst_PriceTracking::alertBringsWindowBackFromTray()
{
    TestWindow w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.edit("txtAlarmPrice")->setText("700");
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    // 650 is under the watch price 700. The alert restores the window and hides the icon.
    w.trackPrice("650");
    QVERIFY(w->isVisible());
    QVERIFY(!w.tray.visible);
    QCOMPARE(w.label("lblMessage")->text(), kWatchAlert);
}

void tst_PriceTracking::trayClicks_data()
{
    QTest::addColumn<int>("click");
    QTest::addColumn<bool>("restores");
    // Left and double clicks restore the window; right and middle clicks leave it minimised with
    // the icon shown.
    QTest::newRow("left") << int(TrayIcon::Click::Left) << true;
    QTest::newRow("double") << int(TrayIcon::Click::Double) << true;
    QTest::newRow("right") << int(TrayIcon::Click::Right) << false;
    QTest::newRow("middle") << int(TrayIcon::Click::Middle) << false;
}

void tst_PriceTracking::trayClicks()
{
    QFETCH(int, click);
    QFETCH(bool, restores);
    TestWindow w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    w.tray.click(TrayIcon::Click(click));
    QCOMPARE(w->isVisible(), restores);
    QCOMPARE(w.tray.visible, !restores);
    QCOMPARE(bool(w->windowState() & Qt::WindowMinimized), !restores);
}

void tst_PriceTracking::withoutTrayMinimiseStaysOrdinary()
{
    TestWindow w;
    // Without a tray, a minimised window stays visible and no icon is shown. An alert still takes
    // it out of the minimised state.
    w.tray.available = false;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w->showMinimized();
    QTest::qWait(50);
    // No icon could bring a hidden window back: it stays a minimised window.
    QVERIFY(w->isVisible());
    QCOMPARE(w.tray.shows, 0);
    w.edit("txtAlarmPrice")->setText("500");
    w.trackPrice("450");
    QVERIFY(!(w->windowState() & Qt::WindowMinimized));
}

// The balloon that stands in for a notification no service took needs a
// visible icon: a hidden one is shown for the balloon's time and hidden
// after it, unless the window has gone to the notification area meanwhile.
void tst_PriceTracking::balloonBorrowsTheIcon_data()
{
    // inTray says where the window is when the balloon comes. During says what happens while the
    // balloon shows. iconAfter says whether the icon is visible once the balloon's timer has
    // ended.
    QTest::addColumn<bool>("inTray");    // when the balloon comes
    QTest::addColumn<QString>("during"); // what the user does while it shows
    QTest::addColumn<bool>("iconAfter");
    QTest::newRow("window shown: the icon comes for the balloon and goes") << false << "" << false;
    QTest::newRow("window in the tray: the balloon on its icon, which stays") << true << "" << true;
    QTest::newRow("window goes to the tray meanwhile: the icon stays its own") << false << "minimise" << true;
    QTest::newRow("shut-down meanwhile: the icon goes at once") << false << "close" << false;
}

void tst_PriceTracking::balloonBorrowsTheIcon()
{
    QFETCH(bool, inTray);
    QFETCH(QString, during);
    QFETCH(bool, iconAfter);
    TestWindow w(0.01);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    if (inTray) {
        w->showMinimized();
        QTRY_VERIFY(!w->isVisible());
    }

    QVERIFY(w.notifier.fallback);
    // Calling the fallback directly shows one tray message, the title and body joined by a
    // newline. It also shows the icon.
    w.notifier.fallback(QStringLiteral("北京 → 上海 12月20日 ¥450"), kHistoryAlert);
    QCOMPARE(w.tray.messages, QStringList{QStringLiteral("北京 → 上海 12月20日 ¥450\n") + kHistoryAlert});
    QVERIFY(w.tray.visible);

    if (during == "minimise") {
        w->showMinimized();
        QTRY_VERIFY(!w->isVisible());
    } else if (during == "close") {
        w->close();
        QVERIFY(!w.tray.visible);
    }
    // The check waits for the balloon timer to stop before it asks whether the icon is still
    // shown.
    QTRY_VERIFY(!Find<QTimer>(*w.window, "trayBalloon")->isActive());
    QCOMPARE(w.tray.visible, iconAfter);
}

// A window with widgets needs a full application, unlike the rules tests.
QTEST_MAIN(tst_PriceTracking)
#include "tst_price_tracking.moc"
