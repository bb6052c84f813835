#pragma once
// A query's reads count from when its page began loading. Where loads wait
// their turn (the page service that all of the user's watches share), the
// query's timer ticks do nothing while its page waits, and the timers that
// run start over when it begins, so that a watch that waits its turn loses
// none of its time. A browser that loads at once never says it waits, and
// the timers keep their rhythm.

#include "core/embedded_browser.h"

#include <QList>

class QTimer;

namespace quarn {

class QueryTurn {
public:
    // The timers whose time counts from the load: the polling and the final read.
    explicit QueryTurn(QList<QTimer *> queryTimers);

    // The latest load waits for its turn: a tick now neither reads nor counts.
    bool waiting() const { return waiting_; }
    void changed(const LoadTurn &turn);

private:
    QList<QTimer *> timers_;
    bool waiting_ = false;
};

} // namespace quarn
