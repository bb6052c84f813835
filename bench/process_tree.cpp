/*
 * Reads /proc to find this process and all its descendants, then sums their proportional set size
 * and CPU time, either in total or grouped by a kind taken from each command line. ProcessTree
 * files every process under the parent named in its stat file and lists the tree breadth-first
 * from getpid(), so a parent always comes before its children; ProcessKind relies on that order to
 * tell renderers from their zygote. PeakSampler runs TreePssMb on a thread of its own between
 * start and stop, and shares its peak and sample count with callers under one mutex.
 * AdoptOrphanedHelpers has to run before helpers are orphaned, or their zombies never become this
 * process's children for ReapAdoptedHelpers to collect.
 */
#include "bench/process_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarn::bench {

namespace {

// A file that cannot be opened, such as that of a process that has just ended, gives an empty
// string, because the failed stream yields no characters.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fields of /proc/<pid>/stat after the command name, which may itself
// hold spaces and parentheses: [0] is the state, [1] the parent.
std::vector<std::string> StatFields(pid_t pid)
{
    // The last ')' closes the command name, so a name that holds spaces or ')' cannot shift the
    // fields: with "12 (a b) S 1 ..." the fields are {"S", "1", ...}.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    // An empty or gone stat file gives no fields, and callers check the size before indexing.
    if (close == std::string::npos)
        return fields;
    std::istringstream in(stat.substr(close + 1));
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// Only entries that parse whole as a positive number count as processes; for "self", strtol
// returns 0 and stops at 's', so it fails both checks.
std::vector<pid_t> AllProcesses()
{
    std::vector<pid_t> pids;
    if (DIR *proc = opendir("/proc")) {
        while (const dirent *entry = readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid > 0 && *end == '\0')
                pids.push_back(pid_t(pid));
        }
        closedir(proc);
    }
    return pids;
}

// Processes that end between the listing and the stat read have no fields, so they drop out.
std::vector<pid_t> ProcessTree()
{
    std::multimap<pid_t, pid_t> children;
    for (const pid_t pid : AllProcesses()) {
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() > 1)
            children.emplace(pid_t(std::stol(fields[1])), pid);
    }
    std::vector<pid_t> tree{getpid()};
    // tree.size() is read again on every pass, so the children pushed below are expanded in turn.
    // This gives breadth-first order, with each parent's index below its children's.
    for (size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

} // namespace

// Matching "Pss:" with its colon skips the Pss_Anon and other Pss_ lines. The value is in kB, so
// 2048 gives 2.0 MB. A gone process gives no lines and 0.
double PssMb(pid_t pid)
{
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pss:", 0) == 0)
            return std::stod(line.substr(4)) / 1024.0;
    return 0;
}

namespace {

// The arguments are separated by NULs, so they become spaces for searching. A trailing NUL becomes
// a trailing space.
std::string Cmdline(pid_t pid)
{
    std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    return cmdline;
}

// What a process of the tree is: this process is "quarn", the page reader
// "reader", a Chromium helper what its --type switch says. Renderers are
// forked from the zygote and keep its command line, so they are told apart
// by their parent.
std::string ProcessKind(pid_t pid, const std::map<pid_t, std::string> &known)
{
    if (pid == getpid())
        return "quarn";
    const std::string cmdline = Cmdline(pid);
    const size_t type = cmdline.find("--type=");
    if (type == std::string::npos) {
        // The service's command line may name the reader it runs.
        if (cmdline.find("quarn-pages") != std::string::npos)
            return "service";
        if (cmdline.find("quarn-reader") != std::string::npos)
            return "reader";
        return cmdline.find("--watch-child") != std::string::npos ? "watch" : "other";
    }
    const size_t end = cmdline.find(' ', type);
    // The kind runs from after "--type=", which is 7 characters long, to the next space. For
    // "--type=renderer --lang=en" it is "renderer", and with no space after it the kind runs to
    // the end.
    std::string kind = cmdline.substr(type + 7, end == std::string::npos ? std::string::npos : end - type - 7);
    const std::vector<std::string> fields = StatFields(pid);
    // The parent's kind is only found when the caller has filled `known` in ProcessTree order,
    // which puts the parent first.
    if (kind == "zygote" && fields.size() > 1) {
        const auto parent = known.find(pid_t(std::stol(fields[1])));
        if (parent != known.end() && (parent->second == "zygote" || parent->second == "renderer"))
            kind = "renderer";
    }
    return kind;
}

} // namespace

// The values arrive as a copy, so sorting leaves the caller's vector alone. With {3, 1, 4, 2}, the
// sorted index 2 gives 3.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ClockSeconds(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ThreadCpuSeconds()
{
    return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Processes are only classified when a breakdown is wanted. `known` is filled as the walk goes, so
// a child can look up its parent's kind. Each kind keeps a count and a sum, printed in the map's
// alphabetical order, e.g. "reader x1 210.0 MB, renderer x2 95.5 MB".
double TreePssMb(std::string *breakdown, double *ownMb)
{
    double total = 0;
    std::map<std::string, std::pair<int, double>> kinds;
    std::map<pid_t, std::string> known;
    for (pid_t pid : ProcessTree()) { // parents come before their children
        const double pss = PssMb(pid);
        total += pss;
        if (ownMb && pid == getpid())
            *ownMb = pss;
        if (!breakdown)
            continue;
        known[pid] = ProcessKind(pid, known);
        auto &kind = kinds[known[pid]];
        ++kind.first;
        kind.second += pss;
    }
    if (breakdown) {
        breakdown->clear();
        char part[160];
        for (const auto &[name, figures] : kinds) {
            std::snprintf(part, sizeof part, "%s%s x%d %.1f MB", breakdown->empty() ? "" : ", ", name.c_str(),
                          figures.first, figures.second);
            *breakdown += part;
        }
    }
    return total;
}

// Each line is tested against the three prefixes, and its kB value is turned into MB. A part whose
// line is absent stays at 0.
OwnPss OwnPssParts()
{
    OwnPss parts;
    std::istringstream in(ReadFile("/proc/self/smaps_rollup"));
    for (std::string line; std::getline(in, line);) {
        const auto field = [&](const char *name, double &value) {
            if (line.rfind(name, 0) == 0)
                value = std::stod(line.substr(std::strlen(name))) / 1024.0;
        };
        field("Pss_Anon:", parts.anonMb);
        field("Pss_File:", parts.fileMb);
        field("Pss_Shmem:", parts.shmemMb);
    }
    return parts;
}

std::string PssBreakdown()
{
    std::string breakdown;
    TreePssMb(&breakdown);
    return breakdown;
}

// A helper that has ended counts through its cutime and cstime in the
// parent that reaped it.
double TreeCpuSeconds()
{
    // Clock ticks per second are read once, since stat times are in ticks. With 100 ticks and
    // fields of 250, 50, 0 and 0, the process adds 3.0 s.
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (pid_t pid : ProcessTree()) {
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() > 14)
            for (int i = 11; i <= 14; ++i) // utime, stime, cutime, cstime
                total += std::stod(fields[size_t(i)]) / ticks;
    }
    return total;
}

// A process's own user and system time goes to its kind. The time of children it reaped goes to
// "<kind> children", except a zygote's, which goes to "renderer". Every process is classified here
// in tree order, so a forked renderer finds its zygote parent.
std::map<std::string, double> TreeCpuByKind()
{
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    std::map<std::string, double> kinds;
    std::map<pid_t, std::string> known;
    for (pid_t pid : ProcessTree()) {
        known[pid] = ProcessKind(pid, known);
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() <= 14)
            continue;
        kinds[known[pid]] += (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
        kinds[known[pid] == "zygote" ? "renderer" : known[pid] + " children"] +=
            (std::stod(fields[13]) + std::stod(fields[14])) / ticks;
    }
    return kinds;
}

// Once this is called, descendants orphaned afterwards are reparented to this process. They stay
// in ProcessTree, and their time joins this process's cutime and cstime once they are reaped.
void AdoptOrphanedHelpers()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Only zombies whose parent is this process and whose comm starts with one of the two names are
// waited for. WNOHANG keeps each wait from blocking, and other zombies are left to whoever started
// them.
void ReapAdoptedHelpers()
{
    for (const pid_t pid : AllProcesses()) {
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() < 2 || fields[0] != "Z" || std::stol(fields[1]) != getpid())
            continue;
        // A zombie has no command line left, but keeps its name.
        const std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
        if (name.rfind("QtWebEngine", 0) == 0 || name.rfind("quarn-pages", 0) == 0)
            ::waitpid(pid, nullptr, WNOHANG);
    }
}

