#pragma once
// What the page reader and the verification window share as helper
// processes of our own: each runs in a process group of its own together
// with the Chromium processes it starts, so that ending the group ends all
// of them; and the reader's read time-out, which its two sides split.

#include <QStringList>

class QProcess;

namespace quarn {

// The process, once started, leads a process group of its own; the group's
// number is the process id.
void RunInOwnProcessGroup(QProcess &process);
// Kills every process of the group at once; nothing for a group of 0.
void EndProcessGroup(qint64 group);

// How long Quarn waits for the reader's answer to a read.
inline constexpr int kDefaultReadTimeoutMs = 5000;

// The reader gives up on the page a little before Quarn gives up on the
// reader, so that a page that is slow to answer still yields what the
// reader could take of it, in time to be sent.
QStringList ReaderArguments(int readTimeoutMs);
// The reader's own time-out, from the arguments ReaderArguments made.
int ReaderReadTimeoutMs(const QStringList &arguments);

} // namespace quarn
