/*
 * Runs several watch programs as children of this process against a fixture site on its own
 * thread. It reports the tree's memory and CPU per query once every watch has warmed up and the
 * wanted reloads have passed. Each child runs RunWatchChild, whose ReportingBrowser prints a line
 * to stdout for each load and read. The parent splits that output into lines, and takeLine turns
 * them into per-cycle records; it also starts the sampler and the CPU baseline at the warm-up
 * point and exits the event loop at the end. After the loop, every finished cycle must have read
 * the whole table before any figures, stage spans from the stage log included, are printed.
 */
#include "bench/watch_programs.h"

#include "bench/process_tree.h"
#include "bench/site_thread.h"
#include "browser/page_service_client.h"
#include "core/result_parser.h"
#include "core/termination_signals.h"
#include "support/page_service.h"
#include "support/test_window.h"
#include "support/webengine_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarn::bench {

namespace {

using namespace quarn::test;

// The site's fill delay, and the interval between PSS samples of the peak sampler.
constexpr int kFillDelayMs = 300;
constexpr int kPeakSampleMs = 150;
// Reloads of every watch before the figures start: the service, the reader
// and the caches have settled by then.
constexpr int kWarmUpReloads = 3;
// A run that makes no progress for this long is broken, not slow.
constexpr int kStuckMs = 60000;

// The value of a --name=value argument; empty when there is none.
QString Argument(int argc, char *argv[], const char *name)
{
    // The name only matches when '=' follows it, so "--port" does not match "--portal=1". For
    // "--scale=0.1" it returns "0.1".
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return QString::fromLocal8Bit(argv[i] + length + 1);
    return {};
}

// The watch's browser, telling the measuring process what it does.
class ReportingBrowser : public PageServiceClient {
public:
    // extra: the browser of the nearby dates, whose loads are no reloads of the watch.
    explicit ReportingBrowser(PageServiceOptions options, bool extra = false)
        : PageServiceClient(std::move(options)), extra_(extra)
    {
    }

    // Each real navigation is announced before it is passed on, so the parent sees the reload
    // before any read of that page. about:blank and empty addresses print nothing.
    void navigate(const QString &address) override
    {
        if (address != QLatin1String("about:blank") && !address.isEmpty()) {
            // stdout is a pipe read by the parent, so it is flushed to deliver each line at once
            // instead of when the buffer fills.
            std::printf(extra_ ? "extra-page\n" : "reload\n");
            std::fflush(stdout);
        }
        PageServiceClient::navigate(address);
    }
    void readSnapshot(std::function<void(PageSnapshot)> done) override
    {
        // The td cells are counted before done takes the snapshot by move. The line is printed
        // after done, so flightsShown sees the window as that read left it.
        PageServiceClient::readSnapshot([this, done = std::move(done)](PageSnapshot page) {
            const long cells = std::count_if(page.elements.begin(), page.elements.end(), [](const PageElement &e) {
                return e.tagName.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0;
            });
            done(std::move(page));
            if (extra_)
                std::printf("extra-read %ld\n", cells);
            else
                std::printf("read %ld %d\n", cells, flightsShown ? flightsShown() : 0);
            std::fflush(stdout);
        });
    }

    // Set by RunWatchChild once the window exists; until then a read reports 0 flights.
    std::function<int()> flightsShown;

private:
    bool extra_;
};

// One reload's cycle as the parent sees it: takeLine appends one on each "reload" line and updates
// the last one from the lines that follow.
struct ChildCycle {
    double waitingMb = 0; // the program's PSS just before the reload that began the cycle
    int cells = 0;        // most td cells a read of the cycle found
    int flights = 0;      // most flights the window listed after a read
    int extraPages = 0;   // nearby dates' pages loaded
    int extraWhole = 0;   // their reads that found the whole table (one per page: it ends the page)
};

struct Child {
    QProcess *process = nullptr;
    // Output that does not yet end in a newline, kept between readyRead signals.
    QByteArray pending;
    std::vector<ChildCycle> cycles;
};

// The first of each stage after every occurrence of `at`, per occurrence.
// The pages of a batch overlap, so only spans that end before the next
// page's load begins tell about one page.
std::vector<std::map<std::string, double>> StagesAfter(const QList<QByteArray> &lines, const char *at)
{
    // Only lines of exactly three words count: the second word is the stage and the third its
    // time. A stage equal to `at` opens a new occurrence, and lines before the first one are
    // dropped. emplace keeps the first time of each stage, so with reader-load at 12 and again at
    // 15, the occurrence holds 12.
    std::vector<std::map<std::string, double>> spans;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 3)
            continue;
        const std::string stage = words[1].toStdString();
        if (stage == at)
            spans.emplace_back();
        if (!spans.empty())
            spans.back().emplace(stage, words[2].toDouble());
    }
    return spans;
}

