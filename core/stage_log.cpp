#include "core/stage_log.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace quarn {

namespace {

// Opened once, in append mode, so that the lines of both processes land
// whole and in the order they were written.
int StageLogFile()
{
    static const int file = [] {
        const QByteArray path = qgetenv("QUARN_STAGE_LOG");
        return path.isEmpty() ? -1 : ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }();
    return file;
}

} // namespace

void MarkStage(const char *stage)
{
    const int file = StageLogFile();
    if (file < 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%d %s %.3f\n", int(::getpid()), stage,
                                     double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6);
    if (length > 0 && ::write(file, line, size_t(std::min<int>(length, sizeof line - 1))) < 0) {
        // A benchmark's aid: a line that cannot be written is simply missing.
    }
}

} // namespace quarn
