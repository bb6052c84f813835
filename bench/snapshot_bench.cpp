// Where the snapshot script's time goes on the 2,000-flight page: the page
// is loaded once in this process (offscreen Qt WebEngine, the reader's lean
// page) and each variant of the script, from the tag names alone to the whole
// snapshot, runs several times; each prints the median of its runs, measured
// inside the page and around the call (the second adds the answer's way to
// this process).
//
// Usage: snapshot_bench [runs (9)] [--flights=N (2000)]

#include "bench/process_tree.h"
#include "browser/lean_page.h"
#include "browser/snapshot_script.h"
#include "core/chromium_flags.h"
#include "demo_site/fixture_site.h"
#include "support/webengine_main.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace quarn;
using quarn::bench::Median;

namespace {

// The script's own loop, cut down to one kind of work each. Each answers
// the milliseconds it spent inside the page, and the answer's length.
struct Variant {
    const char *name;
    const char *body; // runs with `all`, `tags`, `n` and `put` defined; fills `out`
};

const Variant kVariants[] = {
    {"tag names only", ""},
    {"+ td outerHTML", "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(all[j].outerHTML);"},
    {"+ td innerText", "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(all[j].innerText);"},
    {"+ td textContent", "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(all[j].textContent);"},
    {"+ td innerText, tables laid out fixed",
     "var sheet = new CSSStyleSheet(); sheet.replaceSync('table { table-layout: fixed !important; }');"
     "document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);"
     "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(all[j].innerText);"},
    {"+ td innerText, one plain font",
     "var sheet = new CSSStyleSheet(); sheet.replaceSync('* { font-family: monospace !important; }');"
     "document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);"
     "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(all[j].innerText);"},
    {"+ td innerText, fixed tables and one plain font",
     "var sheet = new CSSStyleSheet(); sheet.replaceSync('table { table-layout: fixed !important; } "
     "* { font-family: monospace !important; }');"
     "document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);"
     "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(all[j].innerText);"},
    {"+ td innerText, page 1280 px wide",
     "var sheet = new CSSStyleSheet(); sheet.replaceSync('html { width: 1280px !important; }');"
     "document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);"
     "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(all[j].innerText);"},
    {"+ td computed display only (style, no layout)",
     "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') put(getComputedStyle(all[j]).display);"},
    {"+ td outerHTML and innerText (as shipped)",
     "for (var j = 0; j < n; ++j) if (tags[j] === 'TD') { put(all[j].outerHTML); "
     "put(all[j].innerText.replace(/\\n/g, '\\r\\n')); }"},
};

QString Wrapped(const char *body)
{
    return QStringLiteral("(function () { var t0 = performance.now();"
                          "var all = document.getElementsByTagName('*'); var n = all.length, tags = new Array(n), "
                          "out = []; function put(text) { out.push(text.length + ':', text); }"
                          "for (var i = 0; i < n; ++i) tags[i] = all[i].tagName; put(tags.join(' '));") +
           QString::fromLatin1(body) +
           QStringLiteral("var s = out.join(''); return [performance.now() - t0, s.length, s]; })()");
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 9, flights = 2000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--flights=", 10) == 0)
            flights = std::max(1, std::atoi(argv[i] + 10));
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir home;
    test::UseThrowAwayHome(home);
    if (getuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngineEnvironment();
    QGuiApplication app(argc, argv);

    FixtureSite site;
    if (!site.listen()) {
        std::fprintf(stderr, "the fixture site cannot listen\n");
        return 1;
    }
    site.setFlightCount(flights);
    site.setFillDelayMs(0);

    QWebEngineProfile profile;
    MakeLean(&profile);
    QWebEnginePage page(&profile);
    MakeLean(page.settings());
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    const QUrl address(site.config().domesticSearchHost + QStringLiteral("/homeow/trip_flight_search.htm?depCity=BJS"));

    // Runs a script to its answer.
    auto run = [&](const QString &script) {
        QVariant answer;
        bool done = false;
        page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
            answer = v;
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return answer;
    };
    const int wanted = flights * 4;
    // A fresh page whose table has just been filled, as a query's read finds
    // it: never laid out, since nothing shows it. Counting the cells lays
    // nothing out.
    auto freshPage = [&] {
        loaded = false;
        page.load(address);
        while (!loaded)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        while (run(QStringLiteral("document.getElementsByTagName('td').length")).toInt() < wanted) {
        }
    };
    std::printf("the hidden page's viewport: %s\n",
                qPrintable(run(QStringLiteral("innerWidth + ' x ' + innerHeight")).toString()));
    std::printf("snapshot script variants on a %d-flight page (%d cells): the first run on a fresh page, then the "
                "median of %d more:\n",
                flights, wanted, runs);
    std::printf("  %-45s %10s %10s %10s %10s %10s\n", "variant", "first, in", "round trip", "then, in", "round trip",
                "answer KB");
    auto measure = [&](const char *name, const QString &script, bool timed) {
        freshPage();
        std::vector<double> inside, around;
        double length = 0, firstInside = 0, firstAround = 0;
        for (int r = 0; r <= runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            const QVariant answer = run(script);
            around.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (timed) {
                const QVariantList parts = answer.toList();
                inside.push_back(parts.value(0).toDouble());
                length = parts.value(1).toDouble();
            } else {
                length = double(answer.toString().size());
            }
            if (r == 0) {
                firstInside = timed ? inside.back() : 0;
                firstAround = around.back();
                inside.clear();
                around.clear();
            }
        }
        std::printf("  %-45s %10.1f %10.1f %10.1f %10.1f %10.0f\n", name, firstInside, firstAround,
                    timed ? Median(inside) : 0.0, Median(around), length * 2 / 1024);
    };
    for (const Variant &variant : kVariants)
        measure(variant.name, Wrapped(variant.body), true);
    measure("the shipped snapshot script (round trip only)", SnapshotScript(), false);
    return 0;
}
