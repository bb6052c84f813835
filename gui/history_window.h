#pragma once
// The history window "价格走势": the lowest price of one route and date over
// time, with the watch price dashed and the historical low marked; the price
// line breaks where queries failed, so that a watch that read nothing never
// looks like a steady price; hovering names a point's price and time, or how
// a failed query ended; "前一天" and "后一天" show another departure date of
// the same route; "导出 CSV" writes the readings out. The readings are
// read in the history's own thread; the chart draws one point per pixel
// column (its lowest), so long histories stay quick.

#include "core/price_history.h"

#include <QList>
#include <QPointF>
#include <QWidget>
#include <vector>

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QXYSeries;

namespace quarn {

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWindow(PriceHistory &history, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // Reads the route's readings afresh and draws them.
    void showRoute(const Route &route);
    // A button beside "导出 CSV" for the action, whose shortcut works here too.
    void offerAction(QAction *action);

signals:
    // The readings of the route are in the chart (or the note says there are
    // none); count takes in the failed queries.
    void readingsShown(int count);
    // An export ended; problem is empty when the file was written.
    void exportFinished(const QString &problem);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void setReadings(std::vector<PricePoint> points);
    void appendReading(const PriceReading &reading);
    void appendFailedQuery(const FailedQuery &query);
    void insertPoint(const PricePoint &point);
    // Sets the axes for the readings and draws them.
    void draw();
    // The band of the latest reading among the readings before it.
    void showBand();
    // Picks the points for the plot's width: the lowest reading of each pixel column.
    void plotPoints();
    // One line series for each unbroken run of drawn prices.
    void drawPriceRuns(const std::vector<QList<QPointF>> &runs);
    void addToChart(QXYSeries *series);
    void describeChart();
    void showPointAt(const QPoint &viewportPos);
    void exportCsv();

    PriceHistory &history_;
    Route route_;
    std::vector<PricePoint> points_; // every reading and failed query of the route, oldest first
    std::vector<std::size_t> shown_; // the drawn ones (a failure: a gap), indices into points_
    int failures_ = 0;               // how many of points_ are failed queries
    int columns_ = 0;                // the plot's width in pixels when they were picked
    quint64 loadGeneration_ = 0;
    bool loading_ = false;

    QLabel *routeLabel_ = nullptr;
    QLabel *bandLabel_ = nullptr;
    QLabel *problemLabel_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QLabel *emptyNote_ = nullptr;
    QChartView *chartView_ = nullptr;
    QChart *chart_ = nullptr;
    QLineSeries *priceSeries_ = nullptr;   // the price line up to its first break, named in the legend
    std::vector<QLineSeries *> priceRuns_; // the price line after each break, in the same pen
    QLineSeries *watchSeries_ = nullptr;
    QScatterSeries *lowSeries_ = nullptr;
    QScatterSeries *hoverSeries_ = nullptr;
    QDateTimeAxis *timeAxis_ = nullptr;
    QValueAxis *priceAxis_ = nullptr;
    QLabel *pointLabel_ = nullptr;
    QLabel *exportLabel_ = nullptr;
    QPushButton *exportButton_ = nullptr;
    QPushButton *previousDateButton_ = nullptr;
    QPushButton *nextDateButton_ = nullptr;
    QHBoxLayout *bottomRow_ = nullptr;
};

} // namespace quarn
