#pragma once
// What the watch says when it alerts, and where it goes: the status line's
// words, the desktop notification and the alert away from the desk, worded
// in one place from one reading, and the notice of a watch that keeps
// failing. The window's own part of an alert (its status line, coming
// forward) is the controller's.

#include "core/addresses.h"
#include "core/query_outcome.h"
#include "core/remote_alert.h"
#include "core/services.h"
#include "watch/nearby_dates.h"
#include "watch/watch_health.h"
#include "watch/watch_prices.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace quarn {

class RemoteAlerts;

// The status line of an alert.
QString AlertText(PriceAlert alert);

// A reading that raised alerts, as the watch recorded it.
struct AlertedReading {
    Route route;                                          // the watched route
    QString bookingAddress;                               // where it is booked
    QDateTime readAt;                                     // the reading's one time
    QString priceText;                                    // the price as the window shows it
    PriceStep step;                                       // what the reading did to the prices, with its alerts
    QueryOutcome readOutcome = QueryOutcome::FlightsRead; // how the read that took the price ended
};

class WatchAlerts : public QObject {
    Q_OBJECT
public:
    // notifier and history may be null (nothing shown, no band).
    WatchAlerts(Notifier *notifier, PriceHistory *history, RemoteAlerts &remote, QObject *parent = nullptr);

    // A desktop notification for each alert of the reading, and one alert
    // away from the desk with the last. Both say where the price stands
    // among the route's readings before readAt (never the reading itself,
    // whenever the history has stored it); the history reads them in a
    // thread of its own, and the alerts follow when they arrive.
    void tell(const AlertedReading &reading);
    // A nearby date cheaper than the chosen one: one desktop notification
    // and one alert away from the desk, naming the date (route) and the
    // saving. The chosen date's own alerts are not touched.
    void tellCheaperDate(const Route &route, const QString &bookingAddress, const QDateTime &readAt,
                         const CheaperDate &cheaper);
    // The notice of a watch whose queries keep failing; one that the site's
    // verification page can mend offers to open it.
    void tellHealth(const Route &route, const WatchHealth::Notice &notice, std::function<void()> openVerification);
    // What "发送测试提醒" sends: the route, with its prices as the window shows them.
    static RemoteAlert testAlert(const QDateTime &now, const Route &route, const QString &bookingAddress,
                                 const WatchPrices &prices);

private:
    void tellWithBand(const AlertedReading &reading, const std::optional<PriceVerdict> &band);

    Notifier *notifier_;
    PriceHistory *history_;
    RemoteAlerts &remote_;
};

} // namespace quarn
