#pragma once
// What this process (Quarn) and every descendant (the page service, which
// this process adopts, the page reader and the Chromium helpers it starts)
// hold and have spent, read from /proc:
// proportional set size (PSS), CPU time, and both by kind of process.
//
// PSS shares the pages of a library among every process that maps it, so Qt
// WebEngine programs running beside this one lower the figures;
// ForeignWebEngineProcesses counts them.

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::bench {

// The middle of the figures (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

// A clock's reading in seconds; 0 when it cannot be read.
double ClockSeconds(clockid_t clock);
// CPU time of the calling thread.
double ThreadCpuSeconds();

// One process's PSS; 0 once it has gone.
double PssMb(pid_t pid);

// The tree's PSS; with a breakdown, also how much each kind of process holds
// ("quarn" for this process, "watch" for the watch programs it started,
// "service" for the page service, "reader" for the page reader, then the
// Chromium helpers by their --type); with ownMb, what this process alone holds.
double TreePssMb(std::string *breakdown = nullptr, double *ownMb = nullptr);
std::string PssBreakdown();

// What this process alone holds, by kind of page: anonymous (heap, stacks),
// file (program, libraries, fonts) and shared memory.
struct OwnPss {
    double anonMb = 0, fileMb = 0, shmemMb = 0;
};
OwnPss OwnPssParts();

// User and system time of the tree. A helper that has ended counts through
// the parent that reaped it, so nothing is lost when readers and renderers
// come and go.
double TreeCpuSeconds();
// The same, by kind of process; renderers that have ended count through the
// zygote that reaped them, readers through this process ("quarn children").
std::map<std::string, double> TreeCpuByKind();

// A reader that ends leaves its zygote to be reaped by whoever adopts
// orphans, which would take the zygote's and its renderers' CPU time and
// memory out of the tree. This process adopts them instead...
void AdoptOrphanedHelpers();
// ...and reaps those that have ended (never a reader, which QProcess
// reaps), the page service among them, which is started detached, so that
// their time counts as this process's children's.
void ReapAdoptedHelpers();

// Qt WebEngine processes and page readers outside the tree: other programs
// whose shared pages lower the tree's PSS and whose work competes with it.
int ForeignWebEngineProcesses();

// Samples the tree's PSS in a thread of its own while it is started, so that
// the thread whose stalls are measured does none of the work.
class PeakSampler {
public:
    // detail: keep who held what at the highest sample.
    PeakSampler(bool detail, int intervalMs);
    ~PeakSampler();

    void start();
    // Stops sampling and gives the highest figure since start, with the
    // number of samples taken; one sample at least, even for a very short phase.
    std::pair<double, int> stop();

    // CPU time spent measuring, to be left out of the tree's figure.
    std::atomic<double> ownCpu{0};
    // Who held what at the highest sample, when asked for.
    std::string peakBreakdown;
    // What this process alone held at the highest sample.
    double peakOwnMb = 0;

private:
    void run();

    const bool detail_;
    const int intervalMs_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    bool active_ = false, sampling_ = false, quit_ = false;
    double peak_ = 0;
    int samples_ = 0;
    std::thread thread_;
};

} // namespace quarn::bench
