// The history window "价格走势": the ways into it from the main window, what
// its chart shows, where its line breaks for failed queries, the point under
// the mouse, the export, and a window that follows a newly started watch.
// The history is the in-memory double.

#include "core/price_history.h"
#include "gui/history_window.h"
#include "support/test_window.h"

#include <QAccessible>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QContextMenuEvent>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGroupBox>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const Route kRoute{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};
const QString kOpenTip = QStringLiteral("双击查看价格走势 (Ctrl+H)");

QDateTime At(int minute)
{
    return QDateTime(QDate(2026, 12, 12), QTime(9, minute));
}

// A window with three readings of 北京 → 上海 on 12月20日 and one of another day.
struct WindowWithHistory : TestWindow {
    WindowWithHistory()
    {
        fillLists(QDate(2026, 12, 20));
        edit("txtFromCity")->setText(QStringLiteral("北京"));
        edit("txtToCity")->setText(QStringLiteral("上海"));
        history.readings = {{At(0), kRoute, 520, 600},
                            {At(6), kRoute, 450, 520},
                            {At(9), {kRoute.from, kRoute.to, "2026-12-21"}, 300, 600},
                            {At(12), kRoute, 499, std::nullopt}};
        window->show();
        if (!QTest::qWaitForWindowActive(window.get()))
            qFatal("the main window never became active");
    }

    HistoryWindow *historyWindow() { return window->findChild<HistoryWindow *>(); }
    void pressOpenKey() { QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier); }
    QChartView *chartView() { return Find<QChartView>(*historyWindow(), "chartPrice"); }
    QXYSeries *series(const QString &name)
    {
        for (QAbstractSeries *s : chartView()->chart()->series())
            if (s->name() == name)
                return static_cast<QXYSeries *>(s);
        qFatal("no series %s", qPrintable(name));
    }
    static QList<qreal> prices(QXYSeries *series)
    {
        QList<qreal> prices;
        for (const QPointF &p : series->points())
            prices << p.y();
        return prices;
    }
    // The pieces of the price line: each series that draws part of it.
    QList<QLineSeries *> priceRuns()
    {
        QList<QLineSeries *> runs;
        for (QAbstractSeries *s : chartView()->chart()->series())
            if (s->name() == QStringLiteral("最低价格") && static_cast<QXYSeries *>(s)->count() > 0)
                runs << static_cast<QLineSeries *>(s);
        return runs;
    }
    QList<QList<qreal>> runPrices()
    {
        QList<QList<qreal>> runs;
        for (QLineSeries *run : priceRuns())
            runs << prices(run);
        return runs;
    }
};

// Where every control of the main window stands and what it says.
QStringList Layout(const QWidget &window)
{
    QStringList layout;
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        if (w->window() != &window || w->objectName().isEmpty())
            continue;
        QString text;
        if (auto *label = qobject_cast<const QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            text = button->text();
        else if (auto *frame = qobject_cast<const QGroupBox *>(w))
            text = frame->title();
        else if (auto *edit = qobject_cast<const QLineEdit *>(w))
            text = edit->text();
        const QRect g = w->geometry();
        layout << QStringLiteral("%1 %2,%3 %4x%5 %6")
                      .arg(w->objectName())
                      .arg(g.x())
                      .arg(g.y())
                      .arg(g.width())
                      .arg(g.height())
                      .arg(text);
    }
    layout.sort();
    return layout;
}

// A right click on the widget, then a click on the menu's first entry (the
// other watches follow it).
void ChooseFromContextMenu(QWidget *widget)
{
    const QPoint pos = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QVERIFY(!menu->actions().isEmpty());
    QAction *entry = menu->actions().first();
    QCOMPARE(entry->text(), QStringLiteral("价格走势"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
}

enum class Entry { DoubleClick, ContextMenu, Key };

} // namespace

class tst_HistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void opens_data();
    void opens();
    void priceLabelsSayHowToOpen();
    void chartOfTheWatchedRoute();
    void nothingYetSaysSo();
    void hoverNamesThePoint();
    void newReadingJoinsTheChart();
    void bandOfTheLatestReading();
    void failedQueriesBreakTheLine();
    void failedQueryBreaksTheLineAsItHappens();
    void onlyFailedQueriesSaySo();
    void followsANewWatch();
    void anotherDateOfTheRoute();
    void exportWritesTheRowsShown();
    void readableByScreenReader();
};

