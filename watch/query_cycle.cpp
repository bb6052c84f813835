#include "watch/query_cycle.h"

#include "core/embedded_browser.h"
#include "core/error_boundary.h"
#include "core/services.h"
#include "core/working_set.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace quarn {

namespace {

const QString kBlank = QStringLiteral("about:blank");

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

} // namespace

QueryCycle::QueryCycle(EmbeddedBrowser &browser, PageVerifier *verifier,
                       std::function<void(const PageSnapshot &)> readFlights, double timerScale, QObject *parent)
    : QObject(parent), browser_(browser), verifier_(verifier), readFlights_(std::move(readFlights)),
      minuteTimer_(MakeTimer(this, "Timer1", 60000, timerScale)),
      finalReadTimer_(MakeTimer(this, "Timer2", 35000, timerScale)),
      trimTimer_(MakeTimer(this, "Timer3", 30000, timerScale)),
      pollTimer_(MakeTimer(this, "Timer4", 10000, timerScale)), turn_({pollTimer_, finalReadTimer_})
{
    connect(minuteTimer_, &QTimer::timeout, this, GuardedHandler("minute tick", [this] { onMinuteTick(); }));
    connect(finalReadTimer_, &QTimer::timeout, this, GuardedHandler("final read tick", [this] { onFinalReadTick(); }));
    connect(trimTimer_, &QTimer::timeout, this, GuardedHandler("memory trim tick", [this] { onTrimTick(); }));
    connect(pollTimer_, &QTimer::timeout, this, GuardedHandler("poll tick", [this] { onPollTick(); }));
    browser_.setLoadTurnHandler(GuardedHandler("follow the load's turn", [this](const LoadTurn &turn) {
        turn_.changed(turn);
        emit loadTurnChanged(turn);
    }));
    // Polling runs from the start: one pass at launch reads the empty
    // browser and finds nothing.
    pollTimer_->start();
}

QueryCycle::~QueryCycle()
{
    // The browser may outlive the watch; its news must not reach a cycle that is gone.
    browser_.setLoadTurnHandler({});
}

void QueryCycle::start(const QString &searchAddress, std::optional<int> intervalMinutes)
{
    // A new watch: continuations of reads begun before this start are stale.
    ++readGeneration_;
    watching_ = true;
    searchAddress_ = searchAddress;
    if (intervalMinutes)
        interval_ = *intervalMinutes;
    minuteCount_ = 0;
    pollCount_ = 0;
    loadSearchPage();
    Enable(trimTimer_);
    Enable(pollTimer_);
}

void QueryCycle::stop()
{
    ++readGeneration_; // a read in flight must not restart the cycle
    watching_ = false;
    loadHeldForVerification_ = false;
    loadInBrowser(kBlank);
    minuteTimer_->stop();
    finalReadTimer_->stop();
    trimTimer_->stop();
    pollTimer_->stop();
}

void QueryCycle::releasePage()
{
    if (pageInBrowser_)
        loadInBrowser(kBlank);
}

void QueryCycle::holdForVerification()
{
    // The reader and the window must not share the profile at once.
    ++readGeneration_;
    const bool queryWasOpen = queryOpen_;
    loadInBrowser(kBlank);
    loadHeldForVerification_ = queryWasOpen;
}

void QueryCycle::resumeAfterVerification()
{
    if (!watching_ || !std::exchange(loadHeldForVerification_, false))
        return;
    // What the user earned in the window serves this query at once: the
    // page is loaded again and polled as after a start.
    ++readGeneration_;
    pollCount_ = 0;
    loadSearchPage();
    finalReadTimer_->stop();
    Enable(pollTimer_);
}

