/*
 * Builds the year, month, day and interval list items from today's date, and the item that shows a
 * given date or minute count. Months and days are two-digit, zero-padded texts. Interval items
 * carry the 分钟 suffix, which IntervalMinutes strips again to read the number back.
 */
#include "core/route_choices.h"

#include "core/spaces.h"

#include <algorithm>

namespace quarn {

namespace {

const QString kMinutes = QStringLiteral("分钟");

QString TwoDigits(int number)
{
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

} // namespace

ChoiceLists ChoiceListsFor(const QDate &today)
{
    ChoiceLists lists;
    // The year list runs through next year, so a departure can always be picked.
    const int lastYear = std::max(2025, today.year() + 1);
    for (int year = 2016; year <= lastYear; ++year)
        lists.years << QString::number(year);
    for (int month = 1; month <= 12; ++month)
        lists.months << TwoDigits(month);
    for (int day = 1; day <= 31; ++day)
        lists.days << TwoDigits(day);
    for (int minutes : {2, 3, 5, 10, 15, 20, 25, 30, 40, 50, 60})
        lists.intervals << IntervalItem(minutes);
    return lists;
}

QString YearItem(const QDate &date)
{
    return QString::number(date.year());
}

QString MonthItem(const QDate &date)
{
    return TwoDigits(date.month());
}

QString DayItem(const QDate &date)
{
    return TwoDigits(date.day());
}

QString IntervalItem(const QString &minutes)
{
    return minutes + kMinutes;
}

QString IntervalItem(int minutes)
{
    return IntervalItem(QString::number(minutes));
}

std::optional<qint16> IntervalMinutes(const QString &text)
{
    // Spaces are trimmed and every 分钟 removed, so both "5分钟" and a bare "5" read as 5.
    QString digits = TrimSpaces(text).toString();
    digits.remove(kMinutes);
    bool ok = false;
    const int value = digits.toInt(&ok);
    // Values that do not fit 16 bits, such as 40000, give none instead of wrapping.
    if (!ok || value < -32768 || value > 32767)
        return std::nullopt;
    return qint16(value);
}

} // namespace quarn
