#pragma once
// The channel between a watch and the page service, the one process per
// user that loads pages for every watch in turn. It runs over a local socket
// in the user's runtime folder, in the frames of the page reader's channel
// (core/reader_protocol.h), each holding a verb, a space and a body.
//
//   watch -> service  "hello <version>"              first, always
//   service -> watch  "hello <version> <pid>"        the service's answer; another
//                                                    version closes the channel
//   watch -> service  "load <priority> <0|1> <address>"  queue the watch's page (one
//                                                    per watch; a new one replaces it)
//   service -> watch  "waiting <until> <reason> <n>" the n-th load of the channel waits
//                                                    its turn; until is the site's own
//                                                    wait (ms since the epoch), 0 where
//                                                    only the turn holds it
//   service -> watch  "started <reader pid> <n>"     the n-th load has begun
//   watch -> service  "read"                         a snapshot of the watch's page
//   service -> watch  "snapshot <answer>"            as the reader answers it
//   service -> watch  "noreader"                     no reader could answer the read
//   watch -> service  "release"                      the watch is done with its page
//   watch -> service  "verify <address>\n<name>=<value>\n…"  open the verification
//                                                    window on the watch's display
//   service -> watch  "verifying <pid>"              the window is open
//   watch -> service  "unverify"                     close it, as its close button would
//   service -> watch  "verified <problem>"           the window has gone (problem: why,
//                                                    where nobody closed it); the watch
//                                                    answers "resumed" once it has
//                                                    queued what it makes next
//   watch -> service  "resumed"

#include "core/site_pacing.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace quarn {

inline constexpr int kPageServiceProtocolVersion = 1;

// Why a load waits.
enum class TurnReason {
    Turn,         // other pages go first, or the gap between loads of its host
    Site,         // the site named a time to come back (Retry-After)
    Backoff,      // the site refused and is left alone for a while
    Verification, // the verification window has the browser's profile
};

struct ServiceLoad {
    int priority = 0; // 0: the chosen date; 1: an extra page
    bool silent = true;
    QString address;
};
QByteArray EncodeServiceLoad(const ServiceLoad &load);
std::optional<ServiceLoad> DecodeServiceLoad(const QByteArray &body);

// Which load of the channel a "waiting" or "started" is about, counted from
// 1: a watch that loads again while its load waits must not take the news
// of the load it replaced for news of the new one.
struct ServiceWaiting {
    qint64 untilMs = 0; // the site's wait; 0 for none
    TurnReason reason = TurnReason::Turn;
    int load = 0;
};
QByteArray EncodeServiceWaiting(const ServiceWaiting &waiting);
std::optional<ServiceWaiting> DecodeServiceWaiting(const QByteArray &body);

struct ServiceStarted {
    qint64 readerPid = 0;
    int load = 0;
};
QByteArray EncodeServiceStarted(const ServiceStarted &started);
std::optional<ServiceStarted> DecodeServiceStarted(const QByteArray &body);

// The address, and the display of the watch that asks, which the window is
// shown on.
struct VerifyRequest {
    QString address;
    QList<std::pair<QString, QString>> environment;
};
QByteArray EncodeVerifyRequest(const VerifyRequest &request);
std::optional<VerifyRequest> DecodeVerifyRequest(const QByteArray &body);

// The variables that say which display and session a window goes to.
QList<std::pair<QString, QString>> DisplayEnvironment();

// In the user's runtime folder (core/runtime_folder.h): the service's
// socket, the lock that lets one service run, and the file its gaps and
// waits outlive it in.
QString PageServiceSocketPath(const QString &runtimeFolder);
QString PageServiceLockPath(const QString &runtimeFolder);
QString SitePacingPath(const QString &runtimeFolder);

} // namespace quarn
