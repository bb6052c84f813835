#pragma once
// The watch's view where there is no window: it keeps what the watch shows
// (the route's texts, the date, the interval, the prices, the health) as
// values, so that the watch reads its route and writes log.dat exactly as
// it does from the window, and a run with no display reports from them.

#include "watch/watch_view.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace quarn {

class HeadlessView : public WatchView {
public:
    QString departureText() const override { return departure_; }
    QString arrivalText() const override { return arrival_; }
    void setDepartureText(const QString &text) override { departure_ = text; }
    void setArrivalText(const QString &text) override { arrival_ = text; }
    // As the three date lists show it: "2027-02-13".
    QString dateText() const override;
    QString intervalText() const override { return interval_; }

    void showPrices(const WatchPrices &prices) override { prices_ = prices; }
    void setStatusText(const QString &text) override { status_ = text; }
    void addReadTrace() override {}
    void showFlightLines(const QStringList &) override {}
    void showQueryHealth(const QString &text, const QString &) override { health_ = text; }
    void setPartnerCaption(PartnerTarget, const QString &) override {}

    void fillChoiceLists(const ChoiceLists &lists) override { intervals_ = lists.intervals; }
    void selectDate(const QDate &date) override { date_ = date; }
    // Only an item the window's list offers, as there.
    bool selectInterval(const QString &item) override;
    void setAutoStartChecked(bool) override {}

    // Nothing to bring back or forward: the alert is in the line of its query.
    void restoreFromTray() override {}
    void bringToTop() override {}
    void removeTrayIcon() override {}

    const WatchPrices &prices() const { return prices_; }
    const QString &statusText() const { return status_; }

private:
    QString departure_;
    QString arrival_;
    QDate date_;
    QString interval_;
    QStringList intervals_;
    WatchPrices prices_;
    QString status_;
    QString health_;
};

} // namespace quarn
