// The result parser on page snapshots built from arbitrary bytes.
//
// Layout of an input, after decoding it to text:
//   first line (up to LF)   the page address; a leading "!" means "no document"
//   then elements separated by U+001E, each "tag U+001F outerHTML U+001F innerText"
// Every input is decoded twice: as UTF-8 (what a page normally gives) and as
// little-endian UTF-16 code units, so lone surrogates and other odd units reach
// the parser as a broken page could hand them over. Both layouts read both.

#include "core/result_parser.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quarn;

namespace {

[[noreturn]] void Fail(const char *what, const QByteArray &bytes)
{
    std::fprintf(stderr, "invariant broken: %s\ninput: %s\n", what, bytes.toHex(' ').constData());
    std::abort();
}

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fail(#condition, input);                                                                                   \
    } while (false)

QString Utf16Units(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8))));
    return text;
}

PageSnapshot SnapshotOf(const QString &text)
{
    PageSnapshot page;
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    page.url = lineEnd < 0 ? text : text.left(lineEnd);
    page.hasDocument = !page.url.startsWith(QLatin1Char('!'));
    if (!page.hasDocument)
        page.url.remove(0, 1);
    if (lineEnd < 0)
        return page;
    for (const QString &record : text.mid(lineEnd + 1).split(QChar(0x1E))) {
        const qsizetype first = record.indexOf(QChar(0x1F));
        const qsizetype second = first < 0 ? -1 : record.indexOf(QChar(0x1F), first + 1);
        PageElement element;
        element.tagName = record.left(first < 0 ? record.size() : first);
        if (first >= 0)
            element.outerHTML = record.mid(first + 1, second < 0 ? -1 : second - first - 1);
        if (second >= 0)
            element.innerText = record.mid(second + 1);
        page.elements.push_back(element);
    }
    return page;
}

bool SameResult(const ParseResult &a, const ParseResult &b)
{
    return a.fromSite == b.fromSite && a.flightFound == b.flightFound && a.flightLines == b.flightLines &&
           a.firstPriceText == b.firstPriceText;
}

void CheckPage(const PageSnapshot &page, const ResultLayout &layout, const QByteArray &input)
{
    const ParseResult result = ParseResultPage(page, layout);

    const QString url = page.url.toLower();
    if (result.fromSite)
        CHECK(url.contains(u"taobao") || url.contains(u"alitrip"));
    if (!result.fromSite || !page.hasDocument) {
        CHECK(!result.flightFound);
        CHECK(result.flightLines.isEmpty());
        CHECK(result.firstPriceText.isEmpty());
        return;
    }

    // Whole flights only: four lines and the separator each.
    CHECK(result.flightLines.size() % 5 == 0);
    CHECK(result.flightFound == !result.flightLines.isEmpty());
    if (!result.flightFound)
        CHECK(result.firstPriceText.isEmpty());
    qsizetype cells = 0;
    for (const PageElement &element : page.elements)
        cells += element.tagName.compare(u"td", Qt::CaseInsensitive) == 0 ? 1 : 0;
    CHECK(result.flightLines.size() / 5 <= cells);
    for (qsizetype i = 0; i < result.flightLines.size(); i += 5) {
        CHECK(result.flightLines[i].startsWith(QStringLiteral("航班信息：")));
        CHECK(result.flightLines[i + 1].startsWith(QStringLiteral("起抵： ")));
        CHECK(result.flightLines[i + 2].startsWith(QStringLiteral("起抵时间： ")));
        CHECK(result.flightLines[i + 3].startsWith(QStringLiteral("最低价格： ")));
        CHECK(result.flightLines[i + 4] == kSeparator);
    }
    // The price text has its spaces turned into "%" before the cut.
    CHECK(!result.firstPriceText.contains(QLatin1Char(' ')));
    if (layout.priceCut == ResultLayout::PriceCut::UpToFirstSpace)
        CHECK(result.firstPriceText.indexOf(QLatin1Char('%')) <= 0);

    // Only the cells count: dropping every other element changes nothing.
    PageSnapshot cellsOnly = page;
    cellsOnly.elements.clear();
    for (const PageElement &element : page.elements)
        if (element.tagName.compare(u"td", Qt::CaseInsensitive) == 0)
            cellsOnly.elements.push_back(element);
    CHECK(SameResult(ParseResultPage(cellsOnly, layout), result));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &text : {QString::fromUtf8(input), Utf16Units(input)}) {
        const PageSnapshot page = SnapshotOf(text);
        CheckPage(page, DomesticLayout(), input);
        CheckPage(page, InternationalLayout(), input);
    }
    return 0;
}
