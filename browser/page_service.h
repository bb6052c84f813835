#pragma once
// The page service: one process per user that loads the pages of every watch
// in turn, whichever program or copy of Quarn the watch runs in. Watches
// reach it over a local socket (core/page_service_protocol.h); it keeps the
// queue, the gap between loads of a host and the waits a site asked for,
// and runs at most one browser at a time, the page reader or the
// verification window, so that the browser's profile has one user at a
// time. The reader holds a page for each watch whose page is loaded, from
// its load until the watch has read what it needs or blanks it; it stays
// while loads are due soon, so that a batch of pages pays one Chromium
// start, and ends when none is; the service itself ends a while after its
// last watch went.

#include "core/outcome.h"
#include "core/site_pacing.h"

#include <QObject>
#include <QString>
#include <memory>

namespace quarn {

struct PageServiceSettings {
    QString readerProgram;
    QString verifierProgram;
    int readTimeoutMs = 5000;
    int startTimeoutMs = 10000;
    PacingRules pacing;
    // The service ends this long after its last watch went.
    int idleMs = 5000;
    // Where the gaps and waits outlive the process; empty: nowhere.
    QString pacingFile;
};

class PageService : public QObject {
    Q_OBJECT
public:
    explicit PageService(PageServiceSettings settings, QObject *parent = nullptr);
    ~PageService() override;

    // Listens on the socket at that path, replacing one left behind (the
    // caller holds the service's lock).
    Outcome listen(const QString &socketPath);

signals:
    // No watch has been connected for the idle time, and no browser runs.
    void idle();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What the service's command line names; unset values keep the settings'
// defaults. readyFd is the pipe the program tells its starter on.
struct PageServiceCommandLine {
    PageServiceSettings settings;
    int readyFd = -1;
};
PageServiceCommandLine ParsePageServiceCommandLine(const QStringList &arguments, PageServiceSettings defaults);

} // namespace quarn
