/*
 * Pure functions that turn a watch's saved values into the route a start would use, decide whether
 * that state can be watched today, apply --set assignments over it, and format the journal and
 * --list lines. SetWatchValues and CheckSavedWatch both rely on OfferedInterval and
 * CheckStartRoute, so both accept the same intervals and routes. Nothing here reads or writes
 * files. Callers pass today's date, which decides the offered intervals.
 */
#include "app/headless_state.h"

#include "core/city_directory.h"
#include "core/price.h"
#include "core/price_history.h"
#include "core/route_choices.h"
#include "watch/watched_route.h"

namespace quarn {

namespace {

const QString kNoRoute = QStringLiteral("没有保存的路线：请先设置出发城市、到达城市和日期（quarn --set from=… to=… "
                                        "date=…），或在窗口中查询一次。");
const QString kNoInterval = QStringLiteral("没有保存的查询间隔：请设置 interval（分钟）。");
const QString kIntervalNotOffered = QStringLiteral("查询间隔“%1”不可选：可选 %2 分钟。");
const QString kPriceNotDigits = QStringLiteral("关注价格“%1”不是数字。");
const QString kUnknownKey = QStringLiteral("不认识的设置“%1”：可以设置 from、to、date、price、interval。");

// A one-character city comes back empty, so it counts as unset in the route checks below.
QString CityOf(const QString &saved)
{
    // The window puts a saved city back only when it has more than one character.
    return saved.size() > 1 ? NormalizeCityName(saved) : QString();
}

// The interval item a saved or given interval stands for: "10", "10分钟".
std::optional<QString> OfferedInterval(const QString &text, const QDate &today)
{
    // Only the digits count: "10分钟" and "10" both give "10", which IntervalItem turns into the
    // list's item. No digits, or an item that today's lists do not offer, gives nullopt.
    const QString minutes = ExtractDigits(text);
    if (minutes.isEmpty())
        return std::nullopt;
    const QString item = IntervalItem(minutes);
    if (!ChoiceListsFor(today).intervals.contains(item))
        return std::nullopt;
    return item;
}

// What the window's interval list offers, for a refusal: "2、3、5 … 60".
Outcome IntervalNotOffered(const QString &given, const QDate &today)
{
    // Each offered item is cut back to its digits, so the refusal lists bare minutes.
    QStringList minutes;
    for (const QString &item : ChoiceListsFor(today).intervals)
        minutes << ExtractDigits(item);
    return Outcome::failed(kIntervalNotOffered.arg(given, minutes.join(QStringLiteral("、"))));
}

QString AlertWords(PriceAlert alert)
{
    switch (alert) {
    case PriceAlert::BelowWatchPrice:
        return QStringLiteral("低于关注价格");
    case PriceAlert::NewLow:
        return QStringLiteral("新的历史最低价格");
    }
    // Empty for a value outside the handled cases.
    return {};
}

} // namespace

Route SavedRoute(const SavedValues &saved)
{
    // A date SavedDate cannot read leaves the route's date empty.
    const std::optional<QDate> date = SavedDate(saved.date);
    return {CityOf(saved.fromCity), CityOf(saved.toCity),
            date ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString()};
}

Outcome CheckSavedWatch(const SavedValues &saved, const QDate &today)
{
    const Route route = SavedRoute(saved);
    // kNoRoute applies only when both cities are missing. With just one missing, CheckStartRoute
    // reports it in its own words.
    if (route.from.isEmpty() && route.to.isEmpty())
        return Outcome::failed(kNoRoute);
    if (const Outcome checked = CheckStartRoute(route, today); !checked.ok())
        return checked;
    // No digits at all means no interval was saved. Digits that the lists do not offer get the
    // list of the offered ones instead.
    if (ExtractDigits(saved.interval).isEmpty())
        return Outcome::failed(kNoInterval);
    if (!OfferedInterval(saved.interval, today))
        return IntervalNotOffered(saved.interval, today);
    return {};
}

Result<SettingsToSave> SetWatchValues(const SavedValues &saved, const QStringList &assignments, const QDate &today)
{
    using Set = Result<SettingsToSave>;
    // The state as the window would show it after start-up.
    SettingsToSave values;
    // Cities keep their raw saved text here. They are normalised only at the check after the
    // assignments.
    values.fromCity = saved.fromCity.size() > 1 ? saved.fromCity : QString();
    values.toCity = saved.toCity.size() > 1 ? saved.toCity : QString();
    // As in the window, a watch with no saved date starts on today's.
    values.date = SavedRoute(saved).date;
    if (values.date.isEmpty())
        values.date = today.toString(QStringLiteral("yyyy-MM-dd"));
    values.historyPrice = ExtractDigits(saved.price);
    values.alarm = ExtractDigits(saved.alarm);
    // Unlike CheckSavedWatch, an unreadable or unoffered saved interval does not refuse here. It
    // falls back to the default item.
    values.interval = OfferedInterval(saved.interval, today).value_or(IntervalItem(kDefaultIntervalMinutes));

    for (const QString &assignment : assignments) {
        // Keys are trimmed and lowercased, so " FROM = 北京" sets from. A later assignment of the
        // same key overrides an earlier one, and the first bad assignment stops the whole set.
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        const QString key = assignment.left(equals).trimmed().toLower();
        const QString value = equals < 0 ? QString() : assignment.mid(equals + 1).trimmed();
        // With no '=', equals is -1, so the refusal quotes the whole assignment rather than a key.
        if (equals < 0)
            return Set::failed(kUnknownKey.arg(assignment));
        if (key == QLatin1String("from")) {
            values.fromCity = value;
        } else if (key == QLatin1String("to")) {
            values.toCity = value;
        } else if (key == QLatin1String("date")) {
            const std::optional<QDate> date = SavedDate(value);
            // A date SavedDate cannot read is kept as typed, so that CheckStartRoute names the
            // problem.
            values.date = date ? date->toString(QStringLiteral("yyyy-MM-dd")) : value;
        } else if (key == QLatin1String("price")) {
            // The price must be digits only: "600" passes, while "¥600" or an empty value is
            // refused. It is stored as the alarm and leaves the history price alone.
            if (value.isEmpty() || ExtractDigits(value) != value)
                return Set::failed(kPriceNotDigits.arg(value));
            values.alarm = value;
        } else if (key == QLatin1String("interval")) {
            const std::optional<QString> item = OfferedInterval(value, today);
            // Bare digits pass when offered. Text with other characters passes only when it is
            // exactly the offered item, so "10 min" is refused even if 10 is offered.
            if (!item || (ExtractDigits(value) != value && *item != value))
                return Set::failed(IntervalNotOffered(value, today).problem);
            values.interval = *item;
        } else {
            return Set::failed(kUnknownKey.arg(key));
        }
    }

    // The route is checked with normalised cities. It is compared below against the saved text as
    // it stands.
    const Route route{NormalizeCityName(values.fromCity), NormalizeCityName(values.toCity), values.date};
    if (const Outcome checked = CheckStartRoute(route, today); !checked.ok())
        return Set::failed(checked.problem);
    // As a start does: another route than the saved one starts a new low.
    if (route.from != saved.fromCity || route.to != saved.toCity)
        values.historyPrice.clear();
    return Set::done(values);
}

QString QueryLine(const QDateTime &time, const Route &route, QueryOutcome outcome, const QString &price,
                  const QList<PriceAlert> &alerts)
{
    QStringList words{time.toString(QStringLiteral("yyyy-MM-dd HH:mm")), route.from + QStringLiteral("→") + route.to,
                      DepartureCaption(route.date), OutcomeText(outcome)};
    // A price is shown only when flights were read and a price is present.
    if (outcome == QueryOutcome::FlightsRead && !price.isEmpty())
        words << QStringLiteral("¥") + price;
    for (PriceAlert alert : alerts)
        words << AlertWords(alert);
    return words.join(QLatin1Char(' '));
}

QString WatchListLine(const QString &watchName, const SavedValues &saved, const std::optional<LastQuery> &last)
{
    const Route route = SavedRoute(saved);
    // An empty name is the first watch, listed as "1".
    QStringList words{watchName.isEmpty() ? QStringLiteral("1") : watchName};
    if (route.from.isEmpty() && route.to.isEmpty())
        words << QStringLiteral("（没有路线）");
    else
        words << route.from + QStringLiteral("→") + route.to
              << (route.date.isEmpty() ? QStringLiteral("（没有日期）") : route.date);
    const QString alarm = ExtractDigits(saved.alarm);
    // The watch price is the alarm's digits. With none, the line says there is no watch price.
    words << QStringLiteral("关注价格 ") + (alarm.isEmpty() ? QStringLiteral("无") : QStringLiteral("¥") + alarm);
    if (!last) {
        words << QStringLiteral("还没有查询");
    } else {
        words << QStringLiteral("最后查询 ") + last->time.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
              << OutcomeText(last->outcome);
        // Only a query that read flights carries a meaningful price.
        if (last->outcome == QueryOutcome::FlightsRead)
            words << QStringLiteral("¥") + QString::number(last->price);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace quarn
