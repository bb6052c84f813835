#include "watch/nearby_pages.h"

#include "core/error_boundary.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quarn {

namespace {

const QString kBlank = QStringLiteral("about:blank");
// As a query of the chosen date: a read every 10 s, six at most.
constexpr int kReadIntervalMs = 10000;
constexpr int kMostReads = 6;

} // namespace

NearbyPages::NearbyPages(EmbeddedBrowser *browser,
                         std::function<std::optional<QString>(const PageSnapshot &)> readPrice, double timerScale,
                         QObject *parent)
    : QObject(parent), browser_(browser), readPrice_(std::move(readPrice)), readTimer_(new QTimer(this))
{
    readTimer_->setObjectName("TimerNearby");
    readTimer_->setInterval(std::max(1, int(kReadIntervalMs * timerScale)));
    connect(readTimer_, &QTimer::timeout, this, GuardedHandler("read a nearby date", [this] { onReadTick(); }));
    if (!browser_)
        return;
    browser_->setLoadPriority(LoadPriority::ExtraPage);
    browser_->setLoadTurnHandler(
        GuardedHandler("follow a nearby date's turn", [this](const LoadTurn &turn) { onLoadTurn(turn); }));
}

NearbyPages::~NearbyPages()
{
    // The browser may outlive the watch; its news must not reach pages that are gone.
    if (browser_)
        browser_->setLoadTurnHandler({});
}

void NearbyPages::read(const QList<NearbyPage> &pages)
{
    if (!browser_)
        return;
    stop();
    pages_ = pages;
    current_ = -1;
    loadNext();
}

void NearbyPages::stop()
{
    if (!busy())
        return;
    ++generation_;
    current_ = -1;
    pages_.clear();
    readTimer_->stop();
    reading_ = false;
    waiting_ = false;
    RunGuarded("let a nearby date's page go", [this] { browser_->navigate(kBlank); });
}

void NearbyPages::loadNext()
{
    ++generation_;
    ++current_;
    reads_ = 0;
    reading_ = false;
    waiting_ = false;
    if (current_ >= pages_.size()) {
        current_ = -1;
        pages_.clear();
        readTimer_->stop();
        RunGuarded("let a nearby date's page go", [this] { browser_->navigate(kBlank); });
        return;
    }
    readTimer_->start();
    RunGuarded("silence the browser", [this] { browser_->setSilent(true); });
    // Every caller goes on past a load the browser refused: the reads then
    // find no page, and the date's outcome says so.
    RunGuarded("load a nearby date's page", [this] { browser_->navigate(pages_.at(current_).address); });
}

void NearbyPages::onLoadTurn(const LoadTurn &turn)
{
    if (!busy())
        return;
    switch (turn.state) {
    case LoadTurn::State::Waiting:
        // A site that asks to be left alone is not pressed for extra pages:
        // they wait for the next query, and the chosen date's goes first.
        if (turn.siteWaitUntil.isValid())
            return stop();
        waiting_ = true;
        return;
    case LoadTurn::State::Started:
        waiting_ = false;
        // The page's reads count from when it began loading.
        readTimer_->start();
        return;
    case LoadTurn::State::Dropped:
        waiting_ = false;
        return;
    }
}

void NearbyPages::onReadTick()
{
    if (!busy() || waiting_ || reading_)
        return;
    ++reads_;
    reading_ = true;
    const quint64 generation = generation_;
    QPointer<NearbyPages> self(this);
    browser_->readSnapshot([self, generation](PageSnapshot page) {
        if (!self || self->generation_ != generation)
            return;
        self->reading_ = false;
        std::optional<QString> price;
        RunGuarded("read a nearby date's flights", [&] { price = self->readPrice_(page); });
        const QueryOutcome outcome = JudgeRead(page, price.has_value());
        // The next date's load replaces the page at once (the last one's
        // blank page lets it go): queued while the reader still runs, it
        // keeps the reader for the pages that follow instead of starting
        // Chromium for each.
        if (outcome == QueryOutcome::FlightsRead)
            return self->endPage(outcome, *price);
        // A verification page ends the extra pages at once: only the chosen
        // date's query may lead the user to verify.
        if (outcome == QueryOutcome::Verification || self->reads_ >= kMostReads)
            self->endPage(outcome, {});
    });
}

void NearbyPages::endPage(QueryOutcome outcome, const QString &priceText)
{
    const quint64 generation = generation_;
    const NearbyPageEnd end{pages_.at(current_).date, outcome, priceText};
    RunGuarded("end a nearby date's page", [&] { emit pageEnded(end); });
    // Whoever took the news may have stopped or replaced the pages.
    if (generation_ != generation)
        return;
    if (outcome == QueryOutcome::Verification) {
        stop();
        return;
    }
    loadNext();
}

} // namespace quarn
