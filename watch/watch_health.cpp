/*
 * Tracks how the watch's queries end and decides when a desktop notice is due. queryEnded counts
 * failures in a row and whether they differed, tells a verification page at once and other
 * failures after kFailuresBeforeTelling, and tells a recovery only after a told failure or wait.
 * siteWaits and siteWaitEnded share siteWaitTold_ with queryEnded, so failure notices stay silent
 * while a told wait stands. alertChannelEnded keeps one entry per channel for the tooltip.
 */
#include "watch/watch_health.h"

#include "core/time_text.h"

#include <algorithm>

namespace quarn {

namespace {

// The time a waiting site is tried again: the hour, and the day too where
// it is not today.
QString WaitText(const QDateTime &until, const QDateTime &now)
{
    // Dates are compared in local time: a wait ending later today shows only the hour, such as
    // "14:30"; any other day goes through MomentText.
    const QDateTime local = until.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm"));
    return MomentText(local);
}

// What a failure other than a verification page means, after "最近一次".
QString LastFailureText(QueryOutcome outcome, const QString &loadError)
{
    // Empty for a verification page and for flights read; FailureNotice calls this only for other
    // failures.
    switch (outcome) {
    case QueryOutcome::NoFlights:
        return QStringLiteral("打开了网页，但没有读到航班信息。网站可能改版了，或者这一天没有航班。");
    case QueryOutcome::NotLoaded:
        return QStringLiteral("没能打开旅行网站的网页%1。请检查网络连接。")
            .arg(loadError.isEmpty() ? QString() : QStringLiteral("（%1）").arg(loadError));
    case QueryOutcome::NoReader:
        return QStringLiteral("没能运行网页读取程序 quarn-reader，Quarn 读不到价格。请重新安装 Quarn。");
    case QueryOutcome::Verification:
    case QueryOutcome::FlightsRead:
        break;
    }
    return {};
}

// The notice of a failure; mixed: the queries before it failed in other ways.
WatchHealth::Notice FailureNotice(QueryOutcome outcome, const QString &loadError, bool mixed)
{
    const QString summary = OutcomeText(outcome);
    // A verification page keeps its own text even after mixed failures. Example: NotLoaded,
    // NotLoaded, then NoFlights gives the summary of NoFlights and a body naming the three
    // failures and ending with the NoFlights sentence.
    if (mixed && outcome != QueryOutcome::Verification)
        return {summary, QStringLiteral("连续 %1 次查询都没有读到航班，最近一次%2")
                             .arg(kFailuresBeforeTelling)
                             .arg(LastFailureText(outcome, loadError))};
    // Only a verification notice sets offersVerification.
    switch (outcome) {
    case QueryOutcome::Verification:
        return {summary,
                QStringLiteral("旅行网站要求证明您不是机器人，Quarn 现在读不到价格。请选择“打开网页验证”，"
                               "在打开的网页中完成验证后关闭该窗口，监视会继续。"),
                true};
    case QueryOutcome::NoFlights:
        return {summary, QStringLiteral("连续 %1 次查询都打开了网页，但没有读到航班信息。网站可能改版了，"
                                        "或者这一天没有航班。")
                             .arg(kFailuresBeforeTelling)};
    case QueryOutcome::NotLoaded:
        return {summary, QStringLiteral("连续 %1 次查询都没能打开旅行网站的网页%2。请检查网络连接。")
                             .arg(kFailuresBeforeTelling)
                             .arg(loadError.isEmpty() ? QString() : QStringLiteral("（%1）").arg(loadError))};
    case QueryOutcome::NoReader:
        return {summary, QStringLiteral("连续 %1 次查询都没能运行网页读取程序 quarn-reader，Quarn 读不到价格。"
                                        "请重新安装 Quarn。")
                             .arg(kFailuresBeforeTelling)};
    // Flights read is no failure, so it gets an empty notice.
    case QueryOutcome::FlightsRead:
        break;
    }
    return {};
}

// A verification page is one reason; every other failure is another.
bool SameReason(QueryOutcome told, QueryOutcome outcome)
{
    // Any two non-verification outcomes count as the same reason. After NotLoaded was told, a
    // later NoFlights stays silent, but a verification page is still told.
    return (told == QueryOutcome::Verification) == (outcome == QueryOutcome::Verification);
}

} // namespace

std::optional<WatchHealth::Notice> WatchHealth::queryEnded(QueryOutcome outcome, const QDateTime &at,
                                                           const QString &loadError)
{
    // previous is the outcome before this one and feeds the mixed check below.
    const std::optional<QueryOutcome> previous = std::exchange(last_, outcome);
    lastAt_ = at;

    if (outcome == QueryOutcome::FlightsRead) {
        lastFlightsAt_ = at;
        failuresInARow_ = 0;
        const bool waitWasTold = std::exchange(siteWaitTold_, false);
        // Clearing told_ here means the same failure can be told again after a recovery. The
        // recovery notice goes out only if a failure or a site wait had been told.
        if (!std::exchange(told_, std::nullopt) && !waitWasTold)
            return std::nullopt;
        return Notice{QStringLiteral("查询已恢复"), QStringLiteral("Quarn 又读到了航班价格。"), false};
    }
    // The first failure of a run resets the mixed flag. Later ones set it when this outcome
    // differs from the one before, and it stays set for the rest of the run.
    mixedFailures_ = failuresInARow_ > 0 && (mixedFailures_ || previous != outcome);
    ++failuresInARow_;
    // A site that refuses has been told of already, with when it is tried again.
    if ((told_ && SameReason(*told_, outcome)) || siteWaitTold_)
        return std::nullopt;
    // Example: with nothing told, a verification page is told at the first failure, while
    // NoFlights needs failuresInARow_ to reach 3.
    const int needed = outcome == QueryOutcome::Verification ? 1 : kFailuresBeforeTelling;
    if (failuresInARow_ < needed)
        return std::nullopt;
    told_ = outcome;
    // A further reason is told after as many failures again.
    failuresInARow_ = 0;
    return FailureNotice(outcome, loadError, mixedFailures_);
}

std::optional<WatchHealth::Notice> WatchHealth::siteWaits(const QDateTime &until, bool siteNamedTheTime,
                                                          const QDateTime &now)
{
    siteWaitUntil_ = until;
    siteWaitSeenAt_ = now;
    // siteWaitTold_ is set even when nothing is told, so queryEnded stays silent about failures
    // until flights are read again.
    const bool toldAlready = siteWaitTold_ || told_ == QueryOutcome::Verification;
    siteWaitTold_ = true;
    if (toldAlready)
        return std::nullopt;
    const QString when = WaitText(until, now);
    if (siteNamedTheTime)
        return Notice{QStringLiteral("网站限制访问"),
                      QStringLiteral("旅行网站要求暂时不要访问。Quarn 的所有监视都等到 %1 再查询，不会更早访问该网站。")
                          .arg(when),
                      false};
    return Notice{QStringLiteral("网站限制访问"),
                  QStringLiteral("旅行网站拒绝了访问（访问过于频繁或要求验证）。Quarn 的所有监视暂停访问该网站，"
                                 "%1 再试。如果网站要求验证，可以选择“打开网页验证”。")
                      .arg(when),
                  true};
}

void WatchHealth::siteWaitEnded()
{
    // siteWaitTold_ stays set, so a later wait is not told again before a query reads flights.
    siteWaitUntil_ = QDateTime();
}

QString AlertFailureLine(const QString &channelName, const QString &problem)
{
    // A Latin name keeps a space before the Chinese that follows it.
    const bool latin = !channelName.isEmpty() && channelName.back().unicode() < 0x2E80;
    return channelName + (latin ? QStringLiteral(" ") : QString()) + QStringLiteral("提醒发送失败：") + problem;
}

void WatchHealth::alertChannelEnded(const QString &channelName, const QString &problem)
{
    // Each channel name has at most one entry. A repeated failure replaces the problem in place,
    // so the channel keeps its position.
    const auto same = [&channelName](const std::pair<QString, QString> &down) { return down.first == channelName; };
    const auto down = std::find_if(downChannels_.begin(), downChannels_.end(), same);
    if (problem.isEmpty()) {
        if (down != downChannels_.end())
            downChannels_.erase(down);
    } else if (down != downChannels_.end()) {
        down->second = problem;
    } else {
        downChannels_.append({channelName, problem});
    }
}

QString WatchHealth::indicatorText() const
{
    // A site wait that has not ended takes the indicator over from the last query's outcome.
    if (siteWaitUntil_.isValid())
        return QStringLiteral("网站限制访问，%1 再试").arg(WaitText(siteWaitUntil_, siteWaitSeenAt_));
    if (!last_)
        return QStringLiteral("尚未查询");
    return OutcomeText(*last_);
}

QString WatchHealth::indicatorToolTip() const
{
    QString tip = QStringLiteral("查询状态：") + indicatorText();
    if (last_)
        tip += QStringLiteral("\n上次查询：") + MomentText(lastAt_);
    // The tooltip's lines are the state, the last query time if any, the last time flights were
    // read, one line per channel that gave up, then the log path.
    tip += QStringLiteral("\n上次读到航班：") +
           (lastFlightsAt_.isValid() ? MomentText(lastFlightsAt_) : QStringLiteral("还没有"));
    for (const auto &[name, problem] : downChannels_)
        tip += QLatin1Char('\n') + AlertFailureLine(name, problem);
    if (!logPath_.isEmpty())
        tip += QStringLiteral("\n问题记录：") + logPath_;
    return tip;
}

} // namespace quarn