void tst_HistoryWindow::opens_data()
{
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("target");
    QTest::newRow("double click on the price frame") << Entry::DoubleClick << "Frame3";
    QTest::newRow("double click on the current price") << Entry::DoubleClick << "lblPrice";
    QTest::newRow("double click on the historical price") << Entry::DoubleClick << "lblHistoryPrice";
    QTest::newRow("context menu of the flight list") << Entry::ContextMenu << "listQuarnInfo";
    QTest::newRow("context menu of the price frame") << Entry::ContextMenu << "Frame3";
    QTest::newRow("context menu over a price label") << Entry::ContextMenu << "lblPrice";
    QTest::newRow("Ctrl+H") << Entry::Key << "";
    QTest::newRow("Ctrl+H while typing a city") << Entry::Key << "txtFromCity";
}

// Each way in opens the one window, twice over, and nothing in the main
// window moves or changes its text.
void tst_HistoryWindow::opens()
{
    QFETCH(Entry, entry);
    QFETCH(QString, target);
    WindowWithHistory w;
    w.setPrices({"499", "450", ""});
    const QStringList before = Layout(*w);

    for (int round = 0; round < 2; ++round) {
        QWidget *widget = target.isEmpty() ? nullptr : w->findChild<QWidget *>(target);
        if (auto *list = qobject_cast<QListWidget *>(widget))
            widget = list->viewport();
        switch (entry) {
        case Entry::DoubleClick:
            QTest::mouseDClick(widget, Qt::LeftButton, {}, widget->rect().center());
            break;
        case Entry::ContextMenu:
            ChooseFromContextMenu(widget);
            break;
        case Entry::Key:
            if (widget)
                widget->setFocus();
            QTest::keyClick(widget ? widget : w.window.get(), Qt::Key_H, Qt::ControlModifier);
            break;
        }
        QTRY_VERIFY(w.historyWindow() && w.historyWindow()->isVisible());
        QCOMPARE(w->findChildren<HistoryWindow *>().size(), 1);
        QVERIFY(w.historyWindow()->windowTitle().startsWith(QStringLiteral("价格走势")));
    }
    QCOMPARE(Layout(*w), before);
    QVERIFY(w->isVisible());
}

void tst_HistoryWindow::priceLabelsSayHowToOpen()
{
    TestWindow w;
    QCOMPARE(w.label("lblPrice")->toolTip(), kOpenTip);
    QCOMPARE(w.label("lblHistoryPrice")->toolTip(), kOpenTip);
}

// The price line, the dashed watch price, the historical low marked, local
// time along the bottom; readings of other days stay out.
void tst_HistoryWindow::chartOfTheWatchedRoute()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QVERIFY(history);
    QCOMPARE(Find<QLabel>(*history, "lblRoute")->text(), QStringLiteral("北京 → 上海 12月20日"));
    QVERIFY(w.chartView()->isVisible());
    QVERIFY(!Find<QLabel>(*history, "lblNoReadings")->isVisible());

    QCOMPARE(WindowWithHistory::prices(w.series("最低价格")), (QList<qreal>{520, 450, 499}));
    QXYSeries *watch = w.series("关注价格");
    QCOMPARE(WindowWithHistory::prices(watch), (QList<qreal>{600, 520}));
    QCOMPARE(watch->pen().style(), Qt::DashLine);
    QCOMPARE(w.series("历史最低")->points(), (QList<QPointF>{QPointF(At(6).toMSecsSinceEpoch(), 450)}));

    auto *timeAxis = qobject_cast<QDateTimeAxis *>(w.chartView()->chart()->axes(Qt::Horizontal).first());
    QVERIFY(timeAxis);
    QVERIFY(timeAxis->min() <= At(0) && timeAxis->max() >= At(12));
    QCOMPARE(timeAxis->min().timeSpec(), Qt::LocalTime);
}

