#pragma once
// What a watch with no window decides before and after it runs, as pure
// functions: whether a saved state can be watched, what --set makes of a
// state, and the lines it prints for the journal and for --list.

#include "core/addresses.h"
#include "core/outcome.h"
#include "core/query_outcome.h"
#include "core/settings_file.h"
#include "watch/watch_prices.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quarn {

// The route a window would start on from these saved values: the cities
// normalised, the date as the lists show it (empty where none is saved).
Route SavedRoute(const SavedValues &saved);

// Done where the saved values hold a route, date and interval that the
// window's start command would start on today; otherwise what is wrong, in
// the start command's own words where it has them.
Outcome CheckSavedWatch(const SavedValues &saved, const QDate &today);

// The values of --set (KEY=VALUE: from, to, date, price, interval) over the
// saved state, checked as the window's start checks them; the file to
// write, or what is wrong. As at a start, another route than the saved one
// starts a new historical low.
Result<SettingsToSave> SetWatchValues(const SavedValues &saved, const QStringList &assignments, const QDate &today);

// One line for the journal per query: its time, the route, the date, how
// it ended, the lowest price it read and its alert, if any:
// "2027-02-13 08:02 北京→上海 2月13日 已读到航班 ¥520 新的历史最低价格".
QString QueryLine(const QDateTime &time, const Route &route, QueryOutcome outcome, const QString &price,
                  const QList<PriceAlert> &alerts);

// How a watch's last query ended, from its price history.
struct LastQuery {
    QDateTime time;
    QueryOutcome outcome = QueryOutcome::FlightsRead;
    qint32 price = 0; // when flights were read
};

// One line of --list: the watch's name ("1" for the first), its route,
// date, watch price, and how and when its last query ended.
QString WatchListLine(const QString &watchName, const SavedValues &saved, const std::optional<LastQuery> &last);

} // namespace quarn
