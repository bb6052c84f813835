#include "gui/history_window.h"

#include "core/error_boundary.h"
#include "core/price_band.h"
#include "core/time_text.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPromise>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace quarn {

namespace {

constexpr qint64 kHourMs = 3600 * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

QString PointTime(qint64 time)
{
    return MomentText(QDateTime::fromMSecsSinceEpoch(time));
}

QString PointText(const PricePoint &point)
{
    if (point.failed())
        return PointTime(point.time) + QStringLiteral("  ") + OutcomeText(*point.failure);
    return PointTime(point.time) + QStringLiteral("  ¥") + QString::number(point.price);
}

// The most recent failed query; points must hold one.
const PricePoint &LatestFailure(const std::vector<PricePoint> &points)
{
    return *std::find_if(points.rbegin(), points.rend(), [](const PricePoint &p) { return p.failed(); });
}

// Writes the file whole or not at all; the reason when it fails.
QString WriteCsv(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace

HistoryWindow::HistoryWindow(PriceHistory &history, QWidget *parent) : QWidget(parent, Qt::Window), history_(history)
{
    buildControls();
    connect(&history_, &PriceHistory::readingRecorded, this,
            GuardedHandler("show a new reading", [this](const PriceReading &reading) { appendReading(reading); }));
    connect(&history_, &PriceHistory::failedQueryRecorded, this,
            GuardedHandler("show a failed query", [this](const FailedQuery &query) { appendFailedQuery(query); }));
    const auto showStatus = [this](const Outcome &status) {
        problemLabel_->setText(status.problem);
        problemLabel_->setVisible(!status.ok());
    };
    connect(&history_, &PriceHistory::statusChanged, this, showStatus);
    showStatus(history_.status());
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::buildControls()
{
    setObjectName("frmHistory");
    setWindowTitle(QStringLiteral("价格走势"));
    setAccessibleName(QStringLiteral("价格走势"));
    resize(760, 480);

    routeLabel_ = new QLabel(this);
    routeLabel_->setObjectName("lblRoute");
    QFont big = routeLabel_->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    routeLabel_->setFont(big);
    routeLabel_->setAccessibleDescription(QStringLiteral("航线和出发日期"));

    bandLabel_ = new QLabel(this);
    bandLabel_->setObjectName("lblPriceBand");
    bandLabel_->setAccessibleDescription(QStringLiteral("最近一次价格在近60天里的高低"));

    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName("lblHistoryProblem");
    problemLabel_->setWordWrap(true);
    problemLabel_->setStyleSheet(QStringLiteral("color: #FF0000;"));
    problemLabel_->setAccessibleDescription(QStringLiteral("价格记录的问题"));
    problemLabel_->setVisible(false);

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));

    priceSeries_ = new QLineSeries(chart_);
    priceSeries_->setName(QStringLiteral("最低价格"));
    priceSeries_->setPen(QPen(QColor(0x1F, 0x5F, 0xBF), 2));
    // A run of one price between two failures has no line: its point shows.
    priceSeries_->setMarkerSize(4);
    watchSeries_ = new QLineSeries(chart_);
    watchSeries_->setName(QStringLiteral("关注价格"));
    watchSeries_->setPen(QPen(QColor(0xD0, 0x30, 0x30), 1.5, Qt::DashLine));
    lowSeries_ = new QScatterSeries(chart_);
    lowSeries_->setName(QStringLiteral("历史最低"));
    lowSeries_->setMarkerSize(11);
    lowSeries_->setColor(QColor(0x1A, 0x9E, 0x3A));
    lowSeries_->setBorderColor(Qt::white);
    lowSeries_->setPointLabelsFormat(QStringLiteral("历史最低 ¥@yPoint"));
    lowSeries_->setPointLabelsVisible(true);
    lowSeries_->setPointLabelsClipping(false);
    hoverSeries_ = new QScatterSeries(chart_);
    hoverSeries_->setMarkerSize(8);
    hoverSeries_->setColor(QColor(0x1F, 0x5F, 0xBF));

    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setTickCount(6);
    priceAxis_ = new QValueAxis(chart_);
    priceAxis_->setLabelFormat(QStringLiteral("%d"));
    priceAxis_->setTitleText(QStringLiteral("元"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(priceAxis_, Qt::AlignLeft);
    for (QXYSeries *series : {static_cast<QXYSeries *>(priceSeries_), static_cast<QXYSeries *>(watchSeries_),
                              static_cast<QXYSeries *>(lowSeries_), static_cast<QXYSeries *>(hoverSeries_)})
        addToChart(series);

    chartView_ = new QChartView(chart_, this);
    chartView_->setObjectName("chartPrice");
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setAccessibleName(QStringLiteral("价格走势图"));
    chartView_->viewport()->setMouseTracking(true);
    chartView_->viewport()->installEventFilter(this);
    // Each pixel column of the plot draws one point: a new width picks them
    // afresh. Only the series change, never the axes, so the plot keeps its size.
    connect(chart_, &QChart::plotAreaChanged, this,
            GuardedHandler("plot the points afresh", [this](const QRectF &area) {
                if (!points_.empty() && int(area.width()) != columns_)
                    plotPoints();
            }));

    emptyNote_ = new QLabel(this);
    emptyNote_->setObjectName("lblNoReadings");
    emptyNote_->setAlignment(Qt::AlignCenter);
    emptyNote_->setWordWrap(true);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(emptyNote_);
    pages_->addWidget(chartView_);

    pointLabel_ = new QLabel(this);
    pointLabel_->setObjectName("lblPoint");
    pointLabel_->setAccessibleDescription(QStringLiteral("鼠标所指的价格和时间"));
    exportLabel_ = new QLabel(this);
    exportLabel_->setObjectName("lblExport");
    exportLabel_->setWordWrap(true);
    exportButton_ = new QPushButton(QStringLiteral("导出 CSV"), this);
    exportButton_->setObjectName("cmdExport");
    exportButton_->setToolTip(QStringLiteral("把图中这条航线的全部价格记录存为 CSV 文件"));
    connect(exportButton_, &QPushButton::clicked, this, GuardedHandler("export the CSV", [this] { exportCsv(); }));

    auto *bottom = new QHBoxLayout;
    bottomRow_ = bottom;
    bottom->addWidget(pointLabel_);
    bottom->addStretch(1);
    bottom->addWidget(exportLabel_, 2);
    bottom->addWidget(exportButton_);

    // Another departure date of the same route: the nearby dates a watch reads
    // are kept under their own dates.
    const auto dateButton = [this](const char *name, const QString &caption, int days) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, GuardedHandler("show another date", [this, days] {
                    const QDate date = QDate::fromString(route_.date, QStringLiteral("yyyy-MM-dd"));
                    if (!date.isValid())
                        return;
                    Route other = route_;
                    other.date = date.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
                    showRoute(other);
                }));
        return button;
    };
    previousDateButton_ = dateButton("cmdPreviousDate", QStringLiteral("前一天"), -1);
    previousDateButton_->setToolTip(QStringLiteral("同一航线前一天出发的价格走势"));
    nextDateButton_ = dateButton("cmdNextDate", QStringLiteral("后一天"), 1);
    nextDateButton_->setToolTip(QStringLiteral("同一航线后一天出发的价格走势"));
    auto *top = new QHBoxLayout;
    top->addWidget(routeLabel_, 1);
    top->addWidget(previousDateButton_);
    top->addWidget(nextDateButton_);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bandLabel_);
    layout->addWidget(problemLabel_);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);
}