void tst_HistoryWindow::nothingYetSaysSo()
{
    TestWindow w;
    w.fillLists(QDate(2026, 12, 20));
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("东京"));
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_H, Qt::ControlModifier);
    auto *history = w->findChild<HistoryWindow *>();
    QVERIFY(history);
    QLabel *note = Find<QLabel>(*history, "lblNoReadings");
    QVERIFY(note->isVisible());
    QCOMPARE(
        note->text(),
        QStringLiteral("还没有北京 → 东京 12月20日的价格记录。开始查询后，每读到一次价格，这里就会画出价格的走势。"));
    QVERIFY(!Find<QChartView>(*history, "chartPrice")->isVisible());
}

// The mouse over the plot names the drawn point nearest in time.
void tst_HistoryWindow::hoverNamesThePoint()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QVERIFY(QTest::qWaitForWindowExposed(history));
    QChartView *view = w.chartView();
    QChart *chart = view->chart();
    QXYSeries *prices = w.series("最低价格");

    const auto pointAt = [&](int minute, qreal price) {
        const QPointF inChart = chart->mapToPosition(QPointF(At(minute).toMSecsSinceEpoch(), price), prices);
        return view->mapFromScene(chart->mapToScene(inChart));
    };
    // Straight to the plot: offscreen, a moved cursor finds whichever window lies at that spot.
    const auto moveTo = [&](const QPoint &pos) {
        QMouseEvent move(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    };
    moveTo(pointAt(6, 450));
    QCOMPARE(Find<QLabel>(*history, "lblPoint")->text(), QStringLiteral("12月12日 09:06  ¥450"));
    // Nearer the last reading than the second.
    moveTo(pointAt(10, 480));
    QCOMPARE(Find<QLabel>(*history, "lblPoint")->text(), QStringLiteral("12月12日 09:12  ¥499"));
}

void tst_HistoryWindow::newReadingJoinsTheChart()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    w.clock.pinned = At(20);
    w.edit("txtAlarmPrice")->setText("499");
    w.trackPrice("430");
    QCOMPARE(w.history.readings.size(), std::size_t(5));
    QCOMPARE(WindowWithHistory::prices(w.series("最低价格")), (QList<qreal>{520, 450, 499, 430}));
    QCOMPARE(WindowWithHistory::prices(w.series("历史最低")), QList<qreal>{430});
    QCOMPARE(w.history.loadedFor.count(w.historyWindow()), 1);
}

// Above the chart: where the latest reading stands among the readings of
// the 60 days before it, or that there are too few of them to tell.
void tst_HistoryWindow::bandOfTheLatestReading()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    QLabel *band = Find<QLabel>(*w.historyWindow(), "lblPriceBand");
    QTRY_COMPARE(band->text(), QStringLiteral("最近一次 ¥499，近60天只有2次读数，还不能判断价格高低"));

    int minute = 13;
    for (int price : {600, 700, 400})
        w.history.record({At(++minute), kRoute, price, std::nullopt});
    QCOMPARE(band->text(), QStringLiteral("最近一次 ¥400，价位低：近60天最低"));
    w.history.record({At(30), kRoute, 650, std::nullopt});
    QCOMPARE(band->text(), QStringLiteral("最近一次 ¥650，价位高：比近60天中位数高28%"));
    // A failed query is no price: the latest reading stays the one judged.
    w.history.recordFailedQuery({At(31), kRoute, QueryOutcome::NotLoaded});
    QCOMPARE(band->text(), QStringLiteral("最近一次 ¥650，价位高：比近60天中位数高28%"));
}

