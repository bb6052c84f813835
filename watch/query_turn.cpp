#include "watch/query_turn.h"

#include <QTimer>

namespace quarn {

QueryTurn::QueryTurn(QList<QTimer *> queryTimers) : timers_(std::move(queryTimers)) {}

void QueryTurn::changed(const LoadTurn &turn)
{
    const bool wasWaiting = waiting_;
    waiting_ = turn.state == LoadTurn::State::Waiting;
    if (!wasWaiting || turn.state != LoadTurn::State::Started)
        return;
    // The page begins now: a running timer's interval starts over from here.
    for (QTimer *timer : std::as_const(timers_))
        if (timer->isActive())
            timer->start();
}

} // namespace quarn
