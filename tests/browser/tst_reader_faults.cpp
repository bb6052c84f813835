// A page reader that fails in any way costs one empty read, as a dead
// renderer does: the watch goes on, no dialog shows, the window keeps
// answering, the next load starts a new reader, and no reader process is
// left. The reader runs in the page service, as in the program; so does a
// service that cannot be found.

#include "browser/page_service_client.h"
#include "support/page_service.h"
#include "support/processes.h"
#include "support/test_window.h"

#include <QApplication>
#include <QDialog>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

bool DialogShown()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(widget) && widget->isVisible())
            return true;
    return false;
}

constexpr int kReaderTimeoutMs = 1000;
// Longer than a read's time-out: a reader may be slow to start without
// costing the reads made meanwhile.
constexpr int kStartTimeoutMs = 2 * kReaderTimeoutMs;

ServiceTimes FaultTimes()
{
    ServiceTimes times;
    times.readTimeoutMs = kReaderTimeoutMs;
    times.startTimeoutMs = kStartTimeoutMs;
    return times;
}

} // namespace

class tst_ReaderFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void faults_data();
    void faults();
    void closingTheWindowEndsTheReader();

private:
    std::unique_ptr<PrivateRuntimeFolder> runtime_;
};

void tst_ReaderFaults::initTestCase()
{
    AdoptDetachedProcesses();
}

// Each case has a service of its own, which no earlier case can have left running.
void tst_ReaderFaults::init()
{
    runtime_ = std::make_unique<PrivateRuntimeFolder>();
}

void tst_ReaderFaults::cleanup()
{
    runtime_.reset();
}

void tst_ReaderFaults::faults_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<bool>("findsFlights");
    QTest::newRow("a reader that works") << "good"
                                         << "" << true;
    QTest::newRow("slower to start than a read's time-out") << "slow-hello"
                                                            << "" << true;
    QTest::newRow("first reader never ready, the next one is") << "stuck-once"
                                                               << "" << true;
    QTest::newRow("crash at start") << "crash-at-start"
                                    << "" << false;
    QTest::newRow("never ready") << "no-hello"
                                 << "" << false;
    QTest::newRow("early exit") << "early-exit"
                                << "" << false;
    QTest::newRow("crash during a read") << "crash-on-read"
                                         << "" << false;
    QTest::newRow("hang") << "hang"
                          << "" << false;
    QTest::newRow("garbage on the channel") << "garbage"
                                            << "" << false;
    QTest::newRow("reader program missing") << "good"
                                            << "reader" << false;
    QTest::newRow("page service program missing") << "good"
                                                  << "service" << false;
}