// No line joins two prices across a failed query: each run between failures
// is a piece of its own, in the price line's pen, named once in the legend;
// a price alone between failures shows as a point. Failures stretch the time
// axis, are never the low, and hovering a gap says how the query ended.
void tst_HistoryWindow::failedQueriesBreakTheLine()
{
    WindowWithHistory w;
    const std::vector<FailedQuery> failures = {{At(3), kRoute, QueryOutcome::NotLoaded},
                                               {At(8), kRoute, QueryOutcome::Verification},
                                               {At(10), kRoute, QueryOutcome::Verification},
                                               {At(20), kRoute, QueryOutcome::NoReader}};
    w.history.failedQueries = failures;
    w.history.readings.push_back({At(15), kRoute, 480, std::nullopt});
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QVERIFY(QTest::qWaitForWindowExposed(history));

    QCOMPARE(w.runPrices(), (QList<QList<qreal>>{{520}, {450}, {499, 480}}));
    const QList<QLineSeries *> runs = w.priceRuns();
    for (QLineSeries *run : runs) {
        for (const FailedQuery &failure : failures) {
            const qreal t = failure.time.toMSecsSinceEpoch();
            QVERIFY2(!(run->points().first().x() < t && t < run->points().last().x()),
                     qPrintable(failure.time.toString()));
        }
        QCOMPARE(run->pen(), runs.first()->pen());
        QCOMPARE(run->pointsVisible(), run->count() == 1);
    }
    int named = 0;
    for (QLegendMarker *marker : w.chartView()->chart()->legend()->markers())
        named += marker->isVisible() && marker->label() == QStringLiteral("最低价格");
    QCOMPARE(named, 1);
    // The low's marker stays above the line's pieces.
    const QList<QAbstractSeries *> all = w.chartView()->chart()->series();
    QCOMPARE(all.indexOf(w.series("历史最低")), all.size() - 2);
    QCOMPARE(w.series("历史最低")->points(), (QList<QPointF>{QPointF(At(6).toMSecsSinceEpoch(), 450)}));
    auto *timeAxis = qobject_cast<QDateTimeAxis *>(w.chartView()->chart()->axes(Qt::Horizontal).first());
    QVERIFY(timeAxis->max() >= At(20));

    QChartView *view = w.chartView();
    QChart *chart = view->chart();
    const QPointF inChart = chart->mapToPosition(QPointF(At(3).toMSecsSinceEpoch(), 480), runs.first());
    const QPoint pos = view->mapFromScene(chart->mapToScene(inChart));
    QMouseEvent move(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QCOMPARE(Find<QLabel>(*history, "lblPoint")->text(), QStringLiteral("12月12日 09:03  网页没有打开"));

    QCOMPARE(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Description),
             QStringLiteral("北京 → 上海 12月20日：共 4 次价格记录，最低 ¥450（12月12日 09:06），最近 ¥480（12月12日 "
                            "09:15）；另有 4 次查询没有读到价格，最近一次（12月12日 09:20）网页读取程序无法运行"));
}

// A failure recorded while the window is open ends the run, and the next
// reading starts a new one; read again without it, the line is whole.
void tst_HistoryWindow::failedQueryBreaksTheLineAsItHappens()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    QCOMPARE(w.runPrices(), (QList<QList<qreal>>{{520, 450, 499}}));
    w.history.recordFailedQuery({At(14), kRoute, QueryOutcome::NoFlights});
    w.history.recordFailedQuery({At(14), {kRoute.from, kRoute.to, "2026-12-21"}, QueryOutcome::NoFlights});
    w.clock.pinned = At(20);
    w.trackPrice("430");
    QCOMPARE(w.runPrices(), (QList<QList<qreal>>{{520, 450, 499}, {430}}));
    w.clock.pinned = At(22);
    w.trackPrice("470");
    QCOMPARE(w.runPrices(), (QList<QList<qreal>>{{520, 450, 499}, {430, 470}}));
    QCOMPARE(w.history.loads, 1);

    // Read again without the failure, the line is whole and its second piece gone from the chart.
    const int seriesBefore = int(w.chartView()->chart()->series().size());
    w.history.failedQueries.clear();
    w.click("cmdMonitor");
    QCOMPARE(w.history.loads, 2);
    QCOMPARE(w.runPrices(), (QList<QList<qreal>>{{520, 450, 499, 430, 470}}));
    QCOMPARE(int(w.chartView()->chart()->series().size()), seriesBefore - 1);
}

