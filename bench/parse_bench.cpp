// How long a read of a long result page takes: the parse alone, and a read of
// the watch, which parses and fills the list of the window (2,000 flights:
// 10,004 lines).

#include "core/result_parser.h"
#include "demo_site/fixture_site.h"
#include "support/test_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quarn;

namespace {

// Each flight gives five parsed lines, so 2,000 flights must parse to 10,000 lines; the window's
// list holds four lines more than that.
constexpr int kFlights = 2000;
constexpr int kParseRuns = 200;
constexpr int kListRuns = 30;

// Times each run of body in milliseconds, then sorts the times and returns the one at index runs /
// 2. For 200 runs that is index 100, the upper of the two middle values. runs must be above zero,
// or the read falls on an empty vector.
template <typename Body> double MedianMs(int runs, Body body)
{
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // Only an unset or empty variable falls back to offscreen, so a caller can still pick a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString url = SiteConfig::fixture(8080).domesticSearchHost + "/homeow/trip_flight_search.htm?tripType=0";
    const PageSnapshot page = FixtureSite::filledSnapshot(false, kFlights, 520, url);

    int lines = 0;
    // lines is overwritten on every run, so only the last run's count is checked.
    const double parse =
        MedianMs(kParseRuns, [&] { lines = ParseResultPage(page, DomesticLayout()).flightLines.size(); });
    if (lines != kFlights * 5) {
        std::fprintf(stderr, "parse found %d lines, expected %d\n", lines, kFlights * 5);
        return 1;
    }

    // A watch of a domestic route whose browser answers every read with the page.
    test::TestWindow window;
    window.fillLists();
    window.edit("txtFromCity")->setText(QStringLiteral("北京"));
    window.edit("txtToCity")->setText(QStringLiteral("上海"));
    window->show();
    window.click("cmdMonitor");
    // Any message shown on the click counts as a refusal to start the watch.
    if (!window.messages.shown.isEmpty()) {
        std::fprintf(stderr, "start refused: %s\n", qPrintable(window.messages.shown.join(' ')));
        return 1;
    }
    // From here every read the watch makes of the test browser returns the long page.
    window.browser.page = page;
    // Events queued by starting the watch are handled here, so they are not timed inside the first
    // tick.
    QCoreApplication::processEvents();
    const double parseAndList = MedianMs(kListRuns, [&] { window.pollTick(); });
    // The four lines beyond the parsed flight lines are part of the expected count.
    if (window.flightList()->count() != kFlights * 5 + 4) {
        std::fprintf(stderr, "the list holds %d lines, expected %d\n", window.flightList()->count(), kFlights * 5 + 4);
        return 1;
    }

    std::printf("parse: %.2f ms\n", parse);
    std::printf("parse+list: %.2f ms\n", parseAndList);
    return 0;
}