void HistoryWindow::offerAction(QAction *action)
{
    addAction(action);
    auto *button = new QPushButton(action->text(), this);
    button->setObjectName(QStringLiteral("cmd_") + action->objectName());
    button->setToolTip(action->toolTip());
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    bottomRow_->addWidget(button);
}

void HistoryWindow::showRoute(const Route &route)
{
    const bool sameRoute = route == route_ && !points_.empty();
    route_ = route;
    const bool named = !route_.from.isEmpty() && !route_.to.isEmpty();
    routeLabel_->setText(named ? RouteCaption(route_) : QString());
    const bool dated = QDate::fromString(route_.date, QStringLiteral("yyyy-MM-dd")).isValid();
    previousDateButton_->setEnabled(named && dated);
    nextDateButton_->setEnabled(named && dated);
    setWindowTitle(named ? QStringLiteral("价格走势 - ") + RouteCaption(route_) : QStringLiteral("价格走势"));
    // The same route stays drawn until its readings are read again.
    if (!sameRoute) {
        points_.clear();
        shown_.clear();
        failures_ = 0;
        emptyNote_->setText(QStringLiteral("正在读取价格记录……"));
        pages_->setCurrentWidget(emptyNote_);
    }
    loading_ = true;
    const quint64 generation = ++loadGeneration_;
    history_.load(route_, this, [this, generation](std::vector<PricePoint> points) {
        // A later route asked for in the meantime wins.
        if (generation != loadGeneration_)
            return;
        loading_ = false;
        RunGuarded("show the readings", [&] { setReadings(std::move(points)); });
    });
}

