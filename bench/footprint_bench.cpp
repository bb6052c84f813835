// What a long watch costs, as users run Quarn: the main window on the
// desktop's window system (xcb), the page reader started for each query
// against the loopback fixture site with a 2,000-flight result page, timers
// scaled down so that a cycle (reload, read, blank) takes a few seconds.
//
// Figures, for the whole process tree (this process, the page reader and the
// Chromium helpers below it), each also split into Quarn's own process and
// the reader with its Chromium:
// - waiting: proportional set size (PSS) just before each reload, median
//   over the second half of the cycles;
// - peak: the highest PSS sampled while a page is loaded and read;
// - cpu per cycle: user + system time from cycle 10 to the end, the reader's
//   start and end included, without the measuring and without the site's own
//   work (it runs in a thread of its own);
// - growth: waiting PSS at the end against cycle 10;
// - longest stall: the largest delay of a 10 ms probe timer over a cycle;
// - fetched per cycle: what the site sent for each query.
//
// Peaks are sampled in every other cycle and stalls are taken in the cycles
// between: reading a process's memory figures holds its memory map locked,
// which would hold up the process being measured and show up as its stall.
//
// PSS shares the pages of a library among every process that maps it, so Qt
// WebEngine programs running beside this one lower the figures; the count of
// their processes is printed. Stalls include the machine's own: a probe on an
// idle thread shows how late a timer comes anyway, and the UI thread's CPU
// time shows how much of a stall was its own work.
//
// This file is the scenario; reading the process tree's figures is in
// process_tree.h, and the window is built by the test support.
//
// Usage: footprint_bench [cycles (200)] [timer scale (0.04)] [--flights=N (2000)]
//                        [--watches=N: N watch programs sharing one page
//                         service instead (bench/watch_programs.h)]
//                        [--nearby=N: with --watches, each watch reads N days
//                         either side of its date (at most 2)]
//                        [--interval=M: with --watches, minutes between queries (2)]
//                        [--heavy: result pages with pictures, fonts, video, beacons...]
//                        [--offscreen: no window system] [--no-trim: memory trim off]
//                        [-v: which process holds what, at every reload]
//
// It needs a window system unless --offscreen is given: where there is no
// display, run it under xvfb-run -a.

#include "bench/process_tree.h"
#include "bench/site_thread.h"
#include "bench/watch_programs.h"
#include "browser/page_service_client.h"
#include "core/result_parser.h"
#include "core/stage_log.h"
#include "demo_site/fixture_site.h"
#include "support/test_window.h"
#include "support/webengine_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarn;
using namespace quarn::bench;
using namespace quarn::test;

namespace {

constexpr int kDefaultFlights = 2000;
constexpr int kDefaultCycles = 200;
// Timer1 ticks every 6 s, so the 2-minute interval is a 12 s cycle; the
// final read comes 3.5 s after each reload, when even a busy 2-core machine
// has started a reader, loaded the page and filled its table. A run in which
// any read finds less than the whole table prints no figures at all.
constexpr double kDefaultScale = 0.1;
constexpr int kFillDelayMs = 300;
constexpr int kProbeMs = 10;
constexpr int kPeakSampleMs = 150;
// Samples go on this long after the page is blanked, to catch what the
// blanking itself costs.
constexpr int kAfterBlankMs = 300;
constexpr int kGrowthFromCycle = 10;
// A watch that makes no progress for this long is broken, not slow.
constexpr int kStuckMs = 60000;

// "quarn x1 26.3 MB, reader x1 2.1 MB" into its kinds and their megabytes.
std::map<std::string, double> KindsOf(const std::string &breakdown)
{
    std::map<std::string, double> kinds;
    for (const QString &part : QString::fromStdString(breakdown).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList words = part.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 4)
            kinds[words[0].toStdString()] = words[words.size() - 2].toDouble();
    }
    return kinds;
}