// A process is foreign when it is not in this tree and its command line names the WebEngine helper
// or the reader but not the page service. Tree membership is a linear search.
int ForeignWebEngineProcesses()
{
    const std::vector<pid_t> tree = ProcessTree();
    int foreign = 0;
    for (const pid_t pid : AllProcesses()) {
        if (std::find(tree.begin(), tree.end(), pid) != tree.end())
            continue;
        const std::string cmdline = Cmdline(pid);
        // A page service names its reader on its command line; it is no reader.
        if ((cmdline.find("QtWebEngineProcess") != std::string::npos ||
             cmdline.find("quarn-reader") != std::string::npos) &&
            cmdline.find("quarn-pages") == std::string::npos)
            ++foreign;
    }
    return foreign;
}

// The thread starts at once and waits in run until start is called. thread_ is declared last, so
// every field that run reads is initialized before the thread starts.
PeakSampler::PeakSampler(bool detail, int intervalMs)
    : detail_(detail), intervalMs_(intervalMs), thread_([this] { run(); })
{
}

// quit_ is set under the lock, so run cannot miss the wake between testing it and waiting. The
// join then waits out any sample still under way.
PeakSampler::~PeakSampler()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Resets the peak and the count for a new phase and wakes run, which takes its first sample at
// once.
void PeakSampler::start()
{
    {
        std::lock_guard lock(mutex_);
        active_ = true;
        peak_ = 0;
        samples_ = 0;
    }
    wake_.notify_all();
}