void PrintSpans(const std::vector<std::map<std::string, double>> &occurrences,
                const std::vector<std::pair<const char *, const char *>> &steps, const char *title)
{
    // The count printed is of occurrences, but a span is only taken where both stages are present
    // and the second is not earlier, so a step may have fewer spans.
    std::printf("%s (median / longest over %zu, ms):\n", title, occurrences.size());
    for (const auto &[from, to] : steps) {
        std::vector<double> spans;
        for (const auto &stages : occurrences) {
            const auto a = stages.find(from), b = stages.find(to);
            if (a != stages.end() && b != stages.end() && b->second >= a->second)
                spans.push_back(b->second - a->second);
        }
        // With no spans, both the median and the longest print as 0.
        const double longest = spans.empty() ? 0 : *std::max_element(spans.begin(), spans.end());
        std::printf("  %-26s -> %-24s %8.1f %8.1f\n", from, to, Median(spans), longest);
    }
}

void PrintBatchStages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("stages: none noted (%s)\n", qPrintable(file.errorString()));
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Reader starts and page loads are counted by substring. With 12 loads and 3 starts the line
    // reads 4.00 pages per Chromium start, and with no starts it reads 0.
    int readerStarts = 0, loads = 0;
    for (const QByteArray &line : lines) {
        readerStarts += line.contains(" service-reader-start ") ? 1 : 0;
        loads += line.contains(" service-load ") ? 1 : 0;
    }
    std::printf("pages loaded: %d, readers started: %d (%.2f pages per Chromium start)\n", loads, readerStarts,
                readerStarts > 0 ? double(loads) / readerStarts : 0.0);
    PrintSpans(StagesAfter(lines, "service-reader-start"),
               {{"service-reader-start", "reader-main"},
                {"reader-main", "reader-browser"},
                {"reader-browser", "service-reader-hello"}},
               "the reader's start, once per batch");
    PrintSpans(StagesAfter(lines, "service-load"),
               {{"service-load", "reader-load"},
                {"reader-load", "reader-response"},
                {"reader-response", "reader-loaded"},
                {"reader-read", "reader-snapshot-taken"},
                {"reader-snapshot-taken", "reader-encoded"},
                {"reader-encoded", "service-answer"},
                {"service-answer", "service-relayed"},
                {"service-relayed", "client-answer"},
                {"client-answer", "client-decoded"}},
               "each page of a batch");
}

// CPU time of the tree without this process's own: the site and the measuring.
double OthersCpuSeconds()
{
    // TreeCpuSeconds includes this process's own time as its own utime and stime. Only that is
    // taken away: the children this process reaped stay in through cutime and cstime, which the
    // process clock does not count.
    return TreeCpuSeconds() - ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

} // namespace

