/*
 * Starts helpers as leaders of their own process groups, ends such a group at once, and passes the
 * reader its read time-out as an argument.
 */
#include "browser/helper_process.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace quarn {

namespace {

// What the reader keeps of Quarn's time for sending its answer.
constexpr int kAnswerMarginMs = 500;
constexpr int kShortestReadMs = 100;
constexpr int kLongestReadMs = 60000;
const QString kReadTimeoutOption = QStringLiteral("--read-timeout=");

} // namespace

void RunInOwnProcessGroup(QProcess &process)
{
    // Runs in the child between fork and exec, so the group exists before the child starts any
    // Chromium process.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void EndProcessGroup(qint64 group)
{
    // A negative pid makes kill signal every member of the group.
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
}

QStringList ReaderArguments(int readTimeoutMs)
{
    // For 5000 the reader gets 4500; for 300 the difference is negative, so the floor of 100 is
    // used.
    return {kReadTimeoutOption + QString::number(qMax(kShortestReadMs, readTimeoutMs - kAnswerMarginMs))};
}

int ReaderReadTimeoutMs(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (argument.startsWith(kReadTimeoutOption))
            return qBound(kShortestReadMs, argument.mid(kReadTimeoutOption.size()).toInt(), kLongestReadMs);
    // Without the option, the reader takes the default less the margin, 4500 ms.
    return kDefaultReadTimeoutMs - kAnswerMarginMs;
}

} // namespace quarn
