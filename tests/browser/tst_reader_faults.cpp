// A page reader that fails in any way costs one empty read, as a dead
// renderer does: the watch goes on, no dialog shows, the window keeps
// answering, the next load starts a new reader, and no reader process is left.

#include "browser/reader_client.h"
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

} // namespace

class tst_ReaderFaults : public QObject {
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
    void closingTheWindowEndsTheReader();
};

void tst_ReaderFaults::faults_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<bool>("findsFlights");
    QTest::newRow("a reader that works") << "good" << false << true;
    QTest::newRow("slower to start than a read's time-out") << "slow-hello" << false << true;
    QTest::newRow("first reader never ready, the next one is") << "stuck-once" << false << true;
    QTest::newRow("crash at start") << "crash-at-start" << false << false;
    QTest::newRow("never ready") << "no-hello" << false << false;
    QTest::newRow("early exit") << "early-exit" << false << false;
    QTest::newRow("crash during a read") << "crash-on-read" << false << false;
    QTest::newRow("hang") << "hang" << false << false;
    QTest::newRow("garbage on the channel") << "garbage" << false << false;
    QTest::newRow("reader program missing") << "good" << true << false;
}

void tst_ReaderFaults::faults()
{
    QFETCH(QString, mode);
    QFETCH(bool, missing);
    QFETCH(bool, findsFlights);
    qputenv("QUARN_FAKE_READER", mode.toLatin1());
    qputenv("QUARN_FAKE_READER_DELAY_MS", QByteArray::number(kReaderTimeoutMs * 3 / 2));
    QTemporaryDir marks;
    qputenv("QUARN_FAKE_READER_MARK", marks.filePath("started").toLocal8Bit());
    const QString program = missing ? QStringLiteral("/nonexistent/quarn-reader") : QStringLiteral(QUARN_FAKE_READER);
    auto browser = std::make_unique<ReaderProcessBrowser>(program, kReaderTimeoutMs, kStartTimeoutMs);
    {
        // The timers are driven by hand; at this scale they never fire by themselves.
        WindowOnDoubles w(*browser, 1000.0);
        w.fillLists();
        w.edit("txtFromCity")->setText(QStringLiteral("北京"));
        w.edit("txtToCity")->setText(QStringLiteral("上海"));
        w.click("cmdMonitor");
        if (missing)
            QTRY_COMPARE(browser->readerPid(), 0); // it never starts
        else
            QVERIFY(browser->readerPid() > 0);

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
        const qint64 firstReader = browser->readerPid();
        w.finalReadTick();
        QTRY_VERIFY_WITH_TIMEOUT(w.timer("Timer1")->isActive(), 5 * kStartTimeoutMs);
        QCOMPARE(browser->readerPid(), 0);
        QCOMPARE(w.label("lblQueryStatus")->text(),
                 findsFlights ? QStringLiteral("已读到航班") : QStringLiteral("网页读取程序无法运行"));

        // The next load starts a new reader.
        for (int minute = 0; minute < 5; ++minute)
            w.minuteTick();
        QCOMPARE(w.timer("Timer2")->isActive(), true);
        if (!missing)
            QVERIFY(browser->readerPid() > 0 && browser->readerPid() != firstReader);

        // A reader that keeps failing is told on the desktop at the third
        // query that ends so; a working one is never told.
        for (int query = 2; query <= 3; ++query) {
            w.finalReadTick();
            QTRY_VERIFY_WITH_TIMEOUT(!w.timer("Timer2")->isActive(), 5 * kStartTimeoutMs);
            for (int minute = 0; minute < 5 && query < 3; ++minute)
                w.minuteTick();
        }
        QCOMPARE(w.notifier.sent.size(), findsFlights ? 0 : 1);
        if (!findsFlights)
            QVERIFY(w.notifier.sent.first().contains(QStringLiteral("网页读取程序无法运行")));

        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(!DialogShown());
        w.click("cmdStop");
    }
    // Stopped or not, no reader outlives its browser.
    browser.reset();
    QTRY_COMPARE_WITH_TIMEOUT(Descendants().size(), 0, 5 * kReaderTimeoutMs);
}

// The page reader of a query in flight ends with the main window, while the
// browser lives on as it does where the help window keeps the program running.
void tst_ReaderFaults::closingTheWindowEndsTheReader()
{
    qputenv("QUARN_FAKE_READER", "good");
    ReaderProcessBrowser browser(QStringLiteral(QUARN_FAKE_READER), kReaderTimeoutMs, kReaderTimeoutMs);
    WindowOnDoubles w(browser, 1000.0);
    w.fillLists();
    w.edit("txtFromCity")->setText(QStringLiteral("北京"));
    w.edit("txtToCity")->setText(QStringLiteral("上海"));
    w.click("cmdMonitor");
    QVERIFY(browser.readerPid() > 0);
    QVERIFY(!Descendants().isEmpty());

    w->close();
    QCOMPARE(browser.readerPid(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Descendants().size(), 0, 5 * kReaderTimeoutMs);
}

QTEST_MAIN(tst_ReaderFaults)
#include "tst_reader_faults.moc"
