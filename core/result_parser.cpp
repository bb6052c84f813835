#include "core/result_parser.h"

#include "core/spaces.h"

#include <QStringMatcher>
#include <array>
#include <optional>

namespace quarn {

namespace {

const QString kFlightLabel = QStringLiteral("航班信息： ");
const QString kAirportLabel = QStringLiteral("起抵： ");
const QString kTimeLabel = QStringLiteral("起抵时间： ");
const QString kPriceLabel = QStringLiteral("最低价格： ");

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

// A label followed by the trimmed cell text, each line break of which shows
// as two spaces.
QString CellLine(const QString &label, QStringView text)
{
    QString line;
    line.reserve(label.size() + text.size());
    line.append(label);
    line.append(text);
    if (text.contains(u"\r\n"))
        line.replace(QStringLiteral("\r\n"), QStringLiteral("  "));
    return line;
}

QChar Lowered(QChar c)
{
    if (c.unicode() < 0x80)
        return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() | 0x20) : c;
    return c.toLower();
}

// Tells whether the lower-cased markup contains a lower-case marker, without
// lower-casing the markup: cells are many and long. The scan runs on a
// character of the marker that has no case (the "-" of the class names),
// which the fast single-character search finds; only there is the rest of
// the marker compared.
class MarkerFinder {
public:
    explicit MarkerFinder(const QString &marker) : marker_(marker)
    {
        for (qsizetype i = 0; i < marker.size() && anchor_ < 0; ++i) {
            const char16_t c = marker[i].unicode();
            if (c < 0x80 && !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z'))
                anchor_ = i;
        }
        if (anchor_ < 0)
            matcher_.emplace(marker, Qt::CaseInsensitive);
    }

    bool in(QStringView markup) const
    {
        if (matcher_)
            return matcher_->indexIn(markup) >= 0;
        const QChar anchor = marker_[anchor_];
        const qsizetype last = markup.size() - marker_.size();
        for (qsizetype at = markup.indexOf(anchor, anchor_); at >= 0; at = markup.indexOf(anchor, at + 1)) {
            const qsizetype start = at - anchor_;
            if (start > last)
                return false;
            if (matchesAt(markup, start))
                return true;
        }
        return false;
    }

private:
    bool matchesAt(QStringView markup, qsizetype start) const
    {
        for (qsizetype i = 0; i < marker_.size(); ++i)
            if (Lowered(markup[start + i]) != marker_[i])
                return false;
        return true;
    }

    QString marker_;
    qsizetype anchor_ = -1;
    std::optional<QStringMatcher> matcher_;
};

struct PendingFlight {
    QString flightLine, airportLine, timeLine, priceLine;
    bool seenFlight = false, seenAirport = false, seenTime = false, seenPrice = false;
    QString priceText;

    bool complete() const { return seenFlight && seenAirport && seenTime && seenPrice; }
    void clear()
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

    const std::array<MarkerFinder, 4> markers{MarkerFinder(layout.flightMarker), MarkerFinder(layout.airportMarker),
                                              MarkerFinder(layout.timeMarker), MarkerFinder(layout.priceMarker)};

    PendingFlight pending;
    for (const PageElement &element : page.elements) {
        if (!IsTd(element.tagName))
            continue;

        std::array<bool, 4> found{};
        bool any = false;
        for (size_t kind = 0; kind < markers.size(); ++kind) {
            found[kind] = markers[kind].in(element.outerHTML);
            any = any || found[kind];
        }
        if (!any)
            continue;

        const QStringView text = TrimSpaces(element.innerText);
        if (found[0]) {
            pending.seenFlight = true;
            pending.flightLine = CellLine(kFlightLabel, text);
            // The label does not end in a space once text follows, so only the end needs trimming.
            while (pending.flightLine.endsWith(u' '))
                pending.flightLine.chop(1);
            if (pending.flightLine.contains(u"共享"))
                pending.flightLine.remove(QStringLiteral("共享"));
        }
        if (found[1]) {
            pending.seenAirport = true;
            pending.airportLine = CellLine(kAirportLabel, text);
            if (text.contains(u"机场"))
                pending.airportLine.replace(QStringLiteral("机场"), QStringLiteral("机场 "));
        }
        if (found[2]) {
            pending.seenTime = true;
            pending.timeLine = CellLine(kTimeLabel, text);
        }
        if (found[3]) {
            pending.seenPrice = true;
            pending.priceLine = CellLine(kPriceLabel, text);
            pending.priceText = text.toString().replace(u' ', u'%');
        }

        if (pending.complete()) {
            result.flightLines << pending.flightLine << pending.airportLine << pending.timeLine << pending.priceLine;
            if (!result.flightFound) {
                // Only the first flight of the page decides the current price.
                result.flightFound = true;
                result.firstPriceText = PriceCut(pending.priceText, layout.priceCut);
            }
            result.flightLines << kSeparator;
            pending.clear();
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
