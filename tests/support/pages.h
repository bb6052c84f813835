/*
 * Declares the builders of pages.cpp and a Flight whose defaults form one complete row, so a test
 * can change only the field it checks.
 */
#pragma once
// Hand-built page snapshots in the two result layouts.

#include "core/embedded_browser.h"

#include <QString>
#include <vector>

namespace quarn::test {

struct Flight {
    QString number = QStringLiteral("CA1501");
    // Two lines joined by CRLF, as the cell text carries them.
    QString airports = QStringLiteral("首都机场T3\r\n虹桥机场T2");
    QString times = QStringLiteral("07:30\r\n09:40");
    int price = 520;
};

PageElement Td(const QString &cls, const QString &text);

PageSnapshot EmptyPage(const QString &url);

PageSnapshot domesticPage(const QString &url, const std::vector<Flight> &flights);

PageSnapshot internationalPage(const QString &url, const std::vector<Flight> &flights);

} // namespace quarn::test
