// The history window "价格走势": the ways into it from the main window, what
// its chart shows, the point under the mouse, the export, and a window that
// follows a newly started watch. The history is the in-memory double.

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
    static QList<qreal> Prices(QXYSeries *series)
    {
        QList<qreal> prices;
        for (const QPointF &p : series->points())
            prices << p.y();
        return prices;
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

class HistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opens_data();
    void opens();
    void priceLabelsSayHowToOpen();
    void chartOfTheWatchedRoute();
    void nothingYetSaysSo();
    void hoverNamesThePoint();
    void newReadingJoinsTheChart();
    void followsANewWatch();
    void exportWritesTheRowsShown();
    void readableByScreenReader();
};

void HistoryWindowTest::opens_data()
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
void HistoryWindowTest::opens()
{
    QFETCH(Entry, entry);
    QFETCH(QString, target);
    WindowWithHistory w;
    w->setPriceText("499");
    w->setHistoryPriceText("450");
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

void HistoryWindowTest::priceLabelsSayHowToOpen()
{
    TestWindow w;
    QCOMPARE(w.label("lblPrice")->toolTip(), kOpenTip);
    QCOMPARE(w.label("lblHistoryPrice")->toolTip(), kOpenTip);
}

// The price line, the dashed watch price, the historical low marked, local
// time along the bottom; readings of other days stay out.
void HistoryWindowTest::chartOfTheWatchedRoute()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    HistoryWindow *history = w.historyWindow();
    QVERIFY(history);
    QCOMPARE(Find<QLabel>(*history, "lblRoute")->text(), QStringLiteral("北京 → 上海 12月20日"));
    QVERIFY(w.chartView()->isVisible());
    QVERIFY(!Find<QLabel>(*history, "lblNoReadings")->isVisible());

    QCOMPARE(WindowWithHistory::Prices(w.series("最低价格")), (QList<qreal>{520, 450, 499}));
    QXYSeries *watch = w.series("关注价格");
    QCOMPARE(WindowWithHistory::Prices(watch), (QList<qreal>{600, 520}));
    QCOMPARE(watch->pen().style(), Qt::DashLine);
    QCOMPARE(w.series("历史最低")->points(), (QList<QPointF>{QPointF(At(6).toMSecsSinceEpoch(), 450)}));

    auto *timeAxis = qobject_cast<QDateTimeAxis *>(w.chartView()->chart()->axes(Qt::Horizontal).first());
    QVERIFY(timeAxis);
    QVERIFY(timeAxis->min() <= At(0) && timeAxis->max() >= At(12));
    QCOMPARE(timeAxis->min().timeSpec(), Qt::LocalTime);
}

void HistoryWindowTest::nothingYetSaysSo()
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
void HistoryWindowTest::hoverNamesThePoint()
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

void HistoryWindowTest::newReadingJoinsTheChart()
{
    WindowWithHistory w;
    w.click("cmdMonitor");
    w.pressOpenKey();
    w.clock.pinned = At(20);
    w->setWatchPriceText("499");
    w.watch().trackPrice("430");
    QCOMPARE(w.history.readings.size(), std::size_t(5));
    QCOMPARE(WindowWithHistory::Prices(w.series("最低价格")), (QList<qreal>{520, 450, 499, 430}));
    QCOMPARE(WindowWithHistory::Prices(w.series("历史最低")), QList<qreal>{430});
    QCOMPARE(w.history.loads, 1);
}

void HistoryWindowTest::followsANewWatch()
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
    QCOMPARE(WindowWithHistory::Prices(w.series("最低价格")), QList<qreal>{610});
}

// The export writes every reading of the route shown, through a save dialog.
void HistoryWindowTest::exportWritesTheRowsShown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("走势.csv");
    WindowWithHistory w;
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
    QCOMPARE(file.readAll(), HistoryCsv(kRoute, w.history.points(kRoute)));
    QVERIFY(Find<QLabel>(*history, "lblExport")->text().startsWith(QStringLiteral("已导出 3 条价格记录")));
}

void HistoryWindowTest::readableByScreenReader()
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

QTEST_MAIN(HistoryWindowTest)
#include "tst_history_window.moc"
