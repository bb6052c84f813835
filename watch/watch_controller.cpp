#include "watch/watch_controller.h"

#include "core/addresses.h"
#include "core/city_directory.h"
#include "core/embedded_browser.h"
#include "core/error_boundary.h"
#include "core/failure_log.h"
#include "core/price.h"
#include "core/price_band.h"
#include "core/price_history.h"
#include "core/query_outcome.h"
#include "core/result_parser.h"
#include "core/route_choices.h"
#include "core/working_set.h"
#include "watch/watch_view.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace quarn {

namespace {

QTimer *MakeTimer(QObject *parent, const char *name, int intervalMs, double scale)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(std::max(1, int(intervalMs * scale)));
    return timer;
}

// Switches a timer on without disturbing one that already runs: it keeps its
// rhythm, as a running timer that is told to run again should.
void Enable(QTimer *timer)
{
    if (!timer->isActive())
        timer->start();
}

const QString kBlank = QStringLiteral("about:blank");
const QString kWatchAlert = QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)");
const QString kOpenVerification = QStringLiteral("打开网页验证");
const QString kHistoryAlert = QStringLiteral("当前价格是新的历史最低价格，请关注！");
const QString kNothingToVerify =
    QStringLiteral("还没有查询过，没有需要验证的网页。请先点击“查 询”，网站要求验证时再打开网页验证。");
const QString kVerificationAlreadyOpen = QStringLiteral("网页验证窗口已经打开，请在其中完成验证后关闭它。");

} // namespace

WatchController::WatchController(SiteConfig config, Services services, WatchView &view, double timerScale,
                                 QObject *parent)
    : QObject(parent), config_(std::move(config)), services_(std::move(services)), view_(view),
      links_(config_, *services_.opener, view_, state_), session_(services_, view_, state_),
      minuteTimer_(MakeTimer(this, "Timer1", 60000, timerScale)),
      finalReadTimer_(MakeTimer(this, "Timer2", 35000, timerScale)),
      trimTimer_(MakeTimer(this, "Timer3", 30000, timerScale)),
      pollTimer_(MakeTimer(this, "Timer4", 10000, timerScale)), remoteAlerts_(services_)
{
    connect(minuteTimer_, &QTimer::timeout, this, GuardedHandler("minute tick", [this] { onMinuteTick(); }));
    connect(finalReadTimer_, &QTimer::timeout, this, GuardedHandler("final read tick", [this] { onFinalReadTick(); }));
    connect(trimTimer_, &QTimer::timeout, this, GuardedHandler("memory trim tick", [this] { onTrimTick(); }));
    connect(pollTimer_, &QTimer::timeout, this, GuardedHandler("poll tick", [this] { onPollTick(); }));
    // A channel away from the desk that gave up is shown by the indicator
    // until it sends again.
    connect(
        &remoteAlerts_, &RemoteAlerts::channelHealthChanged, this,
        GuardedHandler("show an alert channel's health", [this](const QString &channelName, const QString &problem) {
            health_.alertChannelEnded(channelName, problem);
            showHealth();
        }));
    // Polling runs from the start: one pass at launch reads the empty
    // browser and finds nothing.
    pollTimer_->start();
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
    // The indicator says where a bug report finds what went wrong.
    health_.setLogPath(FailureLogPath(QFileInfo(state_.stateFile).absolutePath()));
    showHealth();
}

void WatchController::startWatch()
{
    links_.readRouteFromWindow();
    MessageBoxes &messages = *services_.messages;

    const QDate date = QDate::fromString(state_.date, "yyyy-MM-dd");
    if (!date.isValid())
        return messages.show(QStringLiteral("日期错误，请重新选择日期"));
    if (date < services_.clock->now().date())
        return messages.show(QStringLiteral("出发日期不能早于今天，请重新选择日期"));
    if (state_.fromCity.isEmpty())
        return messages.show(QStringLiteral("请输入出发城市"));
    if (state_.toCity.isEmpty())
        return messages.show(QStringLiteral("请输入到达城市"));
    if (!IsKnownCity(state_.fromCity) || !IsKnownCity(state_.toCity))
        return messages.show(QStringLiteral("无该线路航班信息，请修改出发城市或到达城市后再次查询！"));

    // A new watch: continuations of reads begun before this start are stale.
    ++readGeneration_;
    watching_ = true;

    // Another route than the saved one starts a new historical low.
    if (state_.toCity != state_.saved.toCity || state_.fromCity != state_.saved.fromCity)
        view_.setHistoryPriceText(QString());
    if (auto minutes = IntervalMinutes(view_.intervalText()))
        state_.interval = *minutes;
    state_.minuteCount = 0;
    state_.pollCount = 0;
    const bool domestic = IsDomesticRoute(state_.fromCity, state_.toCity);
    const Route route{state_.fromCity, state_.toCity, state_.date};
    state_.searchUrl = SearchAddress(config_, domestic, route);
    state_.buyUrl = BookingAddress(config_, domestic, route);
    view_.setStatusText(QStringLiteral("正在自动查询航班信息，请等待......"));
    loadSearchPage();
    Enable(trimTimer_);
    Enable(pollTimer_);
    RunSteps({{"open Ali flight deals", [this] { links_.openAliFlightDeals(); }},
              {"bring the window to the top", [this] { view_.bringToTop(); }}});
    // The captions take the cities as typed, not as normalised.
    ShowPartnerCaptions(view_, view_.departureText(), view_.arrivalText());
    emit watchStarted();
}