void QueryCycle::loadInBrowser(const QString &address)
{
    // A load of the search address begins a query; anything else ends the
    // one under way without an outcome (a stop, a blank page after its end).
    queryOpen_ = !address.isEmpty() && address != kBlank && address == searchAddress_ && watching_;
    queryOutcome_ = QueryOutcome::NotLoaded;
    queryLoadError_.clear();
    // While the user passes a verification by hand, the window holds the
    // reader's profile: the load waits for it to close.
    if (queryOpen_ && verifier_ && verifier_->isOpen()) {
        loadHeldForVerification_ = true;
        queryOpen_ = false;
        return;
    }
    pageInBrowser_ = address != kBlank;
    if (queryOpen_)
        emit queryBegan();
    // The memory trim may have dropped the code a query runs; it comes back
    // from the disk in the background while the page loads.
    if (pageInBrowser_)
        QThreadPool::globalInstance()->start([] { PrefetchWorkingSet(); });
    // Every caller goes on past a load the browser refused: the reads of the
    // query then find no page, which the watch's health tells.
    RunGuarded("load a page in the browser", [this, &address] { browser_.navigate(address); });
}

void QueryCycle::loadSearchPage()
{
    RunGuarded("silence the browser", [this] { browser_.setSilent(true); });
    loadInBrowser(searchAddress_);
}

void QueryCycle::readPage(std::function<void()> then)
{
    const quint64 generation = readGeneration_;
    QPointer<QueryCycle> self(this);
    browser_.readSnapshot([self, generation, then = std::move(then)](PageSnapshot page) {
        if (!self || self->readGeneration_ != generation)
            return;
        // The query goes on even where its flights could not be read.
        const auto readFlights = [&] {
            self->flightFound_ = false;
            self->readFlights_(page);
        };
        const auto goOn = [&] {
            if (self && then)
                then();
        };
        RunSteps({{"read the flights", readFlights}, {"go on with the query", goOn}});
    });
}

void QueryCycle::judgeRead(const PageSnapshot &page, bool flightFound)
{
    flightFound_ = flightFound;
    // The page has given its flights: the browser may let it go before the final read.
    if (flightFound)
        RunGuarded("keep the page as read", [this] { browser_.keepLatestRead(); });
    readOutcome_ = JudgeRead(page, flightFound);
    if (!queryOpen_)
        return;
    queryOutcome_ = readOutcome_;
    queryLoadError_ = page.loadError;
    if (queryOutcome_ == QueryOutcome::FlightsRead)
        endQuery(QueryOutcome::FlightsRead);
}

void QueryCycle::endQuery(QueryOutcome outcome)
{
    queryOpen_ = false;
    emit queryEnded(outcome, queryLoadError_);
}

void QueryCycle::onPollTick()
{
    // While the page waits for its turn, a tick neither reads nor counts.
    if (turn_.waiting())
        return;
    ++pollCount_;
    readPage([this] {
        if (flightFound_ || pollCount_ > 5) {
            pollTimer_->stop();
            Enable(finalReadTimer_);
        }
    });
}

void QueryCycle::onFinalReadTick()
{
    if (turn_.waiting())
        return;
    readPage([this] {
        // The last read of the query decides how it ended.
        if (queryOpen_)
            endQuery(queryOutcome_);
        finalReadTimer_->stop();
        Enable(minuteTimer_);
        loadInBrowser(kBlank);
    });
}

void QueryCycle::onMinuteTick()
{
    ++minuteCount_;
    if (minuteCount_ >= interval_) {
        minuteCount_ = 0;
        // A final read still in flight belongs to the page this load
        // replaces: its continuation must not blank the new page.
        ++readGeneration_;
        loadSearchPage();
        Enable(finalReadTimer_);
    }
}

void QueryCycle::onTrimTick()
{
    // While a result page is loaded and read, the browser needs its code
    // pages again within seconds; between queries it rests for minutes.
    const TrimScope scope = pageInBrowser_ ? TrimScope::Heap : TrimScope::HeapAndFilePages;
    // Going through the mappings of a browser process takes up to some tens
    // of milliseconds, which the window should not wait for.
    QThreadPool::globalInstance()->start([scope] { TrimWorkingSet(scope); });
}

} // namespace quarn
