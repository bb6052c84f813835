// The history window's chart on a real X server, with the fonts and sizes
// of a desktop: a year of readings draws one point per pixel column, and
// resizing the window picks the points afresh without moving the axes. The
// plot's size depends on the width of the axis labels: a redraw that set
// the axes again on every size change never came to rest.

#include "gui/history_window.h"
#include "support/test_window.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QRandomGenerator>
#include <QValueAxis>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

class tst_HistoryChartX11 : public QObject {
    Q_OBJECT

private slots:
    void aYearDrawsOnePointPerColumn();
};

void tst_HistoryChartX11::aYearDrawsOnePointPerColumn()
{
    const Route route{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};
    TestWindow w;
    w.fillLists(QDate(2026, 12, 20));
    w.edit("txtFromCity")->setText(route.from);
    w.edit("txtToCity")->setText(route.to);
    // Open on no readings yet: the chart is hidden behind the note.
    w.click("cmdMonitor");
    Find<QAction>(*w, "actPriceHistory")->trigger();
    auto *history = w->findChild<HistoryWindow *>();
    QVERIFY(history);
    QVERIFY(QTest::qWaitForWindowExposed(history));

    // A year of readings, drifting between 300 and 780: the axis
    // rounds up to 1000, whose labels are wider than 848's.
    QRandomGenerator random(7);
    const QDateTime start(QDate(2025, 12, 20), QTime(0, 0));
    int price = 600;
    for (int i = 0; i < 20000; ++i) {
        price = std::clamp(price + int(random.bounded(17)) - 8, 300, 780);
        w.history.readings.push_back({start.addSecs(i * 1577), route, price, 700});
    }
    w.history.readings[12345].price = 222;

    // A new watch reads them into the shown window, as a store's late answer does.
    w.click("cmdMonitor");
    auto *view = Find<QChartView>(*history, "chartPrice");
    QChart *chart = view->chart();
    QXYSeries *prices = nullptr;
    for (QAbstractSeries *series : chart->series())
        if (series->name() == QStringLiteral("最低价格"))
            prices = static_cast<QXYSeries *>(series);
    QVERIFY(prices);
    auto *priceAxis = static_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
    const qreal top = priceAxis->max();

    for (int width : {900, 480, 1100}) {
        history->resize(width, 420);
        QTRY_COMPARE(prices->count(), int(ColumnLows(w.history.points(route), int(chart->plotArea().width())).size()));
        QVERIFY(prices->count() <= int(chart->plotArea().width()));
        bool lowDrawn = false;
        for (const QPointF &p : prices->points())
            lowDrawn = lowDrawn || p.y() == 222;
        QVERIFY(lowDrawn);
        QCOMPARE(priceAxis->max(), top);
    }
}

QTEST_MAIN(tst_HistoryChartX11)
#include "tst_history_chart_x11.moc"