// Where a cycle's time goes, from the stages both processes noted: the
// median and the longest over the cycles after the first (whose reads are
// the start's polls), each from one stage to the next of the same cycle.
void PrintStages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("stages: none noted (%s)\n", qPrintable(file.errorString()));
        return;
    }
    std::vector<std::map<std::string, double>> cycles;
    int madeAgain = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().trimmed().split(' ');
        if (words.size() != 3)
            continue;
        const std::string stage = words[1].toStdString();
        if (stage == "cycle-reload")
            cycles.emplace_back();
        if (stage == "reader-load-made-again")
            ++madeAgain;
        if (!cycles.empty())
            cycles.back().emplace(stage, words[2].toDouble()); // the first of each kind in a cycle
    }
    static const struct {
        const char *name, *from, *to;
    } kStages[] = {
        {"reader process started (exec, libraries)", "client-start", "reader-main"},
        {"Qt and Chromium up (application, profile, page)", "reader-main", "reader-browser"},
        {"hello reached Quarn", "reader-browser", "client-hello"},
        {"load asked to the site's first answer", "reader-load", "reader-response"},
        {"first answer to page loaded", "reader-response", "reader-loaded"},
        {"reload to page loaded (all of the above)", "cycle-reload", "reader-loaded"},
        {"snapshot script", "reader-read", "reader-snapshot-taken"},
        {"snapshot encoded", "reader-snapshot-taken", "reader-encoded"},
        {"transfer to Quarn", "reader-encoded", "client-answer"},
        {"decode", "client-answer", "client-decoded"},
        {"parse and show", "client-decoded", "client-parsed"},
    };
    std::printf("stages of a cycle (median / longest over %zu cycles, ms):\n", cycles.empty() ? 0 : cycles.size() - 1);
    for (const auto &stage : kStages) {
        std::vector<double> spans;
        for (size_t k = 1; k < cycles.size(); ++k) {
            const auto from = cycles[k].find(stage.from), to = cycles[k].find(stage.to);
            if (from != cycles[k].end() && to != cycles[k].end() && to->second >= from->second)
                spans.push_back(to->second - from->second);
        }
        const double longest = spans.empty() ? 0 : *std::max_element(spans.begin(), spans.end());
        std::printf("  %-50s %8.1f %8.1f\n", stage.name, Median(spans), longest);
    }
    std::printf("loads the reader's watchdog made again: %d\n", madeAgain);
}

// A 10 ms timer on a thread with nothing else to do: how late it comes while
// cycles are probed is the machine's share of the stalls.
class ReferenceProbe : public QThread {
public:
    explicit ReferenceProbe(const std::atomic<bool> &reading) : reading_(reading) {}
    ~ReferenceProbe() override
    {
        quit();
        wait();
    }
    std::atomic<double> latest{0};
    double cpuSeconds() const { return started_ ? ClockSeconds(clock_) : 0; }

protected:
    void run() override
    {
        clockid_t cpuClock;
        pthread_getcpuclockid(pthread_self(), &cpuClock);
        clock_ = cpuClock;
        started_ = true;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(kProbeMs);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (reading_)
                latest = std::max(latest.load(), double(now - last - kProbeMs));
            last = now;
        });
        probe.start();
        exec();
    }

private:
    const std::atomic<bool> &reading_;
    std::atomic<clockid_t> clock_{CLOCK_THREAD_CPUTIME_ID};
    std::atomic<bool> started_{false};
};

struct Cycle {
    double waitingMb = 0;    // before the reload that ended this cycle's wait
    double waitingOwnMb = 0; // of that, Quarn's own process
    OwnPss waitingOwnParts;
    std::string waitingBreakdown;
    std::string peakBreakdown;
    double peakMb = 0;
    double peakOwnMb = 0;
    int peakSamples = 0;
    double cpuAtReload = 0;    // the tree, without measuring and site
    double ownCpuAtReload = 0; // Quarn's own process, likewise
    std::map<std::string, double> cpuByKind;
    qint64 bytesAtReload = 0; // sent by the site so far
    qsizetype requestsAtReload = 0;
    int foreignProcesses = 0;
    bool sampled = false; // peak sampled in this cycle, so no stall figure
    double stallMs = 0;
    double busiestMs = 0; // the UI thread's own CPU time between two probe ticks
    int reads = 0;
    int mostCells = 0;
    int mostFlights = 0; // flights the window lists after the cycle
    qint64 slowestReadMs = 0;
};

