// What the browser throws where the event loop calls into the watch (a
// click, a timer, a read's callback) is caught there and logged with the
// step's name, and the query goes on: the watch neither dies of one failing
// call nor goes quiet without a trace.

#include "support/pages.h"
#include "support/test_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace quarn;
using namespace quarn::test;

namespace {

const QString kSearch = QStringLiteral("http://sjipiao.alitrip.localhost:8080/homeow/trip_flight_search.htm");
const QString kWatchAlert = QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)");

// A browser whose named call throws, the first time it is made.
class ThrowingBrowser : public FakeBrowser {
public:
    void navigate(const QString &address) override
    {
        failOnce("navigate");
        FakeBrowser::navigate(address);
    }
    void setSilent(bool silent) override
    {
        failOnce("setSilent");
        FakeBrowser::setSilent(silent);
    }
    void readSnapshot(std::function<void(PageSnapshot)> done) override
    {
        failOnce("readSnapshot");
        FakeBrowser::readSnapshot(std::move(done));
    }

    QString failing;

private:
    void failOnce(const char *call)
    {
        if (failing != QLatin1String(call))
            return;
        failing.clear();
        throw std::runtime_error("page reader gone");
    }
};

} // namespace

class tst_FailingSteps : public QObject {
    Q_OBJECT

private slots:
    void queryGoesOnPastAFailingCall_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("step"); // as the log names it
        QTest::newRow("the start's load") << "navigate"
                                          << "load a page in the browser";
        QTest::newRow("silencing the browser at the start") << "setSilent"
                                                            << "silence the browser";
        QTest::newRow("a poll's read, called by its timer") << "readSnapshot"
                                                            << "poll tick";
    }
    void queryGoesOnPastAFailingCall()
    {
        QFETCH(QString, call);
        QFETCH(QString, step);
        // Real timers, a thousand times faster: the event loop calls in.
        BasicTestWindow<ThrowingBrowser> w(0.001);
        w.fillLists();
        w.edit("txtFromCity")->setText(QStringLiteral("北京"));
        w.edit("txtToCity")->setText(QStringLiteral("上海"));
        w.edit("txtAlarmPrice")->setText("500");
        w.browser.page = domesticPage(kSearch, {Flight{.price = 450}});
        w.browser.page.load = LoadState::Loaded;
        w.browser.failing = call;
        // Logged once, by name; nothing else fails.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Quarn: ")));
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Quarn: " + step + " failed: page reader gone"));

        w.click("cmdMonitor");

        // A poll finds the flights and alerts; the final read ends the query,
        // blanks the page and hands over to the minute timer.
        QTRY_COMPARE(w.label("lblPrice")->text(), QStringLiteral("450"));
        QCOMPARE(w.label("lblMessage")->text(), kWatchAlert);
        QCOMPARE(w.edit("txtAlarmPrice")->text(), QStringLiteral("450"));
        QTRY_VERIFY(w.timer("Timer1")->isActive());
        QVERIFY(w.browser.failing.isEmpty());
        QVERIFY(w.browser.navigations.contains(QStringLiteral("about:blank")));
    }
};

QTEST_MAIN(tst_FailingSteps)
#include "tst_failing_steps.moc"
