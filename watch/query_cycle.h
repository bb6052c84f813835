#pragma once
// The query cycle: the four timers, the loads and reads they make, and how
// each query ends.
//
// After a start the poll timer reads the page every 10 s until a read finds
// a flight or six reads have been made; 35 s later the final-read timer
// reads it once more and blanks the browser; the minute timer then counts
// minutes and loads the search address again every interval, each load read
// once by the final-read timer. The trim timer gives memory back while a
// watch runs. A read continues in its callback; a stop, a start or a reload
// made while a read is in flight drops that read's continuation.
//
// A query begins with a load of the search address and ends with the read
// that finds flights or with the final read; its outcome is that of its
// last read. Where the browser's loads wait their turn (the page service
// that all of the user's watches share), the query's reads count from when
// its page began loading (QueryTurn).

#include "core/embedded_browser.h"
#include "core/query_outcome.h"
#include "watch/query_turn.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

namespace quarn {

class PageVerifier;

namespace test {
class WatchInternals;
}

class QueryCycle : public QObject {
    Q_OBJECT
public:
    // readFlights takes the flights off every page the cycle reads and says
    // what it found through judgeRead. verifier may be null. timerScale
    // multiplies every timer interval; the program runs at 1. Polling runs
    // from here on: one pass at launch reads the empty browser.
    QueryCycle(EmbeddedBrowser &browser, PageVerifier *verifier, std::function<void(const PageSnapshot &)> readFlights,
               double timerScale, QObject *parent = nullptr);
    ~QueryCycle() override;

    // A start that passed its checks: loads the address and polls it. An
    // interval of none keeps the one before; timers already running keep
    // their rhythm.
    void start(const QString &searchAddress, std::optional<int> intervalMinutes);
    // Blanks the browser and stops every timer; no counter is reset.
    void stop();
    // The end of the session: the page goes, and its reader with it. The
    // timers stay: the window goes with them.
    void releasePage();
    // The verification window takes the reader's profile: the query under
    // way ends without an outcome and its reads are dropped; its load waits.
    void holdForVerification();
    // The verification window closed: a query it held is loaded again and
    // polled as after a start.
    void resumeAfterVerification();

    // What the read that readFlights is taking found.
    void judgeRead(const PageSnapshot &page, bool flightFound);
    // How the latest read ended: only a read of flights sends alerts away from the desk.
    QueryOutcome lastReadOutcome() const { return readOutcome_; }

signals:
    // A load of the search address began a query.
    void queryBegan();
    // A query ended with the outcome of its last read and, for a load that
    // failed, the browser's words for it.
    void queryEnded(quarn::QueryOutcome outcome, const QString &loadError);
    // Where the latest load stands in a browser whose loads wait their turn.
    void loadTurnChanged(const quarn::LoadTurn &turn);

private:
    friend class test::WatchInternals;

    // What each timer does when it fires.
    void onPollTick();
    void onFinalReadTick();
    void onMinuteTick();
    void onTrimTick();

    // Reads the page and its flights; then() runs after that unless a stop,
    // start or reload came in between.
    void readPage(std::function<void()> then);
    // Every load of the hidden browser goes through here, so that the memory
    // trim knows whether a page is in use.
    void loadInBrowser(const QString &address);
    // The search address, in a browser kept silent.
    void loadSearchPage();
    void endQuery(QueryOutcome outcome);

    EmbeddedBrowser &browser_;
    PageVerifier *verifier_;
    std::function<void(const PageSnapshot &)> readFlights_;
    QTimer *minuteTimer_;    // "Timer1"
    QTimer *finalReadTimer_; // "Timer2"
    QTimer *trimTimer_;      // "Timer3"
    QTimer *pollTimer_;      // "Timer4"
    QueryTurn turn_;

    QString searchAddress_;    // what every load of a query loads; empty before a start
    int interval_ = 0;         // minutes between queries; 0 until a start sets it
    int minuteCount_ = 0;      // minutes since the last load
    qint16 pollCount_ = 0;     // page polls since the last start
    bool flightFound_ = false; // the latest read found a complete flight
    // Bumped by every stop, start and reload: continuations of older reads are dropped.
    quint64 readGeneration_ = 0;
    bool pageInBrowser_ = false;
    bool watching_ = false; // a start passed its checks and no stop came since
    // The query under way: begun by a load of the search address, ended by
    // a read that finds flights or by the final read.
    bool queryOpen_ = false;
    QueryOutcome queryOutcome_ = QueryOutcome::NotLoaded; // what its latest read found
    QString queryLoadError_;
    bool loadHeldForVerification_ = false;
    QueryOutcome readOutcome_ = QueryOutcome::NotLoaded;
};

} // namespace quarn
