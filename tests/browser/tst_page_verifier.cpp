// The verification window and its adapter. Against stand-in programs: when
// the adapter reports the window closed, and that it keeps one window open.
// Against the real quarn-verifier and the fixture site: a check passed in
// the window serves the page reader started after it, on the same profile,
// whether the site hands out a lasting or a session cookie.
//
// The test cannot press a button in another process's window; the fixture
// site's verification page presses its own button once loaded
// (FixtureSite::setChallengePressesItself), and the test closes the window
// as Quarn would at its end (SIGTERM, which closes it as if by hand).

#include "browser/page_verifier.h"
#include "core/query_outcome.h"
#include "core/result_parser.h"
#include "demo_site/fixture_site.h"
#include "support/processes.h"
#include "support/webengine_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace quarn;
using namespace quarn::test;

namespace {

constexpr int kWaitMs = 60000;

// The search address as Quarn builds it: GBK escapes and several fields,
// which must reach the window as one argument, byte for byte.
const QString kDomesticQuery =
    QStringLiteral("/homeow/trip_flight_search.htm?tripType=0&depCityName=%B1%B1%BE%A9&depCity=BJS"
                   "&depDate=2016-05-01&arrCityName=%C9%CF%BA%A3&arrCity=SHA&arrDate=");

// A stand-in for quarn-verifier: a shell script that notes its arguments
// (count, then the first) and its process id beside itself, then does what
// the test asks of it.
class StandInVerifier {
public:
    explicit StandInVerifier(const QString &behaviour)
    {
        QFile script(path());
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("#!/bin/sh\n"
                     "printf '%s\\n' \"$#\" \"$1\" >> \"$0.args\"\n"
                     "echo $$ > \"$0.pid\"\n" +
                     behaviour.toUtf8() + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path() const { return dir_.filePath(QStringLiteral("verifier")); }
    // One line per start: the argument count, then the first argument.
    QStringList arguments() const { return lines(QStringLiteral(".args")); }
    qint64 pid() const { return lines(QStringLiteral(".pid")).value(0).toLongLong(); }
    QStringList lines(const QString &suffix) const
    {
        QFile file(path() + suffix);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
};

bool Alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class tst_PageVerifier : public QObject {
    Q_OBJECT

private slots:
    void closedRunsOnceWhenTheWindowGoes_data();
    void closedRunsOnceWhenTheWindowGoes();
    void secondOpenKeepsTheFirstWindow();
    void endingQuarnClosesTheWindow_data();
    void endingQuarnClosesTheWindow();
    void passedCheckServesTheNextReader_data();
    void passedCheckServesTheNextReader();
};

void tst_PageVerifier::closedRunsOnceWhenTheWindowGoes_data()
{
    QTest::addColumn<QString>("behaviour"); // empty: no program there at all
    QTest::addColumn<QString>("problem");   // what closed is told: "" for a window the user closed
    QTest::newRow("window closed") << QStringLiteral("exit 0") << QString();
    QTest::newRow("window closed, a helper of it still there") << QStringLiteral("sleep 600 &\nexit 0") << QString();
    QTest::newRow("window failed") << QStringLiteral("exit 3")
                                   << QStringLiteral("网页验证窗口出错退出了（退出代码 3）。");
    QTest::newRow("window crashed") << QStringLiteral("kill -SEGV $$")
                                    << QStringLiteral("网页验证窗口意外关闭了（程序崩溃）。");
    QTest::newRow("program missing") << QString() << QStringLiteral("网页验证窗口无法启动：");
}

void tst_PageVerifier::closedRunsOnceWhenTheWindowGoes()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, problem);
    const StandInVerifier standIn(behaviour);
    const QString program = behaviour.isEmpty() ? standIn.path() + QStringLiteral(".missing") : standIn.path();
    if (behaviour.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("verification window .* could not be started")));

