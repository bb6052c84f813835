// The price history: what recording a reading costs the window and how long
// the history thread takes to write it, then how soon the history window
// opened on a year of readings at the shortest interval (262,800 readings,
// one every two minutes) first paints its chart. Run on a real X server
// (xvfb-run), where painting costs what it costs on a desktop.

#include "gui/history_window.h"
#include "history/sql_price_history.h"
#include "support/test_window.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quarn;

namespace {

constexpr int kReadings = 300;
constexpr int kYearOfReadings = 365 * 24 * 30;
constexpr int kOpens = 7;
const Route kRoute{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};

struct Figures {
    double median;
    double worst;
};

Figures Summary(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// A year of drifting prices, written in one transaction past the store.
bool SeedYear(const QString &path)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(path);
        if (!db.open() || !db.transaction())
            return false;
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO readings (time, from_city, to_city, departure, price, watch_price)"
                       " VALUES (?, ?, ?, ?, ?, ?)");
        const qint64 start = QDateTime(QDate(2025, 12, 20), QTime(0, 0)).toMSecsSinceEpoch();
        quint32 state = 13;
        int price = 800;
        ok = true;
        for (int i = 0; i < kYearOfReadings && ok; ++i) {
            state = state * 1664525u + 1013904223u;
            price = std::clamp(price + int(state >> 28) - 8, 300, 1500);
            insert.bindValue(0, start + qint64(i) * 120'000);
            insert.bindValue(1, kRoute.from);
            insert.bindValue(2, kRoute.to);
            insert.bindValue(3, kRoute.date);
            insert.bindValue(4, price);
            insert.bindValue(5, 700);
            ok = insert.exec();
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase("seed");
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("history.db");

    // A main window on the test doubles, keeping its history in the real store.
    test::FakeBrowser browser;
    test::TestDesktop desktop(browser);
    SqlPriceHistory store;
    desktop.services.history = &store;
    MainWindow window(SiteConfig::fixture(8080), desktop.services);
    store.setDatabasePath(path);

    // Recording: each reading posted, then waited for until the history thread has written it.
    std::vector<double> posted;
    std::vector<double> written;
    QElapsedTimer timer;
    for (int i = 0; i <= kReadings; ++i) {
        const PriceReading reading{QDateTime::currentDateTime(), kRoute, 500 + i % 50, 600};
        // An event loop of its own answers the moment the store does (a polling wait would add its sleeps).
        QEventLoop wait;
        double writtenAt = -1;
        QObject::connect(&store, &PriceHistory::readingRecorded, &wait, [&] {
            writtenAt = timer.nsecsElapsed() / 1e6;
            wait.quit();
        });
        QObject::connect(&store, &PriceHistory::statusChanged, &wait, [&] { wait.exit(1); });
        QTimer::singleShot(10000, &wait, [&] { wait.exit(1); });
        timer.start();
        store.record(reading);
        const double post = timer.nsecsElapsed() / 1e3;
        if (wait.exec() != 0 || writtenAt < 0) {
            std::fprintf(stderr, "reading %d was not written: %s\n", i, qPrintable(store.status().problem));
            return 1;
        }
        // The first opens the file and makes the table.
        if (i > 0) {
            posted.push_back(post);
            written.push_back(writtenAt);
        }
    }

    if (!SeedYear(path)) {
        std::fprintf(stderr, "could not write a year of readings\n");
        return 1;
    }

    // Opening: the window's history command, until the chart with the readings has painted.
    window.fillChoiceLists(ChoiceListsFor(desktop.clock.now().date()));
    window.selectDate(QDate(2026, 12, 20));
    window.setDepartureText(kRoute.from);
    window.setArrivalText(kRoute.to);
    auto *openHistory = window.findChild<QAction *>("actPriceHistory");
    std::vector<double> opens;
    std::vector<double> loads;
    int shown = 0;
    for (int run = 0; run < kOpens; ++run) {
        timer.start();
        openHistory->trigger();
        auto *history = window.findChild<HistoryWindow *>();
        auto *chart = history->findChild<QChartView *>("chartPrice");
        double painted = -1;
        QEventLoop wait;
        QTimer::singleShot(20000, &wait, [&] { wait.exit(1); });
        QObject::connect(history, &HistoryWindow::readingsShown, [&](int count) {
            shown = count;
            loads.push_back(timer.nsecsElapsed() / 1e6);
        });
        struct PaintWatch : QObject {
            std::function<void()> onPaint;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    QTimer::singleShot(0, this, onPaint); // once the paint is done
                return false;
            }
        } watch;
        watch.onPaint = [&] {
            if (painted < 0 && shown > 0) {
                painted = timer.nsecsElapsed() / 1e6;
                wait.quit();
            }
        };
        chart->viewport()->installEventFilter(&watch);
        if (wait.exec() != 0) {
            std::fprintf(stderr, "the chart never painted its readings (%d shown)\n", shown);
            return 1;
        }
        opens.push_back(painted);
        chart->viewport()->removeEventFilter(&watch);
        history->close();
        if (!QTest::qWaitFor([&] { return !window.findChild<HistoryWindow *>(); }, 5000)) {
            std::fprintf(stderr, "the history window did not close\n");
            return 1;
        }
        shown = 0;
    }

    const Figures post = Summary(posted);
    const Figures write = Summary(written);
    const Figures open = Summary(opens);
    const Figures load = Summary(loads);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("record, window thread (%d readings): median %.1f us, worst %.1f us\n", kReadings, post.median,
                post.worst);
    std::printf("record, written to history.db: median %.2f ms, worst %.2f ms\n", write.median, write.worst);
    std::printf("open to first paint, %d readings (%d runs): median %.0f ms, worst %.0f ms\n",
                kYearOfReadings + kReadings + 1, kOpens, open.median, open.worst);
    std::printf("  of which read from history.db and handed to the chart: median %.0f ms, worst %.0f ms\n", load.median,
                load.worst);
    return 0;
}
