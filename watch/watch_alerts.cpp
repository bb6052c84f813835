/*
 * Words each alert once and sends it two ways: to the desktop notifier, and as a RemoteAlert to
 * the remote channels. When a price history exists, tell loads the route's past readings
 * asynchronously and judges the price against them. tellWithBand then sends one desktop
 * notification per alert and one remote alert built from the last alert. Every outgoing call runs
 * guarded, so a failing channel does not stop the others. Cheaper dates and health notices are
 * worded here too, and testAlert only builds an alert without sending it.
 */
#include "watch/watch_alerts.h"

#include "core/error_boundary.h"
#include "core/price.h"
#include "core/price_band.h"
#include "core/price_history.h"
#include "watch/remote_alerts.h"

namespace quarn {

namespace {

// The label of the notification's action button, offered only by health notices that the
// verification page can mend.
const QString kOpenVerification = QStringLiteral("打开网页验证");

} // namespace

QString AlertText(PriceAlert alert)
{
    switch (alert) {
    case PriceAlert::BelowWatchPrice:
        return QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)");
    case PriceAlert::NewLow:
        return QStringLiteral("当前价格是新的历史最低价格，请关注！");
    }
    // Reached only by a value outside the two cases, which gets empty text.
    return {};
}

WatchAlerts::WatchAlerts(Notifier *notifier, PriceHistory *history, RemoteAlerts &remote, QObject *parent)
    : QObject(parent), notifier_(notifier), history_(history), remote_(remote)
{
}

void WatchAlerts::tell(const AlertedReading &reading)
{
    // Nothing to say, or nowhere to say it: with neither a notifier nor a remote dispatcher, no
    // history is loaded either.
    if (reading.step.alerts.isEmpty() || !reading.step.price || (!notifier_ && !remote_.dispatcher()))
        return;
    if (!history_)
        return tellWithBand(reading, std::nullopt);
    // The reading is captured by value because the handler runs later, once the history's thread
    // has delivered the points.
    history_->load(reading.route, this,
                   GuardedHandler("tell the alerts of a reading", [this, reading](std::vector<PricePoint> points) {
                       tellWithBand(reading,
                                    JudgePrice(*reading.step.price, reading.readAt.toMSecsSinceEpoch(), points));
                   }));
}

void WatchAlerts::tellWithBand(const AlertedReading &reading, const std::optional<PriceVerdict> &band)
{
    const PriceStep &step = reading.step;
    // The alert stays the body's last line, as the window's status line says it.
    if (notifier_) {
        // A route caption plus a price text of "680" gives a summary ending in " ¥680".
        const QString summary = RouteCaption(reading.route) + QStringLiteral(" ¥") + reading.priceText;
        for (PriceAlert alert : step.alerts)
            RunGuarded("notify the desktop of the alert", [&] {
                // With a band the body is the verdict, a newline, then the alert text, so the
                // alert stays the last line.
                notifier_->notify(summary, band ? VerdictText(*band) + QStringLiteral("\n") + AlertText(alert)
                                                : AlertText(alert));
            });
    }
    // One alert away from the desk per reading: the window's last word, with
    // the prices as they stood before the alert changed them.
    RemoteAlert remote;
    remote.time = reading.readAt;
    remote.route = reading.route;
    remote.price = *step.price;
    remote.watchPrice = step.watchBefore;
    remote.historicalLow = step.lowBefore;
    // tell returned early on an empty list, so last() always has an alert to take.
    remote.alertText = AlertText(step.alerts.last());
    // Without a history the price is judged against no earlier points.
    remote.verdict = band ? *band : JudgePrice(remote.price, remote.time.toMSecsSinceEpoch(), {});
    remote.bookingAddress = reading.bookingAddress;
    RunGuarded("send the alert away from the desk", [&] { remote_.send(remote, reading.readOutcome); });
}

void WatchAlerts::tellCheaperDate(const Route &route, const QString &bookingAddress, const QDateTime &readAt,
                                  const CheaperDate &cheaper)
{
    const QString text = CheaperDateText(cheaper);
    if (notifier_)
        RunGuarded("notify the desktop of a cheaper date",
                   [&] { notifier_->notify(RouteCaption(route) + QStringLiteral(" ¥%1").arg(cheaper.price), text); });
    // A cheaper date's remote alert carries no watch price and no historical low.
    RemoteAlert remote;
    remote.time = readAt;
    remote.route = route;
    remote.price = cheaper.price;
    remote.alertText = text;
    remote.verdict = JudgePrice(remote.price, remote.time.toMSecsSinceEpoch(), {});
    remote.bookingAddress = bookingAddress;
    RunGuarded("send the cheaper date away from the desk", [&] { remote_.send(remote, QueryOutcome::FlightsRead); });
}

void WatchAlerts::tellHealth(const Route &route, const WatchHealth::Notice &notice,
                             std::function<void()> openVerification)
{
    // Health notices go only to the desktop, never away from it.
    if (!notifier_)
        return;
    const QString summary = RouteCaption(route) + QStringLiteral("：") + notice.summary;
    if (notice.offersVerification)
        notifier_->notifyWithAction(summary, notice.body, kOpenVerification,
                                    GuardedHandler("open the verification page", std::move(openVerification)));
    else
        notifier_->notify(summary, notice.body);
}

RemoteAlert WatchAlerts::testAlert(const QDateTime &now, const Route &route, const QString &bookingAddress,
                                   const WatchPrices &prices)
{
    RemoteAlert alert;
    alert.test = true;
    alert.time = now;
    alert.route = route;
    // A current price with no value is sent as 0, while the watch price and the low stay unset.
    alert.price = PriceValue(prices.current).value_or(0);
    alert.watchPrice = PriceValue(prices.watch);
    alert.historicalLow = PriceValue(prices.historicalLow);
    alert.alertText = QStringLiteral("这是一条测试提醒：Quarn 能把提醒送到这里。");
    alert.verdict.sentence = QStringLiteral("测试提醒不判断价格高低");
    alert.bookingAddress = bookingAddress;
    return alert;
}

} // namespace quarn
