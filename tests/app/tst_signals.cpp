// Termination signals reach the event loop as a call, and the process lives on
// to run its shut-down.

#include "core/termination_signals.h"

#include <QTest>

#include <csignal>

using namespace quarn;

// Each test raises a signal at its own process and waits with QTRY_COMPARE, which spins the event
// loop; that is the only place the installed callbacks can run.
class tst_Signals : public QObject {
    Q_OBJECT

private slots:
    void signalRunsCallbackOnEventLoop_data();
    void signalRunsCallbackOnEventLoop();
    void laterInstallReplacesCallback();
    void hangUpHandlerTakesOnlySighup_data();
    void hangUpHandlerTakesOnlySighup();
};

void tst_Signals::signalRunsCallbackOnEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_Signals::signalRunsCallbackOnEventLoop()
{
    QFETCH(int, signal);
    int calls = 0;
    InstallTerminationSignals([&calls] { ++calls; });

    QCOMPARE(::raise(signal), 0);
    // The handler only wakes the loop; the callback runs from it.
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);

    // A second signal is delivered as well.
    QCOMPARE(::raise(signal), 0);
    // A second delivery shows the handler stays in place after its first run; were the default
    // action back, these signals would end the test process.
    QTRY_COMPARE(calls, 2);
}

void tst_Signals::laterInstallReplacesCallback()
{
    int first = 0;
    int second = 0;
    InstallTerminationSignals([&first] { ++first; });
    InstallTerminationSignals([&second] { ++second; });
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(second, 1);
    QCOMPARE(first, 0);
    // An empty callback replaces the one that captures second, a local that ends with this test.
    InstallTerminationSignals({});
}

void tst_Signals::hangUpHandlerTakesOnlySighup_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("terminations");
    QTest::addColumn<int>("hangUps");
    QTest::newRow("SIGTERM ends") << SIGTERM << 1 << 0;
    QTest::newRow("SIGINT ends") << SIGINT << 1 << 0;
    // With a separate hang-up callback, SIGHUP goes only to it; with one callback, SIGHUP reaches
    // that callback, as the first test's SIGHUP row shows.
    QTest::newRow("SIGHUP reloads and ends nothing") << SIGHUP << 0 << 1;
}

void tst_Signals::hangUpHandlerTakesOnlySighup()
{
    QFETCH(int, signal);
    QFETCH(int, terminations);
    QFETCH(int, hangUps);
    int ended = 0;
    int reloaded = 0;
    InstallTerminationSignals([&ended] { ++ended; }, [&reloaded] { ++reloaded; });
    QCOMPARE(::raise(signal), 0);
    // Waiting on the sum lets either callback end the wait; the next two checks say which one ran.
    QTRY_COMPARE(ended + reloaded, 1);
    QCOMPARE(ended, terminations);
    QCOMPARE(reloaded, hangUps);
    InstallTerminationSignals({});
}

QTEST_GUILESS_MAIN(tst_Signals)
#include "tst_signals.moc"
