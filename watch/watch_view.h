#pragma once
// What the watch needs of its window: the texts the user typed and picked,
// the captions it shows, and the few things it does to itself. The window
// implements it; tests of the watch implement it too. The watch holds its
// own values (the prices, the watched route) and the view only shows them,
// so that a view without widgets can stand in for the window.

#include "core/partner_links.h"
#include "core/route_choices.h"
#include "watch/nearby_dates.h"
#include "watch/watch_prices.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace quarn {

class WatchView {
public:
    virtual ~WatchView() = default;

    // The route as typed and picked.
    virtual QString departureText() const = 0;
    virtual QString arrivalText() const = 0;
    virtual void setDepartureText(const QString &text) = 0;
    virtual void setArrivalText(const QString &text) = 0;
    // Year "-" month "-" day as the three date lists show them.
    virtual QString dateText() const = 0;
    virtual QString intervalText() const = 0;

    // The watch's prices as it holds them, each shown as it stands: the
    // two price captions and the watch price box (which hands over what the
    // user types to WatchController::setWatchPrice).
    virtual void showPrices(const WatchPrices &prices) = 0;

    // The red status line.
    virtual void setStatusText(const QString &text) = 0;

    // The flight list: every read leaves a blank line; a read that found
    // flights replaces the whole list with its lines.
    virtual void addReadTrace() = 0;
    virtual void showFlightLines(const QStringList &lines) = 0;

    // The watch's health: how the last query ended, in a few words, and a
    // tooltip with the times.
    virtual void showQueryHealth(const QString &text, const QString &toolTip) = 0;

    // The caption of the partner button that opens target.
    virtual void setPartnerCaption(PartnerTarget target, const QString &caption) = 0;

    virtual void fillChoiceLists(const ChoiceLists &lists) = 0;
    // Each list without the date's item keeps its selection.
    virtual void selectDate(const QDate &date) = 0;
    // False when the list does not offer the item.
    virtual bool selectInterval(const QString &item) = 0;
    virtual void setAutoStartChecked(bool checked) = 0;

    // Back from the notification area when minimised there.
    virtual void restoreFromTray() = 0;
    // Topmost for the rest of the run, raised and activated.
    virtual void bringToTop() = 0;
    virtual void removeTrayIcon() = 0;

    // "前后天数" as the watch keeps it (0: the chosen date alone), which the
    // view hands back to WatchController::setNearbyDays when the user
    // changes it. A view without the choice ignores it.
    virtual void showNearbyDays(int days) { (void)days; }
    // The price calendar of the chosen date and its nearby dates, one row a date.
    virtual void showPriceCalendar(const QList<CalendarRow> &rows) { (void)rows; }
};

} // namespace quarn