// The page service as the program starts it: it ends a few seconds after
// its last watch went, which between two of this scale's queries it does.
ServiceTimes ProgramTimes()
{
    ServiceTimes times;
    times.idleMs = 5000;
    return times;
}

// The production browser (the page reader of the build folder) with the
// measuring hooked into the calls the query cycle makes.
class MeasuredBrowser : public PageServiceClient {
public:
    explicit MeasuredBrowser(bool verbose)
        : PageServiceClient(TestPageService(QStringLiteral(QUARN_READER), ProgramTimes())),
          sampler(true, kPeakSampleMs), verbose(verbose)
    {
    }

    // Takes the figures of a reload: what the tree holds and has spent, less
    // what measuring and the outside world cost.
    void takeReloadFigures(Cycle &cycle)
    {
        const double cpu = ThreadCpuSeconds();
        ReapAdoptedHelpers();
        cycle.waitingMb = TreePssMb(nullptr, &cycle.waitingOwnMb);
        cycle.waitingOwnParts = OwnPssParts();
        if (verbose)
            cycle.waitingBreakdown = PssBreakdown();
        cycle.cpuAtReload = TreeCpuSeconds();
        cycle.cpuByKind = TreeCpuByKind();
        cycle.bytesAtReload = bytesServed ? bytesServed() : 0;
        cycle.requestsAtReload = requestsServed ? requestsServed() : 0;
        cycle.foreignProcesses = ForeignWebEngineProcesses();
        sampler.ownCpu += ThreadCpuSeconds() - cpu;
        const double leftOut = sampler.ownCpu + (othersCpu ? othersCpu() : 0);
        cycle.cpuAtReload -= leftOut;
        cycle.ownCpuAtReload = cycle.cpuByKind["quarn"] - leftOut;
    }

    void navigate(const QString &address) override
    {
        if (address == QLatin1String("about:blank")) {
            PageServiceClient::navigate(address);
            if (loaded) {
                loaded = false;
                QTimer::singleShot(kAfterBlankMs, [this, index = cycles.size() - 1] {
                    if (!cycles[index].sampled) {
                        if (onCycleDone)
                            onCycleDone(index);
                        return;
                    }
                    const auto [peak, samples] = sampler.stop();
                    cycles[index].peakBreakdown = sampler.peakBreakdown;
                    cycles[index].peakMb = peak;
                    cycles[index].peakOwnMb = sampler.peakOwnMb;
                    cycles[index].peakSamples = samples;
                    if (onCycleDone)
                        onCycleDone(index);
                });
            }
            return;
        }
        if (address == searchAddress && !address.isEmpty()) {
            MarkStage("cycle-reload");
            Cycle cycle;
            takeReloadFigures(cycle);
            cycle.sampled = cycles.size() % 2 == 0;
            probingNow = !cycle.sampled;
            cycles.push_back(cycle);
            loaded = true;
            if (cycle.sampled)
                sampler.start();
        }
        PageServiceClient::navigate(address);
    }

    void readSnapshot(std::function<void(PageSnapshot)> done) override
    {
        ++reading;
        QElapsedTimer asked;
        asked.start();
        PageServiceClient::readSnapshot([this, asked, done = std::move(done)](PageSnapshot page) {
            const int cells = int(std::count_if(page.elements.begin(), page.elements.end(), [](const PageElement &e) {
                return e.tagName.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0;
            }));
            if (!cycles.empty()) {
                ++cycles.back().reads;
                cycles.back().mostCells = std::max(cycles.back().mostCells, cells);
                cycles.back().slowestReadMs = std::max(cycles.back().slowestReadMs, asked.elapsed());
            }
            done(std::move(page));
            MarkStage("client-parsed");
            --reading;
            readEnded.restart();
        });
    }