    ReaderPageVerifier verifier(program);
    const QString address = QStringLiteral("http://sjipiao.alitrip.localhost:1") + kDomesticQuery;
    int closed = 0;
    QString told;
    verifier.open(address, [&](const QString &why) {
        ++closed;
        told = why;
    });
    QCOMPARE(closed, 0); // never from inside open
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kWaitMs);
    QVERIFY(!verifier.isOpen());
    QCOMPARE(verifier.verifierPid(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(closed, 1);
    // Why the window could not help, in words; the program's own words follow.
    QVERIFY2(problem.isEmpty() ? told.isEmpty() : told.startsWith(problem), qPrintable(told));
    if (behaviour.isEmpty()) {
        QVERIFY2(told.contains(program), qPrintable(told));
        return;
    }
    QCOMPARE(standIn.arguments(), QStringList({QStringLiteral("1"), address}));
    // Nothing the window started outlives it (a killed process takes a moment to go).
    QTRY_COMPARE_WITH_TIMEOUT(GroupMembers(standIn.pid()), 0, kWaitMs);
}

// While the window is open, another open shows nothing new; both callers
// hear when it closes, and the next open shows a window again.
void tst_PageVerifier::secondOpenKeepsTheFirstWindow()
{
    const StandInVerifier standIn(QStringLiteral("exec sleep 600"));
    ReaderPageVerifier verifier(standIn.path());
    int firstClosed = 0, secondClosed = 0, thirdClosed = 0;
    verifier.open(QStringLiteral("http://first.localhost/"), [&](const QString &) { ++firstClosed; });
    QVERIFY(verifier.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(standIn.pid() > 0, kWaitMs);
    const qint64 pid = standIn.pid();
    QCOMPARE(verifier.verifierPid(), pid);

    verifier.open(QStringLiteral("http://second.localhost/"), [&](const QString &) { ++secondClosed; });
    QVERIFY(verifier.isOpen());
    QCOMPARE(verifier.verifierPid(), pid);

    verifier.close();
    QTRY_COMPARE_WITH_TIMEOUT(firstClosed, 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(secondClosed, 1, kWaitMs);
    QVERIFY(!verifier.isOpen());
    QVERIFY(!Alive(pid));
    QCOMPARE(standIn.arguments(), QStringList({QStringLiteral("1"), QStringLiteral("http://first.localhost/")}));

    verifier.open(QStringLiteral("http://third.localhost/"), [&](const QString &) { ++thirdClosed; });
    QVERIFY(verifier.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(standIn.arguments().size(), 4, kWaitMs);
    QCOMPARE(standIn.arguments().last(), QStringLiteral("http://third.localhost/"));
    verifier.close();
    QTRY_COMPARE_WITH_TIMEOUT(thirdClosed, 1, kWaitMs);
    QCOMPARE(firstClosed + secondClosed, 2);
}

void tst_PageVerifier::endingQuarnClosesTheWindow_data()
{
    // Each stand-in notes that it is ready once it has set up what it does
    // on SIGTERM and started what it starts: the test ends Quarn only then,
    // so that a slow start on a busy machine cannot cut in between.
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<bool>("closesWhenAsked");
    // A window asked to close notes it and goes, as quarn-verifier does.
    QTest::newRow("window that closes when asked")
        << QStringLiteral("trap 'echo asked > \"$0.closed\"; kill $child; exit 0' TERM\n"
                          "sleep 600 & child=$!\necho ready > \"$0.ready\"\nwait $child")
        << true;
    // As Chromium's helpers, which notice the window's end in their own time.
    QTest::newRow("window that goes when asked, its helper not")
        << QStringLiteral("trap 'echo asked > \"$0.closed\"; exit 0' TERM\n"
                          "sleep 600 &\necho ready > \"$0.ready\"\nwait")
        << true;
    QTest::newRow("window that stays") << QStringLiteral("trap '' TERM\necho ready > \"$0.ready\"\nexec sleep 600")
                                       << false;
}

// Quarn's end ends the window: asked first, so that it keeps its cookies,
// killed if it stays; what it started goes with it either way.
void tst_PageVerifier::endingQuarnClosesTheWindow()
{
    QFETCH(QString, behaviour);
    QFETCH(bool, closesWhenAsked);
    const StandInVerifier standIn(behaviour);
    auto verifier = std::make_unique<ReaderPageVerifier>(standIn.path());
    bool closed = false;
    verifier->open(QStringLiteral("http://first.localhost/"), [&](const QString &) { closed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(!standIn.lines(QStringLiteral(".ready")).isEmpty(), kWaitMs);
    const qint64 pid = standIn.pid();
    QVERIFY(Alive(pid));

    verifier.reset();
    QVERIFY(!Alive(pid));
    // What the window started goes with it (a killed process takes a moment to go).
    QTRY_COMPARE_WITH_TIMEOUT(GroupMembers(pid), 0, kWaitMs);
    QCOMPARE(standIn.lines(QStringLiteral(".closed")), closesWhenAsked ? QStringList{"asked"} : QStringList());
    QCoreApplication::processEvents();
    QVERIFY(!closed); // whoever waited for the window went first
}

void tst_PageVerifier::passedCheckServesTheNextReader_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("sessionCookie");
    QTest::newRow("check passed, cookie for a day") << true << false;
    QTest::newRow("check passed, session cookie") << true << true;
    // Without the check passed the reader meets the verification page: what
    // the rows above read comes from the window's cookie.
    QTest::newRow("check not passed") << false << false;
}

void tst_PageVerifier::passedCheckServesTheNextReader()
{
    QFETCH(bool, pressed);
    QFETCH(bool, sessionCookie);

    // A profile of this row alone, for the window and the reader alike:
    // both are started with this environment.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QVERIFY(QDir().mkpath(dir));
        qputenv(name, QFile::encodeName(dir));
    }

    FixtureSite site;
    QVERIFY(site.listen());
    site.setFlightCount(3);
    site.setFillDelayMs(200);
    site.setFirstPrice(520);
    site.setMode(FixtureSite::Mode::Verification);
    site.setChallengePressesItself(pressed);
    site.setSessionVerificationCookie(sessionCookie);
    const QString address = site.config().domesticSearchHost + kDomesticQuery;
    const QString verifyPath = QStringLiteral("/security/verify");

    ReaderPageVerifier verifier(QStringLiteral(QUARN_VERIFIER));
    int closed = 0;
    verifier.open(address, [&](const QString &) { ++closed; });
    QVERIFY(verifier.isOpen());
    const qint64 window = verifier.verifierPid();
    QVERIFY(window > 0);
    // Passed, and back on the result page: the browser holds the cookie.
    // Or, without the check passed, on the verification page.
    const auto shown = [&] {
        const QStringList requests = site.requests();
        const qsizetype passed = requests.indexOf(verifyPath);
        return pressed ? passed >= 0 && requests.indexOf(kDomesticQuery, passed) > passed
                       : requests.contains(kDomesticQuery);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shown(), qPrintable(site.requests().join(QLatin1Char(' '))), kWaitMs);
    QCOMPARE(closed, 0);
    QVERIFY(verifier.isOpen());

    verifier.close();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, kWaitMs);
    QVERIFY(!verifier.isOpen());
    // No Chromium process of the window stays behind.
    QTRY_COMPARE_WITH_TIMEOUT(GroupMembers(window), 0, kWaitMs);

    // The next query's reader, on the same profile; nobody presses the
    // button for it.
    site.setChallengePressesItself(false);
    const qsizetype requestsBefore = site.requests().size();
    RecordingServiceBrowser reader;
    reader.navigate(address);
    PageSnapshot page;
    bool flights = false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        bool answered = false;
        reader.readSnapshot([&](PageSnapshot answer) {
            page = std::move(answer);
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
        flights = ParseResultPage(page, DomesticLayout()).flightFound;
        if (flights || LooksLikeVerificationPage(page))
            break;
        QTest::qWait(100);
    }
    QCOMPARE(flights, pressed);
    QCOMPARE(JudgeRead(page, flights), pressed ? QueryOutcome::FlightsRead : QueryOutcome::Verification);
    QCOMPARE(page.url, address);
    // The reader asked for the result page and was not sent through the check.
    QVERIFY(site.requests().mid(requestsBefore).contains(kDomesticQuery));
    QVERIFY(!site.requests().mid(requestsBefore).contains(verifyPath));
}

QUARN_WEBENGINE_TEST_MAIN(tst_PageVerifier)
#include "tst_page_verifier.moc"
