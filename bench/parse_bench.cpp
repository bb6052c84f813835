// How long a read of a long result page takes: the parse alone, and the parse
// with the list of the window filled (2,000 flights: 10,004 lines).

#include "core/result_parser.h"
#include "tests/doubles.h"
#include "demo_site/fixture_site.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quarn;

namespace {

constexpr int kFlights = 2000;
constexpr int kParseRuns = 200;
constexpr int kListRuns = 30;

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString url = SiteConfig::Fixture(8080).domesticSearchHost + "/homeow/trip_flight_search.htm?tripType=0";
    const PageSnapshot page = test::FixtureSite::FilledSnapshot(false, kFlights, 520, url);

    int lines = 0;
    const double parse =
        MedianMs(kParseRuns, [&] { lines = ParseResultPage(page, DomesticLayout()).flightLines.size(); });
    if (lines != kFlights * 5) {
        std::fprintf(stderr, "parse found %d lines, expected %d\n", lines, kFlights * 5);
        return 1;
    }

    test::TestWindow window;
    window.FillLists();
    window->show();
    QCoreApplication::processEvents();
    const double parseAndList = MedianMs(kListRuns, [&] { window->ParseDomesticResults(page); });
    if (window->listQuarnInfo->count() != kFlights * 5 + 4) {
        std::fprintf(stderr, "the list holds %d lines, expected %d\n", window->listQuarnInfo->count(),
                     kFlights * 5 + 4);
        return 1;
    }

    std::printf("parse: %.2f ms\n", parse);
    std::printf("parse+list: %.2f ms\n", parseAndList);
    return 0;
}
