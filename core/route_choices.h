#pragma once
// The items of the date and interval lists, and how their texts read back.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace quarn {

struct ChoiceLists {
    QStringList years;     // "2016" through next year (at least through 2025)
    QStringList months;    // "01" .. "12"
    QStringList days;      // "01" .. "31"
    QStringList intervals; // "2分钟" .. "60分钟"
};

ChoiceLists ChoiceListsFor(const QDate &today);

// The items that show a date in the three date lists: "2026", "12", "05".
QString YearItem(const QDate &date);
QString MonthItem(const QDate &date);
QString DayItem(const QDate &date);

// The interval item of a number of minutes: "3分钟".
QString IntervalItem(const QString &minutes);
QString IntervalItem(int minutes);
inline const int kDefaultIntervalMinutes = 3;

// "5分钟" -> 5; none when the text is not a 16-bit whole number of minutes.
std::optional<qint16> IntervalMinutes(const QString &text);

} // namespace quarn