// Once active_ is cleared, run drops any sample that finishes after it. Waiting until sampling_ is
// false means no sample is in flight when the peak is read. If nothing was counted, one sample is
// taken here with the lock released. Its CPU time goes into ownCpu just as run's does, and
// peakBreakdown is left as it was.
std::pair<double, int> PeakSampler::stop()
{
    std::unique_lock lock(mutex_);
    active_ = false;
    idle_.wait(lock, [this] { return !sampling_; });
    if (samples_ == 0) {
        lock.unlock();
        const double cpu = ThreadCpuSeconds();
        double own = 0;
        const double pss = TreePssMb(nullptr, &own);
        ownCpu += ThreadCpuSeconds() - cpu;
        lock.lock();
        peak_ = pss;
        peakOwnMb = own;
        samples_ = 1;
    }
    return {peak_, samples_};
}

// Each sample runs with the lock released, so start and stop are not held up by the /proc walk;
// sampling_ tells stop that one is in flight. A sample only counts if the phase is still active
// when it ends. The wait between samples ends early on quit or stop.
void PeakSampler::run()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!active_) {
            wake_.wait(lock);
            continue;
        }
        sampling_ = true;
        lock.unlock();
        const double cpu = ThreadCpuSeconds();
        std::string breakdown;
        double own = 0;
        const double pss = TreePssMb(detail_ ? &breakdown : nullptr, &own);
        ownCpu += ThreadCpuSeconds() - cpu;
        lock.lock();
        sampling_ = false;
        if (active_) {
            if (pss > peak_) {
                peak_ = pss;
                peakOwnMb = own;
                peakBreakdown = breakdown;
            }
            ++samples_;
        }
        idle_.notify_all();
        wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return quit_ || !active_; });
    }
}

} // namespace quarn::bench
