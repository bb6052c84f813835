#include "results/result_parser.h"

#include <QStringMatcher>
#include <array>

namespace quarn {

namespace {

const QString kFlightLabel = QStringLiteral("航班信息： ");
const QString kAirportLabel = QStringLiteral("起抵： ");
const QString kTimeLabel = QStringLiteral("起抵时间： ");
const QString kPriceLabel = QStringLiteral("最低价格： ");

// Only the ASCII space counts: the site pads its cells with it, while other
// blanks (full-width spaces, line breaks) belong to the text.
QStringView TrimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

bool IsTd(QStringView tagName)
{
    return tagName.size() == 2 && tagName.compare(u"td", Qt::CaseInsensitive) == 0;
}

// The first occurrence must not be the very first character: an address that
// merely starts with the name is not the site's.
bool IsSiteAddress(const QString &url)
{
    const QString lower = url.toLower();
    return lower.indexOf(u"taobao") > 0 || lower.indexOf(u"alitrip") > 0;
}

QString PriceCut(const QString &priceText, ResultLayout::PriceCut cut)
{
    // Lower-casing cannot move "%" or "税费", so the positions are looked up
    // in the text itself.
    if (cut == ResultLayout::PriceCut::UpToFirstSpace) {
        const qsizetype p = priceText.indexOf(u'%');
        return p > 0 ? priceText.left(p) : priceText;
    }
    const qsizetype p = priceText.indexOf(u"税费");
    return p > 0 ? priceText.mid(p + 2) : priceText;
}

// The cell text as the lines show it: trimmed, each line break as two spaces.
QString CellLineText(QStringView innerText)
{
    QString text = TrimSpaces(innerText).toString();
    if (text.contains(u"\r\n"))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("  "));
    return text;
}

struct PendingFlight {
    QString flightLine, airportLine, timeLine, priceLine;
    bool seenFlight = false, seenAirport = false, seenTime = false, seenPrice = false;
    QString priceText;

    bool Complete() const { return seenFlight && seenAirport && seenTime && seenPrice; }
    void Clear()
    {
        flightLine.clear();
        airportLine.clear();
        timeLine.clear();
        priceLine.clear();
        seenFlight = seenAirport = seenTime = seenPrice = false;
    }
};

} // namespace

const ResultLayout &DomesticLayout()
{
    static const ResultLayout layout{QStringLiteral("flight-line"), QStringLiteral("flight-port"),
                                     QStringLiteral("flight-time"), QStringLiteral("flight-price"),
                                     ResultLayout::PriceCut::UpToFirstSpace};
    return layout;
}

const ResultLayout &InternationalLayout()
{
    static const ResultLayout layout{QStringLiteral("col-flightinfo"), QStringLiteral("col-airport"),
                                     QStringLiteral("col-time"), QStringLiteral("col-price"),
                                     ResultLayout::PriceCut::AfterTaxes};
    return layout;
}

ParseResult ParseResultPage(const PageSnapshot &page, const ResultLayout &layout)
{
    ParseResult result;
    result.fromSite = IsSiteAddress(page.url);
    if (!result.fromSite || !page.hasDocument)
        return result;

    // The markers are ASCII, so a case-insensitive search finds exactly what a
    // search in the lower-cased markup would, without copying every cell.
    const std::array<QStringMatcher, 4> markers{QStringMatcher(layout.flightMarker, Qt::CaseInsensitive),
                                                QStringMatcher(layout.airportMarker, Qt::CaseInsensitive),
                                                QStringMatcher(layout.timeMarker, Qt::CaseInsensitive),
                                                QStringMatcher(layout.priceMarker, Qt::CaseInsensitive)};

    PendingFlight pending;
    for (const PageElement &element : page.elements) {
        if (!IsTd(element.tagName))
            continue;

        const QStringView markup = element.outerHTML;
        std::array<bool, 4> found{};
        bool any = false;
        for (size_t kind = 0; kind < markers.size(); ++kind) {
            found[kind] = markers[kind].indexIn(markup) >= 0;
            any = any || found[kind];
        }
        if (!any)
            continue;

        const QString text = CellLineText(element.innerText);
        if (found[0]) {
            pending.seenFlight = true;
            pending.flightLine = TrimSpaces(QString(kFlightLabel + text)).toString();
            pending.flightLine.remove(QStringLiteral("共享"));
        }
        if (found[1]) {
            pending.seenAirport = true;
            pending.airportLine =
                kAirportLabel + QString(text).replace(QStringLiteral("机场"), QStringLiteral("机场 "));
        }
        if (found[2]) {
            pending.seenTime = true;
            pending.timeLine = kTimeLabel + text;
        }
        if (found[3]) {
            pending.seenPrice = true;
            pending.priceLine = kPriceLabel + text;
            pending.priceText = TrimSpaces(element.innerText).toString().replace(u' ', u'%');
        }

        if (pending.Complete()) {
            result.flightLines << pending.flightLine << pending.airportLine << pending.timeLine << pending.priceLine;
            if (!result.flightFound) {
                // Only the first flight of the page decides the current price.
                result.flightFound = true;
                result.firstPriceText = PriceCut(pending.priceText, layout.priceCut);
            }
            result.flightLines << kSeparator;
            pending.Clear();
        }
    }
    return result;
}

QStringList ResultHeaderLines(const QDateTime &queryTime, const QString &intervalText)
{
    const QDate date = queryTime.date();
    const QTime time = queryTime.time();
    return {kSeparator,
            QStringLiteral("本次查询时间：%1月%2日%3时%4分")
                .arg(date.month())
                .arg(date.day())
                .arg(time.hour())
                .arg(time.minute()),
            intervalText + QStringLiteral("后将自动进行下一次查询"), kSeparator};
}

} // namespace quarn
