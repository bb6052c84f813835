#include "watch/watch_controller.h"

#include "core/city_directory.h"
#include "core/embedded_browser.h"
#include "core/error_boundary.h"
#include "core/failure_log.h"
#include "core/price.h"
#include "core/price_history.h"
#include "core/result_parser.h"
#include "core/route_choices.h"
#include "watch/nearby_pages.h"
#include "watch/query_cycle.h"
#include "watch/watch_view.h"

#include <QFileInfo>
#include <QPointer>

namespace quarn {

namespace {

const QString kNothingToVerify =
    QStringLiteral("还没有查询过，没有需要验证的网页。请先点击“查 询”，网站要求验证时再打开网页验证。");
const QString kVerificationAlreadyOpen = QStringLiteral("网页验证窗口已经打开，请在其中完成验证后关闭它。");

} // namespace

WatchController::WatchController(SiteConfig config, Services services, WatchView &view, double timerScale,
                                 QObject *parent)
    : QObject(parent), config_(std::move(config)), services_(std::move(services)), view_(view),
      links_(config_, *services_.opener, view_, state_), session_(services_, view_, state_), remoteAlerts_(services_),
      alerts_(services_.notifier, services_.history, remoteAlerts_),
      cycle_(new QueryCycle(
          *services_.browser, services_.verifier, [this](const PageSnapshot &page) { readFlights(page); }, timerScale,
          this)),
      nearby_(new NearbyPages(
          services_.nearbyBrowser, [this](const PageSnapshot &page) { return readNearbyPrice(page); }, timerScale,
          this)),
      settingsFile_(WatchSettingsFile::inFolder(
          StateFolder(services_.paths.programPath, services_.paths.stateHome, services_.paths.watchName)))
{
    // The extra pages of a query are let go when the next one begins: it
    // reads its own, the dates read longest ago first.
    connect(cycle_, &QueryCycle::queryBegan, this,
            GuardedHandler("stop the nearby dates", [this] { nearby_->stop(); }));
    connect(nearby_, &NearbyPages::pageEnded, this,
            GuardedHandler("end a nearby date's page", [this](const NearbyPageEnd &end) { endNearbyPage(end); }));
    connect(cycle_, &QueryCycle::queryEnded, this,
            GuardedHandler("end the query",
                           [this](QueryOutcome outcome, const QString &loadError) { endQuery(outcome, loadError); }));
    connect(cycle_, &QueryCycle::loadTurnChanged, this,
            GuardedHandler("show the site's wait", [this](const LoadTurn &turn) { onLoadTurn(turn); }));
    // A channel away from the desk that gave up is shown by the indicator
    // until it sends again.
    connect(
        &remoteAlerts_, &RemoteAlerts::channelHealthChanged, this,
        GuardedHandler("show an alert channel's health", [this](const QString &channelName, const QString &problem) {
            health_.alertChannelEnded(channelName, problem);
            showHealth();
        }));
    // A notification that is clicked brings the window back, as an alert does.
    if (services_.notifier)
        services_.notifier->setActivationHandler([this] { bringWindowForward(); });
}

WatchController::~WatchController()
{
    // The notifier may outlive the watch; its clicks must not reach a watch that is gone.
    if (services_.notifier)
        services_.notifier->setActivationHandler({});
}

void WatchController::startUp()
{
    session_.startUp();
    nearbyDays_ = settingsFile_.load().nearbyDays;
    view_.showNearbyDays(nearbyDays_);
    showPriceCalendar();
    // The indicator says where a bug report finds what went wrong.
    health_.setLogPath(FailureLogPath(QFileInfo(state_.stateFile).absolutePath()));
    showHealth();
}

void WatchController::startWatch()
{
    links_.readRouteFromWindow();
    MessageBoxes &messages = *services_.messages;
    const Route &route = state_.route;

    const Outcome checked = CheckStartRoute(route, services_.clock->now().date());
    if (!checked.ok())
        return messages.show(checked.problem);

    // Another route than the saved one starts a new historical low.
    if (route.to != state_.saved.toCity || route.from != state_.saved.fromCity) {
        state_.prices.historicalLow.clear();
        showPrices();
    }
    state_.watched = StartedRoute(config_, route);
    // A new watch: what was known of other dates is of another route or date.
    nearby_->stop();
    dates_.clear();
    queryCount_ = 0;
    toldCheaper_.reset();
    showPriceCalendar();
    view_.setStatusText(QStringLiteral("正在自动查询航班信息，请等待......"));
    cycle_->start(state_.watched.searchAddress, IntervalMinutes(view_.intervalText()));
    RunSteps({{"open Ali flight deals", [this] { links_.openAliFlightDeals(); }},
              {"bring the window to the top", [this] { view_.bringToTop(); }}});
    // The captions take the cities as typed, not as normalised.
    ShowPartnerCaptions(view_, view_.departureText(), view_.arrivalText());
    emit watchStarted();
}

void WatchController::stopWatch()
{
    nearby_->stop();
    cycle_->stop();
    view_.setStatusText(QStringLiteral("自动查询已经停止！"));
}

void WatchController::shutDown()
{
    if (session_.isShutDown())
        return;
    session_.shutDown();
    nearby_->stop();
    // The help window may keep the program running after the main window
    // has gone; a page reader left running would hold its Chromium for
    // nothing until then. The timers stay: the window goes with them, and
    // a desktop session whose logout is cancelled goes on watching.
    cycle_->releasePage();
}

void WatchController::saveState()
{
    session_.saveState();
}

void WatchController::book()
{
    links_.book();
}

void WatchController::swapCities()
{
    links_.swapCities();
}

void WatchController::openPartner(PartnerTarget target)
{
    links_.openPartner(target);
}

void WatchController::setAutoStart(bool on)
{
    session_.setAutoStart(on);
}

void WatchController::setWatchPrice(const QString &text)
{
    state_.prices.watch = text;
}

void WatchController::readFlights(const PageSnapshot &page)
{
    // Every read leaves a trace; a read that finds flights replaces the list.
    view_.addReadTrace();
    // The layout follows the route the commands stored, as it is now, and
    // not the watched route: a refused start, a swap or a partner button
    // that stored a route of the other kind changes how the next read is
    // parsed while the address loaded stays the start's. It always has
    // worked so, and a watch reads every page as it did before; only what
    // the watch records follows the watched route.
    const ResultLayout &layout =
        IsDomesticRoute(state_.route.from, state_.route.to) ? DomesticLayout() : InternationalLayout();
    const ParseResult result = ParseResultPage(page, layout);
    cycle_->judgeRead(page, result.flightFound);
    if (!result.flightFound)
        return;

    QStringList lines = ResultHeaderLines(services_.clock->now(), view_.intervalText());
    lines += result.flightLines;
    view_.showFlightLines(lines);
    trackPrice(result.firstPriceText);
}

void WatchController::trackPrice(const QString &priceText)
{
    const PriceStep step = TrackPrice(state_.prices, priceText);
    state_.prices = step.prices;
    showPrices();
    // One time for the reading and its alerts, which judge it against the readings before it.
    const QDateTime readAt = services_.clock->now();
    // A reading the history cannot keep still alerts. The watch price goes
    // in as it stood when the price was read, before an alert lowers it.
    if (step.price && services_.history)
        RunGuarded("record the reading", [&] {
            services_.history->record({readAt, state_.watched.route, *step.price, step.watchBefore});
        });
    if (state_.watched.isSet()) {
        DateReading &chosen = dates_[QDate::fromString(state_.watched.route.date, "yyyy-MM-dd")];
        chosen.price = step.price;
        chosen.pricedAt = readAt;
        chosen.lastOutcome = QueryOutcome::FlightsRead;
        chosen.queriedAt = readAt;
        RunSteps({{"show the price calendar", [this] { showPriceCalendar(); }},
                  {"tell a cheaper nearby date", [this] { tellCheaperDate(); }}});
    }
    for (PriceAlert alert : step.alerts) {
        view_.setStatusText(AlertText(alert));
        bringWindowForward();
    }
    alerts_.tell({state_.watched.route, state_.watched.bookingAddress, readAt, state_.prices.current, step,
                  cycle_->lastReadOutcome()});
    emit pricesRead(state_.prices, step.alerts);
}

void WatchController::showPrices()
{
    view_.showPrices(state_.prices);
}

void WatchController::bringWindowForward()
{
    RunSteps({{"restore the window from the tray", [this] { view_.restoreFromTray(); }},
              {"bring the window to the top", [this] { view_.bringToTop(); }}});
}

void WatchController::endQuery(QueryOutcome outcome, const QString &loadError)
{
    const QDateTime now = services_.clock->now();
    const Route &route = state_.watched.route;
    // No price and no history point come from a query that found no flights.
    if (outcome != QueryOutcome::FlightsRead && services_.history)
        RunGuarded("record the failed query", [&] { services_.history->recordFailedQuery({now, route, outcome}); });
    const std::optional<WatchHealth::Notice> notice = health_.queryEnded(outcome, now, loadError);
    showHealth();
    if (notice)
        tellHealth(*notice);
    emit queryEnded(outcome);
    if (!state_.watched.isSet())
        return;
    DateReading &chosen = dates_[QDate::fromString(route.date, "yyyy-MM-dd")];
    chosen.lastOutcome = outcome;
    chosen.queriedAt = now;
    showPriceCalendar();
    if (outcome == QueryOutcome::FlightsRead)
        readNearbyDates();
}

void WatchController::setNearbyDays(int days)
{
    days = std::clamp(days, 0, kMostDaysEitherSide);
    if (days == nearbyDays_)
        return;
    nearbyDays_ = days;
    if (days == 0)
        nearby_->stop();
    view_.showNearbyDays(days);
    // Dates beyond the new choice leave the calendar and the comparison.
    const QDate chosen = QDate::fromString(state_.watched.route.date, "yyyy-MM-dd");
    std::erase_if(dates_, [&](const auto &entry) { return std::abs(chosen.daysTo(entry.first)) > days; });
    showPriceCalendar();
    WatchSettings settings = settingsFile_.load();
    settings.nearbyDays = days;
    const Outcome saved = settingsFile_.save(settings);
    // The choice holds for this run all the same; the user hears that it will not be kept.
    if (!saved.ok())
        services_.messages->show(saved.problem);
}

void WatchController::readNearbyDates()
{
    if (nearbyDays_ == 0 || !services_.nearbyBrowser)
        return;
    ++queryCount_;
    const QDate chosen = QDate::fromString(state_.watched.route.date, "yyyy-MM-dd");
    QList<NearbyPage> pages;
    for (const QDate &date : DatesToRead(chosen, nearbyDays_, services_.clock->now().date(), dates_))
        pages << NearbyPage{date, StartedRoute(config_, routeOn(date)).searchAddress};
    nearby_->read(pages);
}

std::optional<QString> WatchController::readNearbyPrice(const PageSnapshot &page) const
{
    const ResultLayout &layout = state_.watched.domestic ? DomesticLayout() : InternationalLayout();
    const ParseResult result = ParseResultPage(page, layout);
    if (!result.flightFound)
        return std::nullopt;
    return result.firstPriceText;
}

Route WatchController::routeOn(const QDate &date) const
{
    Route route = state_.watched.route;
    route.date = date.toString("yyyy-MM-dd");
    return route;
}

void WatchController::endNearbyPage(const NearbyPageEnd &end)
{
    const QDateTime now = services_.clock->now();
    const Route route = routeOn(end.date);
    DateReading &reading = dates_[end.date];
    reading.lastQuery = queryCount_;
    reading.queriedAt = now;
    const std::optional<qint32> price = PriceValue(ExtractDigits(end.priceText));
    // A page whose price has no value tells nothing of the date.
    reading.lastOutcome = end.outcome == QueryOutcome::FlightsRead && !price ? QueryOutcome::NoFlights : end.outcome;
    if (price) {
        reading.price = price;
        reading.pricedAt = now;
    }
    if (services_.history)
        RunGuarded("record a nearby date", [&] {
            if (price)
                services_.history->record({now, route, *price, std::nullopt});
            else
                services_.history->recordFailedQuery({now, route, *reading.lastOutcome});
        });
    RunSteps({{"show the price calendar", [this] { showPriceCalendar(); }},
              {"tell a cheaper nearby date", [this] { tellCheaperDate(); }}});
}

void WatchController::showPriceCalendar()
{
    QList<CalendarRow> rows;
    if (state_.watched.isSet())
        rows = PriceCalendar(QDate::fromString(state_.watched.route.date, "yyyy-MM-dd"), nearbyDays_,
                             services_.clock->now().date(), dates_);
    view_.showPriceCalendar(rows);
}

void WatchController::tellCheaperDate()
{
    if (nearbyDays_ == 0)
        return;
    const QDate chosen = QDate::fromString(state_.watched.route.date, "yyyy-MM-dd");
    const CheaperDateStep step = JudgeCheaperDate(toldCheaper_, chosen, services_.clock->now().date(), dates_,
                                                  remoteAlerts_.settingsFile().load().minimumDrop);
    toldCheaper_ = step.told;
    if (!step.notice)
        return;
    const Route route = routeOn(step.notice->date);
    alerts_.tellCheaperDate(route, BookingAddress(config_, state_.watched.domestic, route), services_.clock->now(),
                            *step.notice);
}

void WatchController::tellHealth(const WatchHealth::Notice &notice)
{
    QPointer<WatchController> self(this);
    // The watch goes on whether or not the desktop took the notice.
    RunGuarded("notify the desktop of the watch's health", [&] {
        alerts_.tellHealth(state_.watched.route, notice, [self] {
            if (self)
                self->openVerificationPage();
        });
    });
}

void WatchController::onLoadTurn(const LoadTurn &turn)
{
    // A load held by the site's own wait says until when; any other news of
    // the load shows the queries' outcome again.
    std::optional<WatchHealth::Notice> notice;
    if (turn.state == LoadTurn::State::Waiting && turn.siteWaitUntil.isValid())
        notice = health_.siteWaits(turn.siteWaitUntil, turn.siteNamedTheTime, services_.clock->now());
    else
        health_.siteWaitEnded();
    showHealth();
    if (notice)
        tellHealth(*notice);
}

void WatchController::showHealth()
{
    view_.showQueryHealth(health_.indicatorText(), health_.indicatorToolTip());
}

void WatchController::openVerificationPage()
{
    if (!services_.verifier)
        return;
    // The command comes from a click in the window or on a notification:
    // where it can do nothing, the user hears why.
    if (!state_.watched.isSet())
        return services_.messages->show(kNothingToVerify);
    if (services_.verifier->isOpen())
        return services_.messages->show(kVerificationAlreadyOpen);
    cycle_->holdForVerification();
    QPointer<WatchController> self(this);
    services_.verifier->open(state_.watched.searchAddress,
                             GuardedHandler("resume after the verification", [self](const QString &problem) {
                                 if (!self)
                                     return;
                                 self->cycle_->resumeAfterVerification();
                                 if (!problem.isEmpty())
                                     self->services_.messages->show(problem);
                             }));
}

Route WatchController::watchedRoute() const
{
    if (state_.watched.isSet())
        return state_.watched.route;
    return RouteInWindow(view_);
}

RemoteAlert WatchController::testAlert() const
{
    const Route route = watchedRoute();
    QString bookingAddress;
    if (state_.watched.isSet())
        bookingAddress = state_.watched.bookingAddress;
    else if (!route.from.isEmpty() && !route.to.isEmpty())
        bookingAddress = BookingAddress(config_, IsDomesticRoute(route.from, route.to), route);
    return WatchAlerts::testAlert(services_.clock->now(), route, bookingAddress, state_.prices);
}

} // namespace quarn