// The child side. It reads the options the parent passed and builds the watch's browser and the
// nearby dates' browser on the test page service. It sets up the window's lists, cities and alarm
// price, then clicks monitor once the event loop runs.
int RunWatchChild(int argc, char *argv[])
{
    const quint16 port = quint16(Argument(argc, argv, "--port").toUInt());
    const double scale = Argument(argc, argv, "--scale").toDouble();
    const int nearbyDays = Argument(argc, argv, "--nearby").toInt();
    const QString interval = Argument(argc, argv, "--interval") + QStringLiteral("分钟");
    QApplication app(argc, argv);
    InstallTerminationSignals([&app] { app.quit(); });

    // As the program runs it, with the site's gaps scaled as its timers are.
    ServiceTimes times;
    // With scale 0.1 the site's gap is 1000 ms and the jitter up to 500 ms; the idle time stays at
    // 5000 ms unscaled.
    times.gapMs = int(10000 * scale);
    times.jitterMs = int(5000 * scale);
    times.idleMs = 5000;
    ReportingBrowser browser(TestPageService(QStringLiteral(QUARN_READER), times));
    ReportingBrowser nearby(TestPageService(QStringLiteral(QUARN_READER), times), true);
    WindowOnDoubles window(browser, scale, SiteConfig::fixture(port), nullptr, nullptr,
                           nearbyDays > 0 ? &nearby : nullptr);
    window.clock.pinned.reset();
    window.fillLists(QDate::currentDate().addDays(7), interval);
    window.list("cboNearbyDays")->setCurrentIndex(nearbyDays);
    window.click("cmdStop"); // no launch polling
    window->show();
    window.edit("txtFromCity")->setText(QStringLiteral("北京"));
    window.edit("txtToCity")->setText(QStringLiteral("上海"));
    window.edit("txtAlarmPrice")->setText(QStringLiteral("900"));
    // The result header holds separators too, so their count is taken away to leave only those of
    // the listed flights.
    const int headerSeparators = int(ResultHeaderLines(QDateTime::currentDateTime(), QString()).count(kSeparator));
    browser.flightsShown = [&] { return int(ListLines(window.flightList()).count(kSeparator)) - headerSeparators; };
    // Deferred with a zero timer, so the click only happens once app.exec is running.
    QTimer::singleShot(0, [&] { window.click("cmdMonitor"); });
    return app.exec();
}

