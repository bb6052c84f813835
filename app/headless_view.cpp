/*
 * Holds the date and interval the watch selects as plain values for the windowless run.
 */
#include "app/headless_view.h"

namespace quarn {

QString HeadlessView::dateText() const
{
    return YearItem(date_) + QLatin1Char('-') + MonthItem(date_) + QLatin1Char('-') + DayItem(date_);
}

bool HeadlessView::selectInterval(const QString &item)
{
    // An item the lists do not offer leaves the previous interval unchanged.
    if (!intervals_.contains(item))
        return false;
    interval_ = item;
    return true;
}

} // namespace quarn