void HistoryWindow::setReadings(std::vector<PricePoint> points)
{
    points_ = std::move(points);
    failures_ = int(std::count_if(points_.begin(), points_.end(), [](const PricePoint &p) { return p.failed(); }));
    draw();
    showBand();
    emit readingsShown(int(points_.size()));
}

void HistoryWindow::appendReading(const PriceReading &reading)
{
    // A reading stored before the pending read is in its answer already.
    if (loading_ || reading.route != route_)
        return;
    insertPoint({reading.time.toMSecsSinceEpoch(), reading.price, reading.watchPrice});
}

void HistoryWindow::appendFailedQuery(const FailedQuery &query)
{
    if (loading_ || query.route != route_)
        return;
    insertPoint({query.time.toMSecsSinceEpoch(), 0, std::nullopt, query.outcome});
}

void HistoryWindow::insertPoint(const PricePoint &point)
{
    const auto at = std::upper_bound(points_.begin(), points_.end(), point.time,
                                     [](qint64 time, const PricePoint &p) { return time < p.time; });
    points_.insert(at, point);
    failures_ += point.failed();
    draw();
    showBand();
    emit readingsShown(int(points_.size()));
}

void HistoryWindow::showBand()
{
    // The latest reading, judged against the ones before it: what the user
    // wants to know is whether today's price is a good one.
    const auto latest =
        std::find_if(points_.crbegin(), points_.crend(), [](const PricePoint &p) { return !p.failed(); });
    if (latest == points_.crend()) {
        bandLabel_->clear();
        return;
    }
    const PriceVerdict verdict = JudgePrice(latest->price, latest->time, points_);
    bandLabel_->setText(QStringLiteral("最近一次 ¥%1，%2").arg(latest->price).arg(VerdictText(verdict)));
}

void HistoryWindow::draw()
{
    const std::optional<std::size_t> lowIndex = LowestPoint(points_);
    if (!lowIndex) {
        shown_.clear();
        hoverSeries_->clear();
        pointLabel_->clear();
        const bool named = !route_.from.isEmpty() && !route_.to.isEmpty();
        if (failures_ > 0) {
            // Queries that all failed are no quiet market: the note says how the last one ended.
            const PricePoint &latest = LatestFailure(points_);
            emptyNote_->setText(QStringLiteral("还没有%1的价格记录：%2 次查询都没有读到价格，最近一次（%3）%4。")
                                    .arg(RouteCaption(route_))
                                    .arg(failures_)
                                    .arg(PointTime(latest.time), OutcomeText(*latest.failure)));
        } else {
            emptyNote_->setText(
                named ? QStringLiteral("还没有%1的价格记录。开始查询后，每读到一次价格，这里就会画出价格的走势。")
                            .arg(RouteCaption(route_))
                      : QStringLiteral("还没有价格记录。输入出发城市和到达城市并开始查询后，这里会画出价格的走势。"));
        }
        pages_->setCurrentWidget(emptyNote_);
        describeChart();
        return;
    }
    pages_->setCurrentWidget(chartView_);

    // The axes follow every reading, not only the drawn ones, so that a new
    // width picks other points without moving them. Failed queries have no
    // price, but they do stretch the time axis: failures after the last
    // reading show as a gap at the end.
    const PricePoint &low = points_[*lowIndex];
    qint32 lowest = low.price;
    qint32 highest = low.price;
    for (const PricePoint &p : points_) {
        if (p.failed())
            continue;
        highest = std::max(highest, p.price);
        if (p.watchPrice) {
            lowest = std::min(lowest, *p.watchPrice);
            highest = std::max(highest, *p.watchPrice);
        }
    }
    const qreal margin = std::max<qreal>(10, (highest - lowest) * 0.1);
    priceAxis_->setRange(std::max<qreal>(0, lowest - margin), highest + margin);
    priceAxis_->applyNiceNumbers();

    qint64 first = points_.front().time;
    qint64 last = points_.back().time;
    if (last - first < kHourMs) {
        // A few readings close together get an hour around them.
        const qint64 middle = first + (last - first) / 2;
        first = middle - kHourMs / 2;
        last = middle + kHourMs / 2;
    }
    timeAxis_->setFormat(last - first <= kDayMs       ? QStringLiteral("HH:mm")
                         : last - first <= 7 * kDayMs ? kMomentFormat
                                                      : QStringLiteral("M月d日"));
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    lowSeries_->replace(QList<QPointF>{QPointF(qreal(low.time), low.price)});
    plotPoints();
    describeChart();
}

