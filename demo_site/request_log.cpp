#include "demo_site/request_log.h"

#include <QMutexLocker>

namespace quarn {

void RequestLog::add(const ServedRequest &request)
{
    QMutexLocker lock(&mutex_);
    requests_ << request;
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
