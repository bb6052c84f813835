#pragma once
// Hand-built page snapshots in the two result layouts.

#include "core/embedded_browser.h"

#include <QString>
#include <vector>

namespace quarn::test {

struct Flight {
    QString number = QStringLiteral("CA1501");
    QString airports = QStringLiteral("首都机场T3\r\n虹桥机场T2");
    QString times = QStringLiteral("07:30\r\n09:40");
    int price = 520;
};

inline PageElement Td(const QString &cls, const QString &text)
{
    return PageElement{"TD", QString("<td class=\"%1\">%2</td>").arg(cls, text), text};
}

inline PageSnapshot EmptyPage(const QString &url)
{
    PageSnapshot page;
    page.url = url;
    page.hasDocument = true;
    page.elements = {{"HTML", {}, {}}, {"HEAD", {}, {}}, {"BODY", {}, {}}, {"TABLE", {}, {}}};
    return page;
}

inline PageSnapshot domesticPage(const QString &url, const std::vector<Flight> &flights)
{
    PageSnapshot page = EmptyPage(url);
    for (const Flight &f : flights) {
        page.elements.push_back({"TR", {}, {}});
        page.elements.push_back(Td("flight-line", f.number));
        page.elements.push_back(Td("flight-port", f.airports));
        page.elements.push_back(Td("flight-time", f.times));
        page.elements.push_back(Td("flight-price", QString("¥%1 3.5折").arg(f.price)));
    }
    return page;
}

inline PageSnapshot internationalPage(const QString &url, const std::vector<Flight> &flights)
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