void tst_ReaderFaults::faults()
{
    QFETCH(QString, mode);
    QFETCH(QString, missing);
    QFETCH(bool, findsFlights);
    qputenv("QUARN_FAKE_READER", mode.toLatin1());
    qputenv("QUARN_FAKE_READER_DELAY_MS", QByteArray::number(kReaderTimeoutMs * 3 / 2));
    QTemporaryDir marks;
    qputenv("QUARN_FAKE_READER_MARK", marks.filePath("started").toLocal8Bit());
    const QString program =
        missing == "reader" ? QStringLiteral("/nonexistent/quarn-reader") : QStringLiteral(QUARN_FAKE_READER);
    PageServiceOptions options = TestPageService(program, FaultTimes());
    if (missing == "service")
        options.serviceProgram = QStringLiteral("/nonexistent/quarn-pages");
    auto browser = std::make_unique<PageServiceClient>(options);
    {
        // The timers are driven by hand; at this scale they never fire by themselves.
        WindowOnDoubles w(*browser, 1000.0);
        w.fillLists();
        w.edit("txtFromCity")->setText(QStringLiteral("北京"));
        w.edit("txtToCity")->setText(QStringLiteral("上海"));
        w.click("cmdMonitor");
        // The load takes its turn: the query counts from when it begins.
        QTRY_VERIFY_WITH_TIMEOUT(!PageServiceInternals::loadWaiting(*browser), 5 * kStartTimeoutMs);
        if (missing.isEmpty())
            QVERIFY(PageServiceInternals::readerPid(*browser) > 0);
        else
            QTRY_VERIFY(!ProcessRuns(PageServiceInternals::readerPid(*browser))); // it never starts

        for (int poll = 0; poll < 6 && w.timer("Timer4")->isActive(); ++poll) {
            const int lines = w.flightList()->count();
            w.pollTick();
            // The window answers while the read is out.
            bool answered = false;
            QTimer::singleShot(0, [&] { answered = true; });
            QTRY_VERIFY(answered);
            // Every read ends: with the flights, or empty (a blank line).
            QTRY_VERIFY_WITH_TIMEOUT(w.flightList()->count() != lines, 5 * kStartTimeoutMs);
            // A read made while the reader starts waits for it: the first
            // read already finds what a working reader reads.
            QCOMPARE(w.cycle().flightFound, findsFlights);
        }
        // The cycle goes on to the final read.
        QVERIFY(!w.timer("Timer4")->isActive());
        QVERIFY(w.timer("Timer2")->isActive());
        QCOMPARE(w.label("lblPrice")->text(), findsFlights ? QStringLiteral("520") : QString());

        // The final read blanks the page: the reader goes. The query's
        // outcome says what happened, in words.
        const qint64 firstReader = PageServiceInternals::readerPid(*browser);
        w.finalReadTick();
        QTRY_VERIFY_WITH_TIMEOUT(w.timer("Timer1")->isActive(), 5 * kStartTimeoutMs);
        QCOMPARE(PageServiceInternals::readerPid(*browser), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(firstReader), 5 * kStartTimeoutMs);
        QCOMPARE(w.label("lblQueryStatus")->text(),
                 findsFlights ? QStringLiteral("已读到航班") : QStringLiteral("网页读取程序无法运行"));

        // The next load starts a new reader.
        for (int minute = 0; minute < 5; ++minute)
            w.minuteTick();
        QCOMPARE(w.timer("Timer2")->isActive(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!PageServiceInternals::loadWaiting(*browser), 5 * kStartTimeoutMs);
        if (missing.isEmpty())
            QVERIFY(PageServiceInternals::readerPid(*browser) > 0 &&
                    PageServiceInternals::readerPid(*browser) != firstReader);

        // A reader that keeps failing is told on the desktop at the third
        // query that ends so; a working one is never told.
        for (int query = 2; query <= 3; ++query) {
            w.finalReadTick();
            QTRY_VERIFY_WITH_TIMEOUT(!w.timer("Timer2")->isActive(), 5 * kStartTimeoutMs);
            for (int minute = 0; minute < 5 && query < 3; ++minute)
                w.minuteTick();
            QTRY_VERIFY_WITH_TIMEOUT(!PageServiceInternals::loadWaiting(*browser), 5 * kStartTimeoutMs);
        }
        QCOMPARE(w.notifier.sent.size(), findsFlights ? 0 : 1);
        if (!findsFlights)
            QVERIFY(w.notifier.sent.first().contains(QStringLiteral("网页读取程序无法运行")));

        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(!DialogShown());
        w.click("cmdStop");
    }
    // Stopped or not, no reader outlives its browser, and the service ends
    // once no watch needs it.
    browser.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Descendants().size(), 0, 5 * kStartTimeoutMs);
}

// The page reader of a query in flight ends with the main window, while the
// browser lives on as it does where the help window keeps the program running.
void tst_ReaderFaults::closingTheWindowEndsTheReader()
{
    qputenv("QUARN_FAKE_READER", "good");
    PageServiceClient browser(TestPageService(QStringLiteral(QUARN_FAKE_READER), FaultTimes()));
    WindowOnDoubles w(browser, 1000.0);
    w.fillLists();
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.click("cmdMonitor");
    QTRY_VERIFY_WITH_TIMEOUT(PageServiceInternals::readerPid(browser) > 0, 5 * kStartTimeoutMs);
    QVERIFY(!Descendants().isEmpty());
    const qint64 reader = PageServiceInternals::readerPid(browser);

    w->close();
    QCOMPARE(PageServiceInternals::readerPid(browser), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(reader), 5 * kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(Descendants().size(), 0, 5 * kStartTimeoutMs);
}

QTEST_MAIN(tst_ReaderFaults)
#include "tst_reader_faults.moc"
