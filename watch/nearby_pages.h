#pragma once
// The extra pages of the nearby dates, one after another, in a browser of
// their own whose loads go after every watch's chosen date. Each page is
// read as a query's is: every 10 s from when it began loading, until a read
// finds flights or six reads have been made, and it ends in one of the same
// outcomes. A page that meets the site's verification, or a load the site
// makes wait, stops the pages still to come: a person is never asked to
// verify for the extra pages alone, and a site that refuses is not pressed.

#include "core/embedded_browser.h"
#include "core/query_outcome.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace quarn {

namespace test {
class WatchInternals;
}

// A nearby date and the page that lists its flights.
struct NearbyPage {
    QDate date;
    QString address;
};

// How the page of a nearby date ended.
struct NearbyPageEnd {
    QDate date;
    QueryOutcome outcome = QueryOutcome::NotLoaded;
    QString priceText; // the lowest price, where flights were read
};

class NearbyPages : public QObject {
    Q_OBJECT
public:
    // readPrice takes the flights off a page and gives the lowest price's
    // text, or nothing where it found none. browser may be null: then no
    // page is ever read. timerScale multiplies the read interval.
    NearbyPages(EmbeddedBrowser *browser, std::function<std::optional<QString>(const PageSnapshot &)> readPrice,
                double timerScale, QObject *parent = nullptr);
    ~NearbyPages() override;

    // Reads the pages in order, in place of any still to come.
    void read(const QList<NearbyPage> &pages);
    // Drops the pages still to come and the one being read, which ends
    // without an outcome.
    void stop();

signals:
    void pageEnded(const quarn::NearbyPageEnd &end);

private:
    friend class test::WatchInternals;

    // A page is being read, or waits for its turn.
    bool busy() const { return current_ >= 0; }
    void onReadTick();
    void onLoadTurn(const LoadTurn &turn);
    void loadNext();
    void endPage(QueryOutcome outcome, const QString &priceText);

    EmbeddedBrowser *browser_;
    std::function<std::optional<QString>(const PageSnapshot &)> readPrice_;
    QTimer *readTimer_;
    QList<NearbyPage> pages_;
    int current_ = -1; // index into pages_ of the page being read; -1 for none
    int reads_ = 0;    // of the current page
    bool waiting_ = false;
    bool reading_ = false;
    quint64 generation_ = 0; // bumped by every new page and stop: older reads are dropped
};

} // namespace quarn