// Queries that all failed leave no chart to draw: the note says how many
// there were and how the last one ended.
void tst_HistoryWindow::onlyFailedQueriesSaySo()
{
    WindowWithHistory w;
    w.history.readings.clear();
    w.history.failedQueries = {{At(3), kRoute, QueryOutcome::NotLoaded}, {At(8), kRoute, QueryOutcome::Verification}};
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QLabel *note = Find<QLabel>(*history, "lblNoReadings");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("还没有北京 → 上海 12月20日的价格记录：2 次查询都没有读到价格，"
                                          "最近一次（12月12日 09:08）网站要求验证。"));
    QVERIFY(!w.chartView()->isVisible());
}

void tst_HistoryWindow::followsANewWatch()
{
    WindowWithHistory w;
    w.history.readings.push_back({At(30), {"上海", "北京", kRoute.date}, 610, 700});
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QCOMPARE(w.series("最低价格")->count(), 3);

    w.click("cmdChange"); // 上海 → 北京
    w.click("cmdMonitor");
    QCOMPARE(w->findChildren<HistoryWindow *>().size(), 1);
    QCOMPARE(w.historyWindow(), history);
    QCOMPARE(Find<QLabel>(*history, "lblRoute")->text(), QStringLiteral("上海 → 北京 12月20日"));
    QCOMPARE(WindowWithHistory::prices(w.series("最低价格")), QList<qreal>{610});
}

// The day after and the day before of the same route, each with its own readings.
void tst_HistoryWindow::anotherDateOfTheRoute()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QSignalSpy shown(history, &HistoryWindow::readingsShown);
    Find<QPushButton>(*history, "cmdNextDate")->click();
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(Find<QLabel>(*history, "lblRoute")->text(), QStringLiteral("北京 → 上海 12月21日"));
    QCOMPARE(WindowWithHistory::prices(w.series("最低价格")), QList<qreal>{300});
    Find<QPushButton>(*history, "cmdPreviousDate")->click();
    QTRY_COMPARE(shown.count(), 2);
    QCOMPARE(Find<QLabel>(*history, "lblRoute")->text(), QStringLiteral("北京 → 上海 12月20日"));
    QCOMPARE(w.series("最低价格")->count(), 3);
    Find<QPushButton>(*history, "cmdPreviousDate")->click();
    QTRY_COMPARE(shown.count(), 3);
    QCOMPARE(shown.last().first().toInt(), 0);
    QVERIFY(Find<QLabel>(*history, "lblNoReadings")->isVisible());
}

// The export writes every reading and failed query of the route shown, through a save dialog.
void tst_HistoryWindow::exportWritesTheRowsShown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("走势.csv");
    WindowWithHistory w;
    w.history.failedQueries.push_back({At(3), kRoute, QueryOutcome::NotLoaded});
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QSignalSpy finished(history, &HistoryWindow::exportFinished);

    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("价格走势 北京-上海 2026-12-20.csv")));
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Find<QPushButton>(*history, "cmdExport")->click();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toString(), QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    QCOMPARE(csv, HistoryCsv(kRoute, w.history.points(kRoute)));
    QVERIFY(csv.contains(QStringLiteral("09:03:00,北京,上海,2026-12-20,,网页没有打开").toUtf8()));
    QVERIFY(Find<QLabel>(*history, "lblExport")->text().startsWith(QStringLiteral("已导出 3 条价格记录")));
}

void tst_HistoryWindow::readableByScreenReader()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    const auto name = [](QObject *object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QCOMPARE(name(history), QStringLiteral("价格走势"));
    QCOMPARE(name(w.chartView()), QStringLiteral("价格走势图"));
    QCOMPARE(name(Find<QPushButton>(*history, "cmdExport")), QStringLiteral("导出 CSV"));
    // The chart's content in words.
    QCOMPARE(QAccessible::queryAccessibleInterface(w.chartView())->text(QAccessible::Description),
             QStringLiteral(
                 "北京 → 上海 12月20日：共 3 次价格记录，最低 ¥450（12月12日 09:06），最近 ¥499（12月12日 09:12）"));
}

QTEST_MAIN(tst_HistoryWindow)
#include "tst_history_window.moc"
