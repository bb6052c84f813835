#pragma once
// The footprint benchmark's "watches" mode: several watch programs at once,
// as a user runs them, sharing one page service and one queue against the
// same 2,000-flight page. This process only stands in for the site and
// measures; each watch is a program of its own (this executable again, as a
// watch child), and the service they start is adopted by this process, so
// that the whole of the user's tree is measured and nothing else.
//
// Figures: the highest PSS of the whole tree (every watch program, the
// service, the reader and its Chromium) while pages are read; each watch
// program's PSS while it waits (before each of its reloads); CPU per page,
// over the pages loaded from the tenth reload on; and where a batch of
// pages spends its time, from the stages every process notes.

class QString;
class QTemporaryDir;

namespace quarn::bench {

// Readies this process to measure a tree of Quarn processes: the reader's
// profile goes into the throw-away home, every process of the tree notes
// the stages of each query in a log there (its path is returned), and the
// Chromium helpers a reader leaves behind stay in the measured tree instead
// of going to init with the time they spent.
QString PrepareMeasuredTree(QTemporaryDir &home);

struct WatchProgramsRun {
    int watches = 3;
    int cycles = 30; // reloads of each watch that are measured
    double scale = 0.1;
    int flights = 2000;
    bool heavy = false;
    bool offscreen = false;
    int nearbyDays = 0;         // "前后天数" of every watch: its extra pages follow each query
    int intervalMinutes = 2;    // "查询间隔" of every watch
    const char *self = nullptr; // this executable, to start the watches with
};

// The measuring side. Returns the exit status: 3 where some read found less
// than the whole table (then no figures are printed at all).
int RunWatchPrograms(const WatchProgramsRun &run, int argc, char *argv[]);

// One watch program: the window on the site at port, reporting each reload
// and read on its standard output.
int RunWatchChild(int argc, char *argv[]);

} // namespace quarn::bench
