#include "core/price_history.h"

#include <QDate>

#include <algorithm>

namespace quarn {

std::vector<std::size_t> ColumnLows(const std::vector<PricePoint> &points, int columns)
{
    std::vector<std::size_t> lows;
    if (points.empty() || columns < 1)
        return lows;
    const qint64 first = points.front().time;
    // One more than the span, so that the last reading falls into the last column.
    const qint64 width = points.back().time - first + 1;
    lows.reserve(std::min<std::size_t>(points.size(), std::size_t(columns)));

    qint64 column = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Spans of centuries times a few thousand columns stay within 64 bits.
        const qint64 at = (points[i].time - first) * columns / width;
        if (at != column) {
            column = at;
            lows.push_back(i);
        } else if (!points[i].failed() &&
                   (points[lows.back()].failed() || points[i].price < points[lows.back()].price)) {
            // A failure stands for its column only until a reading turns up in it.
            lows.back() = i;
        }
    }
    return lows;
}

std::optional<std::size_t> LowestPoint(const std::vector<PricePoint> &points)
{
    std::optional<std::size_t> lowest;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!points[i].failed() && (!lowest || points[i].price < points[*lowest].price))
            lowest = i;
    return lowest;
}

QString DepartureCaption(const QString &date)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    if (!day.isValid())
        return date;
    return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
}

QString RouteCaption(const Route &route)
{
    return route.from + QStringLiteral(" → ") + route.to + QLatin1Char(' ') + DepartureCaption(route.date);
}

namespace {

// A field as RFC 4180 has it: quoted when it holds a separator, a quote or a line break.
QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QByteArray HistoryCsv(const Route &route, const std::vector<PricePoint> &points)
{
    // Spreadsheets take a file without the mark for the local code page.
    QByteArray csv("\xEF\xBB\xBF");
    csv += QStringLiteral("时间,出发城市,到达城市,出发日期,最低价格,查询结果\r\n").toUtf8();
    const QString routeFields = QLatin1Char(',') + CsvField(route.from) + QLatin1Char(',') + CsvField(route.to) +
                                QLatin1Char(',') + CsvField(route.date) + QLatin1Char(',');
    const QString flightsRead = QLatin1Char(',') + OutcomeText(QueryOutcome::FlightsRead) + QStringLiteral("\r\n");
    csv.reserve(csv.size() + qsizetype(points.size()) * (routeFields.toUtf8().size() + 48));
    for (const PricePoint &point : points) {
        const QString time = QDateTime::fromMSecsSinceEpoch(point.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString rest = point.failed()
                                 ? QLatin1Char(',') + CsvField(OutcomeText(*point.failure)) + QStringLiteral("\r\n")
                                 : QString::number(point.price) + flightsRead;
        csv += (time + routeFields + rest).toUtf8();
    }
    return csv;
}

} // namespace quarn