    QString searchAddress;
    std::vector<Cycle> cycles;
    bool loaded = false;
    int reading = 0;
    // Stalls are taken over the whole of every cycle whose peak is not sampled.
    std::atomic<bool> probingNow{false};
    QElapsedTimer readEnded;
    PeakSampler sampler;
    std::function<void(size_t)> onCycleDone;
    // Flights the window lists after a read.
    std::function<int()> flightsShown;
    const bool verbose;
    // CPU time of the threads that only stand in for the outside world.
    std::function<double()> othersCpu;
    // What the site has sent so far.
    std::function<qint64()> bytesServed;
    std::function<qsizetype()> requestsServed;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--watch-child") == 0)
        return RunWatchChild(argc, argv);
    int cycleCount = kDefaultCycles;
    double scale = kDefaultScale;
    int flights = kDefaultFlights;
    int watches = 0;
    int nearbyDays = 0;
    int intervalMinutes = 2;
    bool verbose = false, heavy = false, offscreen = false, trim = true;
    for (int i = 1, position = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--watches=", 10) == 0)
            watches = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--nearby=", 9) == 0)
            nearbyDays = std::clamp(std::atoi(argv[i] + 9), 0, 2);
        else if (std::strncmp(argv[i], "--interval=", 11) == 0)
            intervalMinutes = std::max(2, std::atoi(argv[i] + 11));
        else if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--heavy") == 0)
            heavy = true;
        else if (std::strcmp(argv[i], "--offscreen") == 0)
            offscreen = true;
        else if (std::strcmp(argv[i], "--no-trim") == 0)
            trim = false;
        else if (std::strncmp(argv[i], "--flights=", 10) == 0)
            flights = std::max(0, std::atoi(argv[i] + 10));
        else if (position++ == 0)
            cycleCount = std::max(kGrowthFromCycle + 2, std::atoi(argv[i]));
        else
            scale = std::atof(argv[i]);
    }

    if (watches > 0) {
        if (!offscreen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            std::fprintf(stderr, "no display: run under xvfb-run -a, or pass --offscreen\n");
            return 1;
        }
        WatchProgramsRun run;
        run.watches = watches;
        run.cycles = cycleCount;
        run.scale = scale;
        run.flights = flights;
        run.heavy = heavy;
        run.offscreen = offscreen;
        run.nearbyDays = nearbyDays;
        run.intervalMinutes = intervalMinutes;
        run.self = argv[0];
        return RunWatchPrograms(run, argc, argv);
    }

