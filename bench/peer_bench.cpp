// The peer for the footprint figures: the same query loop, written as a
// Playwright user would (bench/playwright/loop.mjs: one headless Chromium
// kept running, load, wait for the table, the snapshot script, blank, wait),
// against the same fixture page, measured the same way as footprint_bench
// measures Quarn: PSS of the whole tree while waiting and at its peak, CPU
// per cycle from cycle 10 on, the site's own work left out.
//
// Usage: peer_bench [cycles (200)] [cycle ms (12000)] [--flights=N (2000)]
// Needs Node.js, Debian's chromium and `npm ci` in bench/playwright
// (scripts/bench.sh does both).

#include "bench/process_tree.h"
#include "bench/site_thread.h"
#include "browser/snapshot_script.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace quarn;
using namespace quarn::bench;

namespace {

// Delay given to the fixture site, along with the flight count.
constexpr int kFillDelayMs = 300;
constexpr int kPeakSampleMs = 150;
constexpr int kAfterBlankMs = 300;
// Cycles before this index are left out of the CPU and growth figures, so at least 12 cycles are
// required.
constexpr int kGrowthFromCycle = 10;

// One record per "reload" line from the node loop. cpuAtReload is the tree's cumulative CPU with
// this process's measuring and the site's work subtracted. peakMb is set only for sampled cycles.
// cells comes from the cycle's "read" line.
struct Cycle {
    double waitingMb = 0;
    double cpuAtReload = 0;
    double peakMb = 0;
    std::string peakBreakdown;
    bool sampled = false;
    int cells = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    int cycleCount = 200, cycleMs = 12000, flights = 2000;
    // --flights=N may appear anywhere. The first other argument sets the cycle count and any later
    // one sets the cycle length, the last one winning. A value atoi cannot read becomes 0 and is
    // raised to the minimum.
    for (int i = 1, position = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--flights=", 10) == 0)
            flights = std::max(1, std::atoi(argv[i] + 10));
        else if (position++ == 0)
            cycleCount = std::max(kGrowthFromCycle + 2, std::atoi(argv[i]));
        else
            cycleMs = std::max(1000, std::atoi(argv[i]));
    }
    AdoptOrphanedHelpers();
    QCoreApplication app(argc, argv);

