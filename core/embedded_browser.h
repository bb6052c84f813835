#pragma once
// The hidden browser that loads result pages. Reading a page is asynchronous:
// readSnapshot asks for a snapshot and continues in the callback, which is
// always called exactly once (with an empty snapshot when the page gives no
// answer in time).

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace quarn {

struct PageElement {
    QString tagName;   // as the page gives it, e.g. "TD"
    QString outerHTML; // only filled for td cells
    QString innerText; // only for td cells; line breaks between blocks as "\r\n"
};

// How the latest load of the page went, as far as the browser saw it when
// the page was read.
enum class LoadState {
    None,    // nothing was loaded, or the browser cannot tell
    Loading, // the load has started and not finished
    Loaded,  // the document arrived
    Failed,  // refused, no such host, time-out, or an HTTP error status
};

struct PageSnapshot {
    QString url;                       // address of the loaded page
    bool hasDocument = false;          // false while nothing has loaded or the read failed
    std::vector<PageElement> elements; // every element in document order
    LoadState load = LoadState::None;
    int httpStatus = 0;    // status of an HTTP error answer (403, 500 …); 0 when none is known
    QString loadError;     // the browser's words for a failed load
    QString text;          // the visible text of a page with few cells (a short page), cut short
    QString formMarkup;    // the markup of the page's forms, cut short
    bool noReader = false; // no page reader answered: missing, would not start, crashed or hung
};

// Where a load stands in a browser whose loads wait their turn (a page
// service shared by the user's watches, which paces the loads of a site).
struct LoadTurn {
    enum class State {
        Waiting, // queued: the page is not loading yet
        Started, // the page has begun loading: the query's time counts from now
        Dropped, // it will not load: replaced by the blank page, or no reader took it
    };
    State state = State::Waiting;
    // While waiting: the site asked to be left alone until then (invalid: it did not).
    QDateTime siteWaitUntil;
    // The site named that time itself (Retry-After), rather than refusing without a word.
    bool siteNamedTheTime = false;
};

// Where loads wait their turn, a watch's chosen date goes before any extra
// page (a nearby date) of any watch.
enum class LoadPriority { ChosenDate, ExtraPage };

class EmbeddedBrowser {
public:
    virtual ~EmbeddedBrowser() = default;
    // Returns at once; the page loads by itself. "about:blank" drops the page.
    virtual void navigate(const QString &address) = 0;
    // No dialogs, certificate prompts or console noise from the page.
    virtual void setSilent(bool silent) = 0;
    virtual void readSnapshot(std::function<void(PageSnapshot)> done) = 0;
    // A browser whose loads wait their turn tells here how the latest load
    // stands, from inside navigate (Waiting, or Dropped for the blank page)
    // and later; one that loads at once never calls it.
    virtual void setLoadTurnHandler(std::function<void(const LoadTurn &)> handler) { (void)handler; }
    // The latest read found what the caller reads the page for: reads until
    // the next navigate may be answered with what it found, and the page
    // itself may go, so that its memory serves another.
    virtual void keepLatestRead() {}
    // The priority of this browser's loads from now on; one that loads at
    // once has no use for it.
    virtual void setLoadPriority(LoadPriority priority) { (void)priority; }
};

} // namespace quarn