    // Quarn runs on the desktop's window system; offscreen only when asked.
    // The choice goes to this process alone, as a user's would: the reader
    // picks its own platform.
    std::vector<char *> arguments(argv, argv + argc);
    char platformSwitch[] = "-platform", offscreenPlatform[] = "offscreen";
    if (offscreen) {
        arguments.push_back(platformSwitch);
        arguments.push_back(offscreenPlatform);
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
               qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "no display: run under xvfb-run -a, or pass --offscreen\n");
        return 1;
    }
    int argumentCount = int(arguments.size());
    arguments.push_back(nullptr);

    QTemporaryDir home;
    const QString stageLogPath = PrepareMeasuredTree(home);
    QApplication app(argumentCount, arguments.data());

    MeasuredBrowser browser(verbose);

    // The site builds and sends every page in a thread of its own, so that its
    // work stays out of the UI thread's stalls, and its CPU time, read from
    // that thread's clock, out of the figures: a real site is not Quarn's cost.
    SiteThread site(flights, heavy, kFillDelayMs);
    site.start();
    site.ready.acquire();
    if (site.config.domesticSearchHost.isEmpty()) {
        std::fprintf(stderr, "the fixture site cannot listen\n");
        return 1;
    }
    browser.bytesServed = [&] { return site.bytesServed(); };
    browser.requestsServed = [&] { return site.requestsServed(); };

    const QByteArray page = heavy ? FixtureSite::heavyDomesticPage(flights, 800, kFillDelayMs, 0)
                                  : FixtureSite::domesticPage(flights, 800, kFillDelayMs);
    std::printf(
        "footprint of a watch: %d flights (a %.1f MB %s page), %d cycles, timer scale %g (a cycle every %.1f s), "
        "memory trim %s\n",
        flights, double(page.size()) / (1024 * 1024), heavy ? "heavy" : "plain", cycleCount, scale,
        2 * 60000 * scale / 1000, trim ? "on" : "off");
    const QString display = qEnvironmentVariable("DISPLAY");
    std::printf("platform: %s%s; the reader: %s\n", qPrintable(QGuiApplication::platformName()),
                QGuiApplication::platformName() == QLatin1String("xcb") ? qPrintable(" on " + display) : "",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))));
    std::printf("before the first page: %.1f MB (%s)\n", TreePssMb(), PssBreakdown().c_str());
    const int foreignAtStart = ForeignWebEngineProcesses();

    // The window as the product shows it, on today's date.
    WindowOnDoubles window(browser, scale, site.config);
    window.clock.pinned.reset();
    window.fillLists(QDate::currentDate().addDays(7), QStringLiteral("2分钟"));
    window.click("cmdStop"); // no launch polling
    window->show();
    window.edit("txtFromCity")->setText(QStringLiteral("北京"));
    window.edit("txtToCity")->setText(QStringLiteral("上海"));
    window.edit("txtAlarmPrice")->setText(QStringLiteral("900"));
    // The trim timer ("Timer3") runs but reaches nobody.
    if (!trim)
        window.timer("Timer3")->blockSignals(true);

    // Event-loop stalls over a cycle. The UI thread's own CPU
    // time between two ticks tells its work apart from time it was not
    // scheduled at all; a probe on an idle thread shows how late timers come
    // on this machine anyway.
    QElapsedTimer clockwork;
    clockwork.start();
    qint64 lastTick = clockwork.elapsed();
    double lastCpu = ThreadCpuSeconds();
    double longestStall = 0, busiest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clockwork.elapsed();
        const double cpu = ThreadCpuSeconds();
        if (browser.probingNow) {
            const double stall = double(now - lastTick - kProbeMs);
            browser.cycles.back().stallMs = std::max(browser.cycles.back().stallMs, stall);
            longestStall = std::max(longestStall, stall);
            busiest = std::max(busiest, (cpu - lastCpu) * 1000);
            browser.cycles.back().busiestMs = std::max(browser.cycles.back().busiestMs, (cpu - lastCpu) * 1000);
        }
        lastTick = now;
        lastCpu = cpu;
    });
    probe.start();
    ReferenceProbe reference(browser.probingNow);
    reference.start();
    browser.othersCpu = [&] { return site.cpuSeconds() + reference.cpuSeconds(); };

    QElapsedTimer progress;
    progress.start();
    // Counted once the cycle is over, so that the counting is no stall of its reads.
    const int headerSeparators = int(ResultHeaderLines(QDateTime::currentDateTime(), QString()).count(kSeparator));
    browser.flightsShown = [&] { return int(ListLines(window.flightList()).count(kSeparator)) - headerSeparators; };
    browser.onCycleDone = [&](size_t i) {
        progress.restart();
        browser.cycles[i].mostFlights = browser.flightsShown();
        // The counting is the benchmark's own work, not a stall of Quarn's.
        lastTick = clockwork.elapsed();
        lastCpu = ThreadCpuSeconds();
        const Cycle &c = browser.cycles[i];
        char during[80];
        if (c.sampled)
            std::snprintf(during, sizeof during, "peak %.1f MB, Quarn %.1f MB (%d samples)", c.peakMb, c.peakOwnMb,
                          c.peakSamples);
        else
            std::snprintf(during, sizeof during, "stall %.0f ms (own work %.0f ms)", c.stallMs, c.busiestMs);
        std::printf(
            "cycle %zu: waiting %.1f MB (Quarn %.1f MB), %s, reads %d (slowest %lld ms), cells %d, flights %d\n", i,
            c.waitingMb, c.waitingOwnMb, during, c.reads, c.slowestReadMs, c.mostCells, c.mostFlights);
        if (!c.waitingBreakdown.empty())
            std::printf("  waiting: %s\n", c.waitingBreakdown.c_str());
        if (!c.peakBreakdown.empty())
            std::printf("  peak: %s\n", c.peakBreakdown.c_str());
        std::fflush(stdout);
    };

    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (progress.elapsed() > kStuckMs) {
            std::fprintf(stderr, "no cycle ended for %d s\n", kStuckMs / 1000);
            QCoreApplication::exit(2);
        }
        // One more reload after the last cycle gives its waiting figure.
        if (int(browser.cycles.size()) > cycleCount) {
            browser.loaded = false;
            window.click("cmdStop");
            QCoreApplication::exit(0);
        }
    });
    watchdog.start(100);

    QTimer::singleShot(0, [&] {
        MarkStage("cycle-reload");
        window.click("cmdMonitor");
        browser.searchAddress = window.state().watched.searchAddress;
        // The start command loaded the page before the address was known here.
        Cycle first;
        first.sampled = true;
        browser.takeReloadFigures(first);
        browser.cycles.push_back(first);
        browser.loaded = true;
        browser.sampler.start();
        if (!window.messages.shown.isEmpty()) {
            std::fprintf(stderr, "start refused: %s\n", qPrintable(window.messages.shown.join(' ')));
            QCoreApplication::exit(1);
        }
    });

    const int status = app.exec();
    probe.stop();
    if (status != 0)
        return status;
    ReapAdoptedHelpers();
    const std::string breakdown = PssBreakdown();

    // cycles[k].waitingMb was taken before reload k, after cycle k-1.
    const std::vector<Cycle> &cycles = browser.cycles;
    const int n = int(cycles.size()) - 1;
    std::vector<double> waiting, waitingOwn, waitingAnon, waitingFile, waitingShmem;
    int incomplete = 0, mostForeign = 0;
    for (int k = 1; k <= n; ++k) {
        if (k > n / 2) {
            waiting.push_back(cycles[size_t(k)].waitingMb);
            waitingOwn.push_back(cycles[size_t(k)].waitingOwnMb);
            waitingAnon.push_back(cycles[size_t(k)].waitingOwnParts.anonMb);
            waitingFile.push_back(cycles[size_t(k)].waitingOwnParts.fileMb);
            waitingShmem.push_back(cycles[size_t(k)].waitingOwnParts.shmemMb);
        }
        mostForeign = std::max(mostForeign, cycles[size_t(k)].foreignProcesses);
    }
    double peak = 0, peakOwn = 0;
    std::map<std::string, double> peakByKind;
    std::string incompleteCycles;
    for (int k = 0; k < n; ++k) {
        const Cycle &c = cycles[size_t(k)];
        if (c.peakMb > peak) {
            peak = c.peakMb;
            peakOwn = c.peakOwnMb;
        }
        for (const auto &[kind, mb] : KindsOf(c.peakBreakdown))
            peakByKind[kind] = std::max(peakByKind[kind], mb);
        // Figures of reads that never happened would tell nothing.
        if (c.mostCells != flights * 4 || c.mostFlights < flights) {
            ++incomplete;
            char line[120];
            std::snprintf(line, sizeof line, "  cycle %d: %d of %d cells, %d of %d flights listed\n", k, c.mostCells,
                          flights * 4, c.mostFlights, flights);
            incompleteCycles += line;
        }
    }
    if (incomplete > 0) {
        std::fprintf(stderr,
                     "no figures: %d of %d cycles read less than the whole table, so they measured reads that did "
                     "not happen; give the page more time (a larger timer scale) or find what holds it up:\n%s",
                     incomplete, n, incompleteCycles.c_str());
        return 3;
    }
    // Five cycles at each end, so that one sample taken during some passing
    // housekeeping does not decide the figure.
    auto around = [&](int from, int to) {
        std::vector<double> values;
        for (int k = std::max(1, from); k <= std::min(n, to); ++k)
            values.push_back(cycles[size_t(k)].waitingMb);
        return Median(values);
    };
    const double early = around(kGrowthFromCycle + 1, kGrowthFromCycle + 5);
    const double late = around(n - 4, n);
    const Cycle &from = cycles[kGrowthFromCycle], &to = cycles[size_t(n)];
    const double measured = double(n - kGrowthFromCycle);
    const double cpu = (to.cpuAtReload - from.cpuAtReload) / measured;
    const double ownCpu = (to.ownCpuAtReload - from.ownCpuAtReload) / measured;
    const double bytes = double(to.bytesAtReload - from.bytesAtReload) / measured;
    const double requests = double(to.requestsAtReload - from.requestsAtReload) / measured;

    std::printf("every read of the %d cycles found the whole table (%d cells, %d flights listed)\n", n, flights * 4,
                flights);
    PrintStages(stageLogPath);
    std::string peaks;
    for (const auto &[kind, mb] : peakByKind) {
        char part[120];
        std::snprintf(part, sizeof part, "%s%s %.1f MB", peaks.empty() ? "" : ", ", kind.c_str(), mb);
        peaks += part;
    }
    std::printf("highest of each kind of process over the run: %s\n", peaks.c_str());
    std::printf("Qt WebEngine processes and page readers of other programs: %d at the start, at most %d at a reload, "
                "%d at the end\n",
                foreignAtStart, mostForeign, ForeignWebEngineProcesses());
    std::string byKind;
    for (const auto &[kind, seconds] : to.cpuByKind) {
        const auto early = from.cpuByKind.find(kind);
        const double spent = seconds - (early == from.cpuByKind.end() ? 0 : early->second);
        char part[120];
        std::snprintf(part, sizeof part, "%s%s %.3f s", byKind.empty() ? "" : ", ", kind.c_str(), spent / measured);
        byKind += part;
    }
    std::printf("cpu per cycle by process (measuring, the site and the idle probe included in quarn): %s\n",
                byKind.c_str());
    std::printf("left out per cycle: measuring %.3f s, the site %.3f s, the idle probe %.3f s\n",
                browser.sampler.ownCpu / double(n), site.cpuSeconds() / double(n), reference.cpuSeconds() / double(n));
    std::printf("waiting at the end: %s\n", breakdown.c_str());
    std::printf("during cycles: the UI thread worked at most %.0f ms between two ticks; an idle thread's 10 ms timer "
                "came up to %.0f ms late\n",
                busiest, reference.latest.load());
    std::printf("Quarn while waiting: %.1f MB anonymous, %.1f MB file, %.1f MB shared memory\n", Median(waitingAnon),
                Median(waitingFile), Median(waitingShmem));
    std::printf("waiting around cycle %d: %.1f MB, at the end: %.1f MB\n", kGrowthFromCycle, early, late);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("waiting: %.1f MB (Quarn %.1f MB, reader + Chromium %.1f MB)\n", Median(waiting), Median(waitingOwn),
                Median(waiting) - Median(waitingOwn));
    std::printf("peak: %.1f MB (Quarn %.1f MB, reader + Chromium %.1f MB)\n", peak, peakOwn, peak - peakOwn);
    std::printf("cpu per cycle: %.3f s (Quarn %.3f s, reader + Chromium %.3f s)\n", cpu, ownCpu, cpu - ownCpu);
    std::printf("growth: %.1f %%\n", (late - early) / early * 100);
    std::printf("longest stall: %.0f ms\n", longestStall);
    std::printf("fetched per cycle: %.1f KB in %.1f requests\n", bytes / 1024, requests);
    return 0;
}