// The home, the stage log path and the sandbox switch are set in the environment before any child
// starts, so each child inherits them. The subreaper is set here too, before any helper can be
// orphaned.
QString PrepareMeasuredTree(QTemporaryDir &home)
{
    UseThrowAwayHome(home);
    const QString stageLogPath = home.filePath(QStringLiteral("stages.log"));
    qputenv("QUARN_STAGE_LOG", QFile::encodeName(stageLogPath));
    if (getuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    AdoptOrphanedHelpers();
    return stageLogPath;
}

int RunWatchPrograms(const WatchProgramsRun &run, int argc, char *argv[])
{
    QTemporaryDir home;
    // The service is started detached by a watch: this process adopts it,
    // and the helpers its readers leave behind.
    const QString stageLogPath = PrepareMeasuredTree(home);
    QCoreApplication app(argc, argv);

    SiteThread site(run.flights, run.heavy, kFillDelayMs);
    site.start();
    // Blocks until the site thread has tried to listen; an empty host afterwards means it failed.
    site.ready.acquire();
    if (site.config.domesticSearchHost.isEmpty()) {
        std::fprintf(stderr, "the fixture site cannot listen\n");
        return 1;
    }
    const int port = QUrl(site.config.domesticSearchHost).port();
    // A cycle takes intervalMinutes scaled: 5 minutes at scale 0.01 is 5 * 60000 * 0.01 / 1000 =
    // 3.0 s.
    std::printf(
        "footprint of %d watch program%s sharing one page service: %d flights, %d measured reloads each, "
        "%d nearby dates each side, timer scale %g (a cycle every %.1f s), a site's gap %.1f s + up to %.1f s\n",
        run.watches, run.watches == 1 ? "" : "s", run.flights, run.cycles, run.nearbyDays, run.scale,
        run.intervalMinutes * 60000 * run.scale / 1000, 10 * run.scale, 5 * run.scale);
    // Counted at the start and again at the end, since other WebEngine programs lower the tree's
    // PSS through shared pages.
    const int foreignAtStart = ForeignWebEngineProcesses();

    std::vector<Child> children(size_t(run.watches));
    int reloads = 0, measuredFrom = -1;
    double cpuFrom = 0, cpuTo = 0;
    std::map<std::string, double> kindsFrom, kindsTo;
    int pagesMeasured = 0;
    PeakSampler sampler(true, kPeakSampleMs);
    QElapsedTimer progress;
    progress.start();
    // Reloads are counted across all watches, so 10 cycles with 3 watches wait for 30 reloads
    // after the warm-up.
    const int wanted = run.cycles * run.watches;

    // Every line of every child passes through here. Only reloads and extra pages restart the
    // stuck timer; reads do not.
    const auto takeLine = [&](Child &child, const QByteArray &line) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "reload") {
            progress.restart();
            // Finished helpers are reaped first, so their time is in this process's cutime before
            // any CPU figure is read.
            ReapAdoptedHelpers();
            // The child's PSS is noted now, while it waits and before the new page loads.
            child.cycles.push_back({PssMb(pid_t(child.process->processId())), 0, 0});
            ++reloads;
            const bool warm = std::all_of(children.begin(), children.end(),
                                          [](const Child &c) { return int(c.cycles.size()) >= kWarmUpReloads; });
            // Measuring begins at the first reload after every watch has had kWarmUpReloads. It
            // ends wanted reloads later, and the pagesMeasured check keeps the end from being
            // taken twice.
            if (measuredFrom < 0 && warm) {
                measuredFrom = reloads;
                cpuFrom = OthersCpuSeconds();
                kindsFrom = TreeCpuByKind();
                sampler.start();
            } else if (measuredFrom >= 0 && reloads - measuredFrom >= wanted && pagesMeasured == 0) {
                cpuTo = OthersCpuSeconds();
                kindsTo = TreeCpuByKind();
                pagesMeasured = reloads - measuredFrom;
                QCoreApplication::exit(0);
            }
        } else if (words.value(0) == "extra-page" && !child.cycles.empty()) {
            progress.restart();
            ++child.cycles.back().extraPages;
        } else if (words.value(0) == "extra-read" && !child.cycles.empty()) {
            // An extra page counts as whole when its read found four cells per flight, e.g. 8000
            // for 2000 flights.
            child.cycles.back().extraWhole += words.value(1).toInt() == run.flights * 4 ? 1 : 0;
        } else if (words.value(0) == "read" && !child.cycles.empty()) {
            ChildCycle &cycle = child.cycles.back();
            // The reads of one cycle can find the table partly filled at first; keeping the maxima
            // keeps the fullest read.
            cycle.cells = std::max(cycle.cells, words.value(1).toInt());
            cycle.flights = std::max(cycle.flights, words.value(2).toInt());
        }
    };
    for (Child &child : children) {
        child.process = new QProcess(&app);
        child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each child is this program again, started with --watch-child and the run's settings. Its
        // stderr goes straight to this process's, and its stdout is parsed.
        QStringList arguments{QStringLiteral("--watch-child"), QStringLiteral("--port=%1").arg(port),
                              QStringLiteral("--scale=%1").arg(run.scale),
                              QStringLiteral("--nearby=%1").arg(run.nearbyDays),
                              QStringLiteral("--interval=%1").arg(run.intervalMinutes)};
        if (run.offscreen)
            arguments << QStringLiteral("-platform") << QStringLiteral("offscreen");
        Child *c = &child;
        QObject::connect(child.process, &QProcess::readyReadStandardOutput, &app, [c, &takeLine] {
            c->pending += c->process->readAllStandardOutput();
            // Only whole lines reach takeLine; a partial line waits in pending for the rest.
            for (qsizetype end; (end = c->pending.indexOf('\n')) >= 0;) {
                const QByteArray line = c->pending.left(end);
                c->pending.remove(0, end + 1);
                takeLine(*c, line);
            }
        });
        // A child ending while the loop runs fails the run with status 2. The handlers are
        // disconnected before the planned shutdown below, so it does not fire then.
        QObject::connect(child.process, &QProcess::finished, &app, [] {
            std::fprintf(stderr, "a watch program ended before the run\n");
            QCoreApplication::exit(2);
        });
        // Started together, as at login.
        child.process->start(QString::fromLocal8Bit(run.self), arguments);
    }
    QTimer watchdog;
    // Checked every second; kStuckMs without a reload or an extra page ends the run with 2.
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (progress.elapsed() > kStuckMs) {
            std::fprintf(stderr, "no reload for %d s\n", kStuckMs / 1000);
            QCoreApplication::exit(2);
        }
    });
    watchdog.start(1000);

    const int status = app.exec();
    // The sampler is stopped before the children are terminated, so its peak is of the running
    // tree. If it never sampled, stop takes one sample now.
    const auto [peak, samples] = sampler.stop();
    const std::string peakBreakdown = sampler.peakBreakdown;
    const double peakOwn = sampler.peakOwnMb;
    for (Child &child : children) {
        child.process->disconnect();
        child.process->terminate();
    }
    // Each child gets 10 s to end after terminate; any still running after that is killed.
    for (Child &child : children)
        if (!child.process->waitForFinished(10000))
            child.process->kill();
    if (status != 0)
        return status;

    // Figures of reads that never happened would tell nothing: every cycle
    // but each watch's last, still under way, read the whole table.
    int incomplete = 0, complete = 0;
    std::string incompleteCycles;
    for (size_t w = 0; w < children.size(); ++w) {
        const std::vector<ChildCycle> &cycles = children[w].cycles;
        // k + 1 < size leaves out each watch's last cycle. A complete cycle found four cells per
        // flight, listed at least every flight, and loaded and read whole two pages per nearby
        // day: with 2 nearby days, 4 of each.
        for (size_t k = 0; k + 1 < cycles.size(); ++k) {
            const int extra = 2 * run.nearbyDays;
            if (cycles[k].cells == run.flights * 4 && cycles[k].flights >= run.flights &&
                cycles[k].extraPages == extra && cycles[k].extraWhole == extra) {
                ++complete;
                continue;
            }
            ++incomplete;
            char line[200];
            std::snprintf(line, sizeof line,
                          "  watch %zu, cycle %zu: %d of %d cells, %d of %d flights listed, %d of %d extra pages read "
                          "whole\n",
                          w, k, cycles[k].cells, run.flights * 4, cycles[k].flights, run.flights, cycles[k].extraWhole,
                          2 * run.nearbyDays);
            incompleteCycles += line;
        }
    }
    // A single short cycle withholds all figures and ends the run with status 3.
    if (incomplete > 0) {
        std::fprintf(stderr, "no figures: %d of %d cycles read less than the whole table:\n%s", incomplete,
                     incomplete + complete, incompleteCycles.c_str());
        return 3;
    }
    std::printf("every read of the %d cycles found the whole table (%d cells, %d flights listed)\n", complete,
                run.flights * 4, run.flights);
    PrintBatchStages(stageLogPath);
    std::printf("Qt WebEngine processes and page readers of other programs: %d at the start, %d at the end\n",
                foreignAtStart, ForeignWebEngineProcesses());
    // This process's own PSS at the peak sample, which covers the site and the measuring, is taken
    // off the peak total.
    std::printf("peak, the whole tree while pages are read: %.1f MB over %d samples (%s; this process, the site and "
                "the measuring, %.1f MB, left out)\n",
                peak - peakOwn, samples, peakBreakdown.c_str(), peakOwn);
    std::string waiting;
    for (size_t w = 0; w < children.size(); ++w) {
        std::vector<double> figures;
        const std::vector<ChildCycle> &cycles = children[w].cycles;
        // Only the later half of each watch's cycles counts, which skips the warm-up: with 8
        // cycles, those numbered 4 to 7.
        for (size_t k = cycles.size() / 2; k < cycles.size(); ++k)
            figures.push_back(cycles[k].waitingMb);
        char part[60];
        std::snprintf(part, sizeof part, "%s%.1f MB", waiting.empty() ? "" : ", ", Median(figures));
        waiting += part;
    }
    std::printf("waiting, each watch program: %s\n", waiting.c_str());
    std::string byKind;
    for (const auto &[kind, seconds] : kindsTo) {
        // This process's own time is the site's and the measuring's.
        if (kind == "quarn")
            continue;
        const auto early = kindsFrom.find(kind);
        // A kind missing from the starting figures counts from 0. Each kind's time is divided by
        // pagesMeasured, which counts reloads.
        const double spent = seconds - (early == kindsFrom.end() ? 0 : early->second);
        char part[120];
        std::snprintf(part, sizeof part, "%s%s %.3f s", byKind.empty() ? "" : ", ", kind.c_str(),
                      spent / std::max(1, pagesMeasured));
        byKind += part;
    }
    std::printf("cpu per page by process: %s\n", byKind.c_str());
    // A reload begins a query; its nearby dates' pages follow it.
    const int pagesPerQuery = 1 + 2 * run.nearbyDays;
    // pagesMeasured counts reloads, one query each, so the per-page figure divides again: with 2
    // nearby days a query is 5 pages, and 2.5 s per query is 0.5 s per page.
    const double perReload = (cpuTo - cpuFrom) / std::max(1, pagesMeasured);
    std::printf("cpu per query of %d page%s: %.3f s over %d queries (%.3f s per page)\n", pagesPerQuery,
                pagesPerQuery == 1 ? "" : "s", perReload, pagesMeasured, perReload / pagesPerQuery);
    std::printf("cpu per page: %.3f s over %d pages\n", perReload / pagesPerQuery, pagesMeasured * pagesPerQuery);
    return 0;
}

} // namespace quarn::bench