void HistoryWindow::plotPoints()
{
    hoverSeries_->clear();
    pointLabel_->clear();
    // Before the chart is laid out its plot area is empty; the view's width is near enough.
    const int plotWidth = int(chart_->plotArea().width());
    columns_ = plotWidth > 1 ? plotWidth : std::max(1, chartView_->viewport()->width());
    shown_ = ColumnLows(points_, columns_);

    std::vector<QList<QPointF>> runs(1);
    QList<QPointF> watches;
    runs.front().reserve(qsizetype(shown_.size()));
    watches.reserve(qsizetype(shown_.size()));
    for (std::size_t i : shown_) {
        const PricePoint &p = points_[i];
        if (p.failed()) {
            // A column of failed queries ends the run: no line joins the prices on either side.
            if (!runs.back().isEmpty())
                runs.emplace_back();
            continue;
        }
        runs.back().append(QPointF(qreal(p.time), p.price));
        if (p.watchPrice)
            watches.append(QPointF(qreal(p.time), *p.watchPrice));
    }
    if (runs.size() > 1 && runs.back().isEmpty())
        runs.pop_back();
    drawPriceRuns(runs);
    watchSeries_->replace(watches);
}

// Qt Charts draws a line series through all its points, so each run between
// failures is a series of its own. The first is the one the legend names;
// the others are kept from one drawing to the next, as a resize redraws.
void HistoryWindow::drawPriceRuns(const std::vector<QList<QPointF>> &runs)
{
    const std::size_t more = runs.size() - 1;
    while (priceRuns_.size() > more) {
        chart_->removeSeries(priceRuns_.back());
        delete priceRuns_.back();
        priceRuns_.pop_back();
    }
    if (priceRuns_.size() < more) {
        // A series added later is drawn on top: the markers of the low and
        // the hovered point go back above the new runs.
        chart_->removeSeries(lowSeries_);
        chart_->removeSeries(hoverSeries_);
        while (priceRuns_.size() < more) {
            auto *run = new QLineSeries(chart_);
            run->setName(priceSeries_->name());
            run->setPen(priceSeries_->pen());
            run->setMarkerSize(priceSeries_->markerSize());
            priceRuns_.push_back(run);
            addToChart(run);
        }
        addToChart(lowSeries_);
        addToChart(hoverSeries_);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        QLineSeries *series = i == 0 ? priceSeries_ : priceRuns_[i - 1];
        series->replace(runs[i]);
        series->setPointsVisible(runs[i].size() == 1);
    }
}

void HistoryWindow::addToChart(QXYSeries *series)
{
    chart_->addSeries(series);
    series->attachAxis(timeAxis_);
    series->attachAxis(priceAxis_);
    // The legend names the price line once, and never the hover marker.
    if (series == hoverSeries_ || std::find(priceRuns_.begin(), priceRuns_.end(), series) != priceRuns_.end())
        for (QLegendMarker *marker : chart_->legend()->markers(series))
            marker->setVisible(false);
}