void WatchController::stopWatch()
{
    ++readGeneration_; // a read in flight must not restart the cycle
    watching_ = false;
    loadHeldForVerification_ = false;
    loadInBrowser(QStringLiteral("about:blank"));
    minuteTimer_->stop();
    finalReadTimer_->stop();
    trimTimer_->stop();
    pollTimer_->stop();
    view_.setStatusText(QStringLiteral("自动查询已经停止！"));
}

void WatchController::shutDown()
{
    if (session_.isShutDown())
        return;
    session_.shutDown();
    // The help window may keep the program running after the main window
    // has gone; a page reader left running would hold its Chromium for
    // nothing until then. The timers stay: the window goes with them, and
    // a desktop session whose logout is cancelled goes on watching.
    if (pageInBrowser_)
        loadInBrowser(kBlank);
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

void WatchController::loadInBrowser(const QString &address)
{
    // A load of the search address begins a query; anything else ends the
    // one under way without an outcome (a stop, a blank page after its end).
    queryOpen_ = !address.isEmpty() && address != kBlank && address == state_.searchUrl && watching_;
    queryOutcome_ = QueryOutcome::NotLoaded;
    queryLoadError_.clear();
    // While the user passes a verification by hand, the window holds the
    // reader's profile: the load waits for it to close.
    if (queryOpen_ && services_.verifier && services_.verifier->isOpen()) {
        loadHeldForVerification_ = true;
        queryOpen_ = false;
        return;
    }
    pageInBrowser_ = address != kBlank;
    // The memory trim may have dropped the code a query runs; it comes back
    // from the disk in the background while the page loads.
    if (pageInBrowser_)
        QThreadPool::globalInstance()->start([] { PrefetchWorkingSet(); });
    // Every caller goes on past a load the browser refused: the reads of the
    // query then find no page, which the watch's health tells.
    RunGuarded("load a page in the browser", [this, &address] { services_.browser->navigate(address); });
}

void WatchController::loadSearchPage()
{
    RunGuarded("silence the browser", [this] { services_.browser->setSilent(true); });
    loadInBrowser(state_.searchUrl);
}

void WatchController::readPage(std::function<void()> then)
{
    const quint64 generation = readGeneration_;
    QPointer<WatchController> self(this);
    services_.browser->readSnapshot([self, generation, then = std::move(then)](PageSnapshot page) {
        if (!self || self->readGeneration_ != generation)
            return;
        // The query goes on even where its flights could not be read.
        const auto goOn = [&] {
            if (self && then)
                then();
        };
        RunSteps({{"read the flights", [&] { self->readFlights(page); }}, {"go on with the query", goOn}});
    });
}

void WatchController::readFlights(const PageSnapshot &page)
{
    state_.flightFound = false;
    // Every read leaves a trace; a read that finds flights replaces the list.
    view_.addReadTrace();
    // The reader follows the stored route as it is now, not the page.
    const ResultLayout &layout =
        IsDomesticRoute(state_.fromCity, state_.toCity) ? DomesticLayout() : InternationalLayout();
    const ParseResult result = ParseResultPage(page, layout);
    readOutcome_ = JudgeRead(page, result.flightFound);
    if (queryOpen_) {
        queryOutcome_ = JudgeRead(page, result.flightFound);
        queryLoadError_ = page.loadError;
        if (queryOutcome_ == QueryOutcome::FlightsRead)
            endQuery(QueryOutcome::FlightsRead);
    }
    if (!result.flightFound)
        return;

    QStringList lines = ResultHeaderLines(services_.clock->now(), view_.intervalText());
    lines += result.flightLines;
    view_.showFlightLines(lines);
    state_.flightFound = true;
    trackPrice(result.firstPriceText);
}

void WatchController::onPollTick()
{
    ++state_.pollCount;
    readPage([this] {
        if (state_.flightFound || state_.pollCount > 5) {
            pollTimer_->stop();
            Enable(finalReadTimer_);
        }
    });
}

void WatchController::onFinalReadTick()
{
    readPage([this] {
        // The last read of the query decides how it ended.
        if (queryOpen_)
            endQuery(queryOutcome_);
        finalReadTimer_->stop();
        Enable(minuteTimer_);
        loadInBrowser(kBlank);
    });
}

void WatchController::onMinuteTick()
{
    ++state_.minuteCount;
    if (state_.minuteCount >= state_.interval) {
        state_.minuteCount = 0;
        // A final read still in flight belongs to the page this load
        // replaces: its continuation must not blank the new page.
        ++readGeneration_;
        loadSearchPage();
        Enable(finalReadTimer_);
    }
}

void WatchController::onTrimTick()
{
    // While a result page is loaded and read, the browser needs its code
    // pages again within seconds; between queries it rests for minutes.
    const TrimScope scope = pageInBrowser_ ? TrimScope::Heap : TrimScope::HeapAndFilePages;
    // Going through the mappings of a browser process takes up to some tens
    // of milliseconds, which the window should not wait for.
    QThreadPool::globalInstance()->start([scope] { TrimWorkingSet(scope); });
}

void WatchController::trackPrice(const QString &priceText)
{
    view_.setPriceText(ExtractDigits(priceText));

    const auto current = PriceValue(view_.priceText());
    const auto watch = PriceValue(view_.watchPriceText());
    // A one-character history counts as none, as below.
    const auto lowBefore =
        view_.historyPriceText().size() > 1 ? PriceValue(view_.historyPriceText()) : std::optional<qint32>();
    QString remoteAlert; // one remote alert per reading: the window's last word
    // One time for the reading and its alerts, which judge it against the readings before it.
    const QDateTime readAt = services_.clock->now();
    // A reading the history cannot keep still alerts.
    if (current)
        RunGuarded("record the reading", [&] { recordReading(readAt, *current, watch); });
    if (current && watch && *current < *watch) {
        // The watch price follows the price down: only a further drop alerts again.
        view_.setWatchPriceText(view_.priceText());
        view_.setStatusText(kWatchAlert);
        alertAtTheDesk(kWatchAlert, readAt);
        remoteAlert = kWatchAlert;
    }

    if (view_.historyPriceText().size() > 1) {
        const auto history = PriceValue(view_.historyPriceText());
        if (history && current && *history > *current) {
            view_.setHistoryPriceText(view_.priceText());
            view_.setStatusText(kHistoryAlert);
            alertAtTheDesk(kHistoryAlert, readAt);
            remoteAlert = kHistoryAlert;
        }
    } else {
        // An empty or one-character history counts as none and is taken over silently.
        view_.setHistoryPriceText(view_.priceText());
    }
    if (!remoteAlert.isEmpty() && current)
        sendRemoteAlert(remoteAlert, *current, watch, lowBefore, readAt);
}

void WatchController::alertAtTheDesk(const QString &alert, const QDateTime &readAt)
{
    bringWindowForward();
    RunGuarded("notify the desktop of the alert", [&] { notifyAlert(alert, readAt); });
}

void WatchController::bringWindowForward()
{
    RunSteps({{"restore the window from the tray", [this] { view_.restoreFromTray(); }},
              {"bring the window to the top", [this] { view_.bringToTop(); }}});
}

void WatchController::endQuery(QueryOutcome outcome)
{
    queryOpen_ = false;
    const QDateTime now = services_.clock->now();
    const Route route{state_.fromCity, state_.toCity, state_.date};
    // No price and no history point come from a query that found no flights.
    if (outcome != QueryOutcome::FlightsRead && services_.history)
        RunGuarded("record the failed query", [&] { services_.history->recordFailedQuery({now, route, outcome}); });
    const std::optional<WatchHealth::Notice> notice = health_.queryEnded(outcome, now, queryLoadError_);
    showHealth();
    if (!notice || !services_.notifier)
        return;
    const QString summary = RouteCaption(route) + QStringLiteral("：") + notice->summary;
    QPointer<WatchController> self(this);
    // The query's end goes on whether or not the desktop took the notice.
    RunGuarded("notify the desktop of the watch's health", [&] {
        if (notice->offersVerification)
            services_.notifier->notifyWithAction(summary, notice->body, kOpenVerification,
                                                 GuardedHandler("open the verification page", [self] {
                                                     if (self)
                                                         self->openVerificationPage();
                                                 }));
        else
            services_.notifier->notify(summary, notice->body);
    });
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
    if (state_.searchUrl.isEmpty())
        return services_.messages->show(kNothingToVerify);
    if (services_.verifier->isOpen())
        return services_.messages->show(kVerificationAlreadyOpen);
    // The reader and the window must not share the profile at once: the
    // query under way ends without an outcome, and its reads are dropped.
    ++readGeneration_;
    const bool queryWasOpen = queryOpen_;
    loadInBrowser(kBlank);
    loadHeldForVerification_ = queryWasOpen;
    QPointer<WatchController> self(this);
    services_.verifier->open(state_.searchUrl,
                             GuardedHandler("resume after the verification", [self](const QString &problem) {
                                 if (!self)
                                     return;
                                 self->resumeAfterVerification();
                                 if (!problem.isEmpty())
                                     self->services_.messages->show(problem);
                             }));
}

void WatchController::resumeAfterVerification()
{
    if (!watching_ || !std::exchange(loadHeldForVerification_, false))
        return;
    // What the user earned in the window serves this query at once: the
    // page is loaded again and polled as after a start.
    ++readGeneration_;
    state_.pollCount = 0;
    loadSearchPage();
    finalReadTimer_->stop();
    Enable(pollTimer_);
}

Route WatchController::watchedRoute() const
{
    if (!state_.searchUrl.isEmpty())
        return {state_.fromCity, state_.toCity, state_.date};
    return {NormalizeCityName(view_.departureText()), NormalizeCityName(view_.arrivalText()), view_.dateText()};
}

void WatchController::recordReading(const QDateTime &readAt, qint32 price, std::optional<qint32> watchPrice)
{
    if (!services_.history)
        return;
    // The watch price as it stood when the price was read, before an alert lowers it.
    services_.history->record({readAt, {state_.fromCity, state_.toCity, state_.date}, price, watchPrice});
}

void WatchController::sendRemoteAlert(const QString &alert, qint32 price, std::optional<qint32> watchBefore,
                                      std::optional<qint32> lowBefore, const QDateTime &readAt)
{
    if (!services_.alerts)
        return;
    RemoteAlert remote;
    remote.time = readAt;
    remote.route = {state_.fromCity, state_.toCity, state_.date};
    remote.price = price;
    remote.watchPrice = watchBefore;
    remote.historicalLow = lowBefore;
    remote.alertText = alert;
    remote.bookingAddress = BookingAddress(config_, IsDomesticRoute(state_.fromCity, state_.toCity), remote.route);
    const QueryOutcome outcome = readOutcome_;
    if (!services_.history) {
        remote.verdict = JudgePrice(price, remote.time.toMSecsSinceEpoch(), {});
        remoteAlerts_.send(remote, outcome);
        return;
    }
    services_.history->load(remote.route, this,
                            GuardedHandler("send the alert away from the desk",
                                           [this, remote, outcome](std::vector<PricePoint> points) mutable {
                                               remote.verdict =
                                                   JudgePrice(remote.price, remote.time.toMSecsSinceEpoch(), points);
                                               remoteAlerts_.send(remote, outcome);
                                           }));
}

RemoteAlert WatchController::testAlert() const
{
    RemoteAlert alert;
    alert.test = true;
    alert.time = services_.clock->now();
    alert.route = watchedRoute();
    alert.price = PriceValue(view_.priceText()).value_or(0);
    alert.watchPrice = PriceValue(view_.watchPriceText());
    alert.historicalLow = PriceValue(view_.historyPriceText());
    alert.alertText = QStringLiteral("这是一条测试提醒：Quarn 能把提醒送到这里。");
    alert.verdict.sentence = QStringLiteral("测试提醒不判断价格高低");
    if (!alert.route.from.isEmpty() && !alert.route.to.isEmpty())
        alert.bookingAddress = BookingAddress(config_, IsDomesticRoute(alert.route.from, alert.route.to), alert.route);
    return alert;
}

void WatchController::notifyAlert(const QString &alert, const QDateTime &readAt)
{
    if (!services_.notifier)
        return;
    const Route route{state_.fromCity, state_.toCity, state_.date};
    const QString summary = RouteCaption(route) + QStringLiteral(" ¥") + view_.priceText();
    const std::optional<qint32> price = PriceValue(view_.priceText());
    if (!services_.history || !price) {
        services_.notifier->notify(summary, alert);
        return;
    }
    // The band comes from the stored readings, which the history reads in a
    // thread of its own; the notification follows when they arrive. The
    // alert stays the body's last line, as the window's status line says it.
    const qint64 at = readAt.toMSecsSinceEpoch();
    Notifier *notifier = services_.notifier;
    services_.history->load(route, this,
                            GuardedHandler("notify the desktop of the alert", [notifier, summary, alert, price = *price,
                                                                               at](std::vector<PricePoint> points) {
                                const QString band = VerdictText(JudgePrice(price, at, points));
                                notifier->notify(summary, band + QStringLiteral("\n") + alert);
                            }));
}

} // namespace quarn