    SiteThread site(flights, false, kFillDelayMs);
    site.start();
    // Blocks until the site thread signals it is ready. An empty host afterwards means it could
    // not listen.
    site.ready.acquire();
    if (site.config.domesticSearchHost.isEmpty()) {
        std::fprintf(stderr, "the fixture site cannot listen\n");
        return 1;
    }
    QTemporaryDir scratch;
    QFile script(scratch.filePath(QStringLiteral("snapshot.js")));
    // The snapshot script is written to a file for node to load. The scratch directory and the
    // file last until main returns.
    if (!script.open(QIODevice::WriteOnly) || script.write(SnapshotScript().toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write the snapshot script: %s\n", qPrintable(script.errorString()));
        return 1;
    }
    script.close();

    const QString address = site.config.domesticSearchHost +
                            QStringLiteral("/homeow/trip_flight_search.htm?tripType=0&depCity=BJS&arrCity=SHA");
    std::printf("the peer loop (Playwright, Debian's chromium kept running): %d flights, %d cycles of %.1f s\n",
                flights, cycleCount, cycleMs / 1000.0);
    std::fflush(stdout);

    PeakSampler sampler(true, kPeakSampleMs);
    std::vector<Cycle> cycles;
    QProcess loop;
    loop.setProgram(QStringLiteral("node"));
    // Passes the loop script, page address, cycle count, cycle length, the expected cell count
    // (four cells per flight) and the script path.
    loop.setArguments({QStringLiteral(QUARN_PEER_LOOP), address, QString::number(cycleCount), QString::number(cycleMs),
                       QString::number(flights * 4), script.fileName()});
    loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Each stdout line is split on spaces, and its first word selects the event; a line with an
    // unknown first word is ignored.
    QObject::connect(&loop, &QProcess::readyReadStandardOutput, [&] {
        while (loop.canReadLine()) {
            const QList<QByteArray> words = loop.readLine().trimmed().split(' ');
            if (words.value(0) == "reload") {
                Cycle cycle;
                // This thread's CPU spent measuring is added to ownCpu, and that is subtracted
                // from the tree's CPU with the site's, so the figure keeps only the peer's work.
                const double cpu = ThreadCpuSeconds();
                ReapAdoptedHelpers();
                cycle.waitingMb = TreePssMb();
                cycle.cpuAtReload = TreeCpuSeconds();
                sampler.ownCpu += ThreadCpuSeconds() - cpu;
                cycle.cpuAtReload -= sampler.ownCpu + site.cpuSeconds();
                // Only even-numbered cycles (0, 2, 4 and so on) run the peak sampler.
                cycle.sampled = cycles.size() % 2 == 0;
                cycles.push_back(cycle);
                if (cycle.sampled)
                    sampler.start();
            } else if (words.value(0) == "read" && !cycles.empty()) {
                // The third word of a "read" line is the number of cells found.
                cycles.back().cells = words.value(2).toInt();
            } else if (words.value(0) == "blank" && !cycles.empty() && cycles.back().sampled) {
                // The index is captured by value because cycles may grow and reallocate before the
                // timer fires. The sampler stops kAfterBlankMs after the blank.
                QTimer::singleShot(kAfterBlankMs, [&, index = cycles.size() - 1] {
                    const auto [peak, samples] = sampler.stop();
                    cycles[index].peakMb = peak;
                    cycles[index].peakBreakdown = sampler.peakBreakdown;
                });
            }
        }
    });
    // A crash or a nonzero exit from node makes the run end with status 2.
    QObject::connect(&loop, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
        QCoreApplication::exit(status == QProcess::NormalExit && code == 0 ? 0 : 2);
    });
    // Only a failure to start ends the run here, with status 1; other process errors are not acted
    // on.
    QObject::connect(&loop, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "node cannot be started: %s\n", qPrintable(loop.errorString()));
            QCoreApplication::exit(1);
        }
    });
    loop.start();
    const int status = app.exec();
    if (status != 0) {
        std::fprintf(stderr, "the peer loop failed\n");
        return status;
    }

    // n is the index of the last cycle, and it must lie past kGrowthFromCycle.
    const int n = int(cycles.size()) - 1;
    if (n <= kGrowthFromCycle) {
        std::fprintf(stderr, "too few cycles\n");
        return 1;
    }
    int incomplete = 0;
    double peak = 0;
    std::string peakBreakdown;
    std::vector<double> waiting;
    for (int k = 0; k <= n; ++k) {
        const Cycle &c = cycles[size_t(k)];
        // A cycle that never reported a read keeps cells at 0 and also counts as incomplete, which
        // withholds every figure.
        if (c.cells != flights * 4)
            ++incomplete;
        if (c.peakMb > peak) {
            peak = c.peakMb;
            peakBreakdown = c.peakBreakdown;
        }
        // The waiting figure uses only the later half: with n = 199, cycles 100 to 199.
        if (k > n / 2)
            waiting.push_back(c.waitingMb);
    }
    if (incomplete > 0) {
        std::fprintf(stderr, "no figures: %d cycles read less than the whole table\n", incomplete);
        return 3;
    }
    // CPU per cycle is the cumulative difference between cycle n and cycle 10, divided by n - 10.
    // For 200 cycles that is 189.
    const double measured = double(n - kGrowthFromCycle);
    std::printf("every read of the %d cycles found the whole table (%d cells)\n", n + 1, flights * 4);
    std::printf("peak: %s\n", peakBreakdown.c_str());
    std::printf("left out per cycle: measuring %.3f s, the site %.3f s\n", sampler.ownCpu / double(n),
                site.cpuSeconds() / double(n));
    std::printf("waiting: %.1f MB\n", Median(waiting));
    std::printf("peak: %.1f MB\n", peak);
    std::printf("cpu per cycle: %.3f s\n",
                (cycles[size_t(n)].cpuAtReload - cycles[kGrowthFromCycle].cpuAtReload) / measured);
    // Growth is the relative change in waiting PSS from cycle 10 to the last cycle, as a
    // percentage.
    std::printf("growth: %.1f %%\n", (cycles[size_t(n)].waitingMb - cycles[kGrowthFromCycle].waitingMb) /
                                         cycles[kGrowthFromCycle].waitingMb * 100);
    return 0;
}