// A chart says nothing to a screen reader: its description tells what it shows.
void HistoryWindow::describeChart()
{
    const std::optional<std::size_t> lowIndex = LowestPoint(points_);
    if (!lowIndex) {
        chartView_->setAccessibleDescription(emptyNote_->text());
        return;
    }
    const PricePoint &low = points_[*lowIndex];
    const PricePoint &latest =
        *std::find_if(points_.rbegin(), points_.rend(), [](const PricePoint &p) { return !p.failed(); });
    QString description = QStringLiteral("%1：共 %2 次价格记录，最低 ¥%3（%4），最近 ¥%5（%6）")
                              .arg(RouteCaption(route_))
                              .arg(points_.size() - std::size_t(failures_))
                              .arg(low.price)
                              .arg(PointTime(low.time))
                              .arg(latest.price)
                              .arg(PointTime(latest.time));
    // The gaps in the line say nothing to a screen reader.
    if (failures_ > 0) {
        const PricePoint &failure = LatestFailure(points_);
        description += QStringLiteral("；另有 %1 次查询没有读到价格，最近一次（%2）%3")
                           .arg(failures_)
                           .arg(PointTime(failure.time), OutcomeText(*failure.failure));
    }
    chartView_->setAccessibleDescription(description);
}

bool HistoryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == chartView_->viewport()) {
        if (event->type() == QEvent::MouseMove)
            RunGuarded("show the point under the mouse",
                       [&] { showPointAt(static_cast<QMouseEvent *>(event)->position().toPoint()); });
        else if (event->type() == QEvent::Leave)
            QToolTip::hideText();
    }
    return QWidget::eventFilter(watched, event);
}

// The drawn point nearest in time to where the mouse is over the plot.
void HistoryWindow::showPointAt(const QPoint &viewportPos)
{
    const QPointF inChart = chart_->mapFromScene(chartView_->mapToScene(viewportPos));
    if (shown_.empty() || !chart_->plotArea().contains(inChart)) {
        hoverSeries_->clear();
        pointLabel_->clear();
        QToolTip::hideText();
        return;
    }
    const qreal time = chart_->mapToValue(inChart, priceSeries_).x();
    auto after = std::lower_bound(shown_.begin(), shown_.end(), time,
                                  [this](std::size_t i, qreal t) { return qreal(points_[i].time) < t; });
    if (after == shown_.end() ||
        (after != shown_.begin() && time - points_[*(after - 1)].time < points_[*after].time - time))
        --after;
    const PricePoint &point = points_[*after];
    const QString text = PointText(point);
    // A gap has no price to mark.
    if (point.failed())
        hoverSeries_->clear();
    else
        hoverSeries_->replace(QList<QPointF>{QPointF(qreal(point.time), point.price)});
    pointLabel_->setText(text);
    QToolTip::showText(chartView_->viewport()->mapToGlobal(viewportPos), text, chartView_->viewport());
}

void HistoryWindow::exportCsv()
{
    if (points_.empty()) {
        exportLabel_->setText(QStringLiteral("还没有可以导出的价格记录。"));
        return;
    }
    const QString suggested =
        QDir::home().filePath(QStringLiteral("价格走势 %1-%2 %3.csv").arg(route_.from, route_.to, route_.date));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出 CSV"), suggested, QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;

    exportButton_->setEnabled(false);
    exportLabel_->setText(QStringLiteral("正在导出……"));
    // Formatting and writing a year of readings takes a moment: it runs in
    // the pool, and the answer comes back only while this window lives.
    auto promise = std::make_shared<QPromise<QString>>();
    auto *watcher = new QFutureWatcher<QString>(this);
    const int count = int(points_.size()) - failures_;
    const int failures = failures_;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, count, failures] {
        const QString problem = watcher->result();
        watcher->deleteLater();
        exportButton_->setEnabled(true);
        const QString what = failures > 0
                                 ? QStringLiteral("%1 条价格记录和 %2 次没有读到价格的查询").arg(count).arg(failures)
                                 : QStringLiteral("%1 条价格记录").arg(count);
        exportLabel_->setText(problem.isEmpty()
                                  ? QStringLiteral("已导出 %1：%2").arg(what, QDir::toNativeSeparators(path))
                                  : QStringLiteral("导出失败：%1").arg(problem));
        emit exportFinished(problem);
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, route = route_, points = points_] {
        QString problem = QStringLiteral("内存不足");
        RunGuarded("write the CSV", [&] { problem = WriteCsv(path, HistoryCsv(route, points)); });
        promise->addResult(problem);
        promise->finish();
    });
}

} // namespace quarn
