/*
 * Builds page snapshots by hand. EmptyPage gives a document holding only HTML, HEAD, BODY and
 * TABLE. domesticPage and internationalPage append one row per flight: a TR followed by four TD
 * cells, whose class names and price wording follow each layout. Td builds each cell from its
 * class and text.
 */
#include "support/pages.h"

namespace quarn::test {

PageElement Td(const QString &cls, const QString &text)
{
    // Holds the tag, the cell's markup with its class, and the bare text, so a reader can match on
    // the class or on the text.
    return PageElement{"TD", QString("<td class=\"%1\">%2</td>").arg(cls, text), text};
}

PageSnapshot EmptyPage(const QString &url)
{
    PageSnapshot page;
    page.url = url;
    page.hasDocument = true;
    // The elements are a flat list, so the rows appended later follow TABLE and are grouped only
    // by their order.
    page.elements = {{"HTML", {}, {}}, {"HEAD", {}, {}}, {"BODY", {}, {}}, {"TABLE", {}, {}}};
    return page;
}

PageSnapshot domesticPage(const QString &url, const std::vector<Flight> &flights)
{
    PageSnapshot page = EmptyPage(url);
    for (const Flight &f : flights) {
        // This TR has no markup or text; the four TDs after it form its row.
        page.elements.push_back({"TR", {}, {}});
        page.elements.push_back(Td("flight-line", f.number));
        page.elements.push_back(Td("flight-port", f.airports));
        page.elements.push_back(Td("flight-time", f.times));
        // With the default price of 520, the cell text becomes "¥520 3.5折".
        page.elements.push_back(Td("flight-price", QString("¥%1 3.5折").arg(f.price)));
    }
    return page;
}

PageSnapshot internationalPage(const QString &url, const std::vector<Flight> &flights)
{
    PageSnapshot page = EmptyPage(url);
    for (const Flight &f : flights) {
        page.elements.push_back({"TR", {}, {}});
        page.elements.push_back(Td("col-flightinfo", f.number));
        page.elements.push_back(Td("col-airport", f.airports));
        page.elements.push_back(Td("col-time", f.times));
        page.elements.push_back(Td("col-price", QString("含税费 ¥%1").arg(f.price)));
    }
    return page;
}

} // namespace quarn::test
