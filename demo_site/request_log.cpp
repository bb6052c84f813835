/*
 * Keeps the log behind one mutex, so that add on the site's thread and reads from any thread never
 * meet halfway.
 */
#include "demo_site/request_log.h"

#include <QDateTime>
#include <QMutexLocker>

namespace quarn {

void RequestLog::add(const ServedRequest &request)
{
    QMutexLocker lock(&mutex_);
    requests_ << request;
    // Stamps the arrival time only when the caller left atMs at 0.
    if (requests_.last().atMs == 0)
        requests_.last().atMs = QDateTime::currentMSecsSinceEpoch();
    bytes_ += request.bytes;
}

QList<ServedRequest> RequestLog::all() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

qint64 RequestLog::bytes() const
{
    QMutexLocker lock(&mutex_);
    return bytes_;
}

} // namespace quarn
