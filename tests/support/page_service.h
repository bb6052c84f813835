#pragma once
// The page service of the build folder, as the tests start it: the reader
// they name, loads of a host not paced unless asked, and an idle time short
// enough that a test sees it end. Each test process has a runtime folder of
// its own, so that its service is its own, and adopts the service, which
// is started detached, so that what runs below it can be counted.

#include "browser/page_service_client.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/prctl.h>

namespace quarn::test {

struct ServiceTimes {
    int readTimeoutMs = 5000;
    int startTimeoutMs = 10000;
    int gapMs = 0;    // between two loads of one host
    int jitterMs = 0; // plus up to this much
    int minuteMs = 60000;
    int idleMs = 200;
};

#ifdef QUARN_PAGES
inline PageServiceOptions TestPageService(const QString &readerProgram, const ServiceTimes &times = {},
                                          const QStringList &more = {})
{
    PageServiceOptions options;
    options.serviceProgram = QStringLiteral(QUARN_PAGES);
    options.readTimeoutMs = times.readTimeoutMs;
    options.startTimeoutMs = times.startTimeoutMs;
    options.serviceArguments =
        QStringList{QStringLiteral("--reader=") + readerProgram, QStringLiteral("--gap-ms=%1").arg(times.gapMs),
                    QStringLiteral("--jitter-ms=%1").arg(times.jitterMs),
                    QStringLiteral("--minute-ms=%1").arg(times.minuteMs),
                    QStringLiteral("--idle-ms=%1").arg(times.idleMs)} +
        more;
    return options;
}
#endif

// The service is started detached, so that it outlives the program that
// started it; a test adopts it instead of init, so that Descendants() sees
// it and its reader, and nothing of them can hide.
inline void AdoptDetachedProcesses()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// XDG_RUNTIME_DIR in a folder of the test's own (mode 0700) while it lives.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() : before_(qgetenv("XDG_RUNTIME_DIR"))
    {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }
    ~PrivateRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", before_); }
    QString path() const { return dir_.path(); }

private:
    QByteArray before_;
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/rt-XXXXXX")};
};

// What tests reach inside a watch's client of the service, as its friend:
// whether its load waits and why, and the processes that serve it.
class PageServiceInternals {
public:
    static bool loadWaiting(const PageServiceClient &client) { return client.loadWaiting(); }
    static std::optional<TurnReason> waitReason(const PageServiceClient &client) { return client.waitReason(); }
    static qint64 readerPid(const PageServiceClient &client) { return client.readerPid(); }
    static qint64 servicePid(const PageServiceClient &client) { return client.servicePid(); }
    static qint64 verifierPid(const PageServiceClient &client) { return client.verifierPid(); }
    static void closeVerification(PageServiceClient &client) { client.closeVerification(); }
};

// Whether a process of that id still runs (a zombie has ended).
inline bool ProcessRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2).startsWith('Z');
}

} // namespace quarn::test
