// How the watches share a site: loads of one host a gap and a jitter apart,
// a wait the site names (Retry-After, in seconds or as a date) kept by every
// watch, a refusal without one backing off 2, 4, 8 … minutes up to an hour,
// an ordinary answer ending the row, and the chosen date before any extra
// page. The time is handed in and the jitter drawn from a list, so every
// case is a row of numbers.

#include "core/page_service_protocol.h"
#include "core/site_pacing.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

using namespace quarn;

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
// 2026-12-12 09:05:00 UTC.
constexpr qint64 kStart = 1797066300000;

const QString kHost = QStringLiteral("sjipiao.alitrip.com");
const QString kOtherHost = QStringLiteral("flight.alitrip.com");

// Jitters drawn in turn from a list; what each draw asked for is kept.
struct Draws {
    QList<qint64> values;
    QList<qint64> bounds;
    SitePacing::Random source()
    {
        return [this](qint64 bound) {
            bounds << bound;
            return values.isEmpty() ? 0 : values.takeFirst();
        };
    }
};

// One answer of the site, `atMs` after the start.
struct Answer {
    Answer() = default;
    Answer(qint64 atMs, int status, bool verification = false, QByteArray retryAfter = {})
        : atMs(atMs), status(status), verification(verification), retryAfter(std::move(retryAfter))
    {
    }
    qint64 atMs = 0;
    int status = 0;
    bool verification = false;
    QByteArray retryAfter; // the header as the site sent it; empty: none
};

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(quarn::QueuedLoad)
Q_DECLARE_METATYPE(quarn::SiteWaitReason)

class tst_SitePacing : public QObject {
    Q_OBJECT

private slots:
    void gapsBetweenLoads_data();
    void gapsBetweenLoads();
    void jitterIsDrawnWithinItsBound();
    void siteWaits_data();
    void siteWaits();
    void passedByHand();
    void retryAfter_data();
    void retryAfter();
    void queueOrder_data();
    void queueOrder();
    void waitsOutliveTheProcess();
    void serviceMessages();
};

void tst_SitePacing::gapsBetweenLoads_data()
{
    QTest::addColumn<QList<qint64>>("loadsAtMs"); // loads of kHost, after the start
    QTest::addColumn<QList<qint64>>("jitters");
    QTest::addColumn<qint64>("documentAtMs"); // the latest load's page came; -1: not yet
    QTest::addColumn<qint64>("nextAtMs");     // earliest next load of kHost
    QTest::newRow("never loaded: at once") << QList<qint64>{} << QList<qint64>{} << qint64(-1) << qint64(0);
    QTest::newRow("the gap, with no jitter") << QList<qint64>{0} << QList<qint64>{0} << qint64(-1) << 10 * kSecond;
    QTest::newRow("the gap and the most jitter")
        << QList<qint64>{0} << QList<qint64>{5000} << qint64(-1) << 15 * kSecond;
    QTest::newRow("a jitter in between") << QList<qint64>{0} << QList<qint64>{2345} << qint64(-1) << qint64(12345);
    QTest::newRow("each load draws anew")
        << QList<qint64>{0, 12 * kSecond} << QList<qint64>{2000, 500} << qint64(-1) << 22 * kSecond + 500;
    QTest::newRow("a jitter beyond its bound counts as the bound")
        << QList<qint64>{0} << QList<qint64>{99999} << qint64(-1) << 15 * kSecond;
    // A reader that was still starting sent the request late: the site sees
    // the gap from the page's coming, not from the load's hand-over.
    QTest::newRow("a page that came late moves the next load")
        << QList<qint64>{0} << QList<qint64>{1000} << qint64(3000) << 13 * kSecond;
    QTest::newRow("a page that came in time leaves the jitter")
        << QList<qint64>{0} << QList<qint64>{4000} << qint64(800) << 14 * kSecond;
}

void tst_SitePacing::gapsBetweenLoads()
{
    QFETCH(QList<qint64>, loadsAtMs);
    QFETCH(QList<qint64>, jitters);
    QFETCH(qint64, documentAtMs);
    QFETCH(qint64, nextAtMs);
    Draws draws{jitters, {}};
    SitePacing pacing(PacingRules(), draws.source());
    for (qint64 at : loadsAtMs)
        pacing.loadStarted(kHost, kStart + at);
    if (documentAtMs >= 0)
        pacing.documentCame(kHost, kStart + documentAtMs);
    QCOMPARE(pacing.earliestLoad(kHost), nextAtMs == 0 ? 0 : kStart + nextAtMs);
    // No other host waits for this one, and none waits for the site's word.
    QCOMPARE(pacing.earliestLoad(kOtherHost), 0);
    QCOMPARE(pacing.siteWait(kHost, kStart).reason, SiteWaitReason::None);
}

// The service draws with QRandomGenerator over the bound it is given: from 0
// to 5 s, both included, for every load.
void tst_SitePacing::jitterIsDrawnWithinItsBound()
{
    Draws draws;
    SitePacing pacing(PacingRules(), draws.source());
    for (int load = 0; load < 3; ++load)
        pacing.loadStarted(kHost, kStart + load * 20 * kSecond);
    QCOMPARE(draws.bounds, (QList<qint64>{5000, 5000, 5000}));

    PacingRules still;
    still.jitterMs = 0;
    Draws none;
    SitePacing steady(still, none.source());
    steady.loadStarted(kHost, kStart);
    QVERIFY(none.bounds.isEmpty());
    QCOMPARE(steady.earliestLoad(kHost), kStart + 10 * kSecond);
}

void tst_SitePacing::siteWaits_data()
{
    QTest::addColumn<QList<Answer>>("answers");
    // After the last answer: the wait that holds (ms after the start; 0 for
    // none) and why.
    QTest::addColumn<qint64>("untilMs");
    QTest::addColumn<SiteWaitReason>("reason");
    const auto back = SiteWaitReason::Backoff;
    const auto named = SiteWaitReason::RetryAfter;
    const auto none = SiteWaitReason::None;
    const QByteArray inFiveMinutes = QLocale::c()
                                         .toString(QDateTime::fromMSecsSinceEpoch(kStart + 5 * kMinute, Qt::UTC),
                                                   QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                         .toLatin1();
    QTest::newRow("429 with Retry-After in seconds") << QList<Answer>{{0, 429, false, "120"}} << 120 * kSecond << named;
    QTest::newRow("429 with Retry-After as a date")
        << QList<Answer>{{0, 429, false, inFiveMinutes}} << 5 * kMinute << named;
    QTest::newRow("503 with Retry-After") << QList<Answer>{{0, 503, false, "90"}} << 90 * kSecond << named;
    QTest::newRow("503 without: an outage, no wait") << QList<Answer>{{0, 503}} << qint64(0) << none;
    QTest::newRow("429 without: two minutes") << QList<Answer>{{0, 429}} << 2 * kMinute << back;
    QTest::newRow("403: two minutes") << QList<Answer>{{0, 403}} << 2 * kMinute << back;
    QTest::newRow("a verification page: two minutes") << QList<Answer>{{0, 0, true}} << 2 * kMinute << back;
    QTest::newRow("a verification page with 403 is one refusal")
        << QList<Answer>{{0, 403, true}} << 2 * kMinute << back;
    QTest::newRow("refusals in a row: 2, 4, 8 minutes")
        << QList<Answer>{{0, 429}, {2 * kMinute, 403}, {6 * kMinute, 0, true}} << 14 * kMinute << back;
    QTest::newRow("at most an hour") << QList<Answer>{{0, 429},
                                                      {2 * kMinute, 429},
                                                      {6 * kMinute, 429},
                                                      {14 * kMinute, 429},
                                                      {30 * kMinute, 429},
                                                      {62 * kMinute, 429},
                                                      {122 * kMinute, 429}}
                                     << 182 * kMinute << back;
    QTest::newRow("an ordinary answer ends the row")
        << QList<Answer>{{0, 429}, {2 * kMinute, 429}, {6 * kMinute, 0}, {7 * kMinute, 429}} << 9 * kMinute << back;
    QTest::newRow("a server error leaves the row as it is")
        << QList<Answer>{{0, 429}, {2 * kMinute, 500}, {3 * kMinute, 429}} << 7 * kMinute << back;
    QTest::newRow("a named time adds no back-off of its own")
        << QList<Answer>{{0, 429, false, "60"}, {kMinute, 429}} << 3 * kMinute << back;
    QTest::newRow("a named time in the past: no wait") << QList<Answer>{{0, 429, false, "0"}} << qint64(0) << none;
    QTest::newRow("a named time beyond a day is a day")
        << QList<Answer>{{0, 503, false, "31536000"}} << 24 * 60 * kMinute << named;
    QTest::newRow("a wait that has passed holds no more")
        << QList<Answer>{{0, 429, false, "30"}, {kMinute, 0}} << qint64(0) << none;
}

void tst_SitePacing::siteWaits()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(qint64, untilMs);
    QFETCH(SiteWaitReason, reason);
    SitePacing pacing(PacingRules(), [](qint64) { return 0; });
    for (const Answer &answer : answers) {
        const qint64 at = kStart + answer.atMs;
        pacing.loadStarted(kHost, at);
        SiteAnswer site;
        site.httpStatus = answer.status;
        site.verificationPage = answer.verification;
        if (!answer.retryAfter.isEmpty())
            site.retryAfterMs = ParseRetryAfter(answer.retryAfter, at);
        pacing.answered(kHost, at, site);
    }
    const qint64 lastAt = kStart + answers.last().atMs;
    const SiteWait wait = pacing.siteWait(kHost, lastAt);
    QCOMPARE(wait.reason, reason);
    QCOMPARE(wait.untilMs, untilMs == 0 ? 0 : kStart + untilMs);
    // The next load comes after the wait, and never before the gap.
    QCOMPARE(pacing.earliestLoad(kHost), std::max(lastAt + 10 * kSecond, wait.untilMs));
    // Every watch keeps it: the wait is the host's, and no other host's.
    QCOMPARE(pacing.siteWait(kOtherHost, lastAt).reason, SiteWaitReason::None);
}

// Passing the check by hand ends a back-off; a time the site named stays.
void tst_SitePacing::passedByHand()
{
    SitePacing pacing(PacingRules(), [](qint64) { return 0; });
    pacing.answered(kHost, kStart, {0, true, std::nullopt});
    pacing.answered(kOtherHost, kStart, {429, false, kStart + 10 * kMinute});
    pacing.passedByHand(kHost, kStart + kMinute);
    pacing.passedByHand(kOtherHost, kStart + kMinute);
    QCOMPARE(pacing.siteWait(kHost, kStart + kMinute).reason, SiteWaitReason::None);
    QCOMPARE(pacing.siteWait(kOtherHost, kStart + kMinute).untilMs, kStart + 10 * kMinute);
    // The row of refusals stays until the site answers as usual.
    pacing.answered(kHost, kStart + 2 * kMinute, {403, false, std::nullopt});
    QCOMPARE(pacing.siteWait(kHost, kStart + 2 * kMinute).untilMs, kStart + 6 * kMinute);
}

void tst_SitePacing::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("afterMs"); // -1: no time
    QTest::newRow("seconds") << QByteArray("120") << 120 * kSecond;
    QTest::newRow("seconds with spaces around") << QByteArray(" 30 ") << 30 * kSecond;
    QTest::newRow("no seconds") << QByteArray("0") << qint64(0);
    QTest::newRow("IMF fixdate") << QByteArray("Sat, 12 Dec 2026 09:10:30 GMT") << 5 * kMinute + 30 * kSecond;
    QTest::newRow("RFC 850 date") << QByteArray("Saturday, 12-Dec-26 09:15:00 GMT") << 10 * kMinute;
    QTest::newRow("asctime date") << QByteArray("Sat Dec 12 09:07:00 2026") << 2 * kMinute;
    QTest::newRow("asctime, a day of one digit") << QByteArray("Wed Dec  2 09:05:00 2026") << -10 * 24 * 60 * kMinute;
    QTest::newRow("a date in the past") << QByteArray("Fri, 11 Dec 2026 09:05:00 GMT") << -24 * 60 * kMinute;
    QTest::newRow("negative seconds") << QByteArray("-5") << qint64(-1);
    QTest::newRow("a fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("words") << QByteArray("later, please") << qint64(-1);
    QTest::newRow("empty") << QByteArray("") << qint64(-1);
    QTest::newRow("a date without its zone") << QByteArray("Sat, 12 Dec 2026 09:10:30") << qint64(-1);
}

void tst_SitePacing::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, afterMs);
    const std::optional<qint64> at = ParseRetryAfter(value, kStart);
    if (afterMs == -1) {
        QVERIFY(!at);
        return;
    }
    QVERIFY(at);
    QCOMPARE(*at - kStart, afterMs);
}

void tst_SitePacing::queueOrder_data()
{
    QTest::addColumn<QList<QueuedLoad>>("queue");
    QTest::addColumn<QStringList>("loadedHosts"); // loaded just now, in this order
    QTest::addColumn<qint64>("chosen");           // id of the load to begin; 0: none
    QTest::addColumn<qint64>("wakeAfterMs");      // when none: when to look again; -1: never
    const QString a = kHost, b = kOtherHost;
    QTest::newRow("nothing queued") << QList<QueuedLoad>{} << QStringList{} << qint64(0) << qint64(-1);
    QTest::newRow("first asked, first loaded")
        << QList<QueuedLoad>{{2, a, 0, 20}, {1, a, 0, 10}, {3, a, 0, 30}} << QStringList{} << qint64(1) << qint64(0);
    QTest::newRow("the chosen date before an extra page asked earlier")
        << QList<QueuedLoad>{{1, a, 1, 10}, {2, a, 0, 20}} << QStringList{} << qint64(2) << qint64(0);
    QTest::newRow("a host in its gap holds its own loads")
        << QList<QueuedLoad>{{1, a, 0, 10}, {2, a, 0, 20}} << QStringList{a} << qint64(0) << 10 * kSecond;
    QTest::newRow("and no other host's") << QList<QueuedLoad>{{1, a, 0, 10}, {2, b, 0, 20}} << QStringList{a}
                                         << qint64(2) << qint64(0);
    QTest::newRow("an extra page of another host goes while the chosen date waits")
        << QList<QueuedLoad>{{1, a, 0, 10}, {2, b, 1, 20}} << QStringList{a} << qint64(2) << qint64(0);
    QTest::newRow("both hosts in their gaps: the sooner one")
        << QList<QueuedLoad>{{1, a, 0, 10}, {2, b, 0, 20}} << QStringList{a, b} << qint64(0) << 10 * kSecond;
}

void tst_SitePacing::queueOrder()
{
    QFETCH(QList<QueuedLoad>, queue);
    QFETCH(QStringList, loadedHosts);
    QFETCH(qint64, chosen);
    QFETCH(qint64, wakeAfterMs);
    SitePacing pacing(PacingRules(), [](qint64) { return 0; });
    for (const QString &host : loadedHosts)
        pacing.loadStarted(host, kStart);
    const std::vector<QueuedLoad> loads(queue.cbegin(), queue.cend());
    const NextLoad next = ChooseNextLoad(loads, pacing, kStart);
    if (chosen == 0) {
        QVERIFY(!next.index);
    } else {
        QVERIFY(next.index);
        QCOMPARE(qint64(loads[*next.index].id), chosen);
    }
    if (wakeAfterMs == -1 || chosen != 0)
        QVERIFY(!next.wakeMs);
    else
        QCOMPARE(*next.wakeMs - kStart, wakeAfterMs);
}

// The service ends when idle and a new one starts at the next load: the
// gaps, waits and refusals it takes over are those that still matter.
void tst_SitePacing::waitsOutliveTheProcess()
{
    SitePacing before(PacingRules(), [](qint64) { return 1000; });
    before.loadStarted(kHost, kStart);
    before.answered(kHost, kStart, {429, false, std::nullopt});
    before.answered(kHost, kStart + kSecond, {429, false, std::nullopt});
    before.loadStarted(kOtherHost, kStart - kMinute); // its gap is long over
    const QByteArray saved = before.save();

    SitePacing after(PacingRules(), [](qint64) { return 0; });
    after.restore(saved + "garbage line\n\nhost 1 2\n", kStart + 2 * kSecond);
    QCOMPARE(after.earliestLoad(kHost), before.earliestLoad(kHost));
    QCOMPARE(after.siteWait(kHost, kStart + 2 * kSecond), before.siteWait(kHost, kStart + 2 * kSecond));
    QCOMPARE(after.earliestLoad(kOtherHost), 0);
    QVERIFY(!after.save().contains(kOtherHost.toUtf8()));
    // The row of refusals goes on where it was: the third is 8 minutes.
    after.answered(kHost, kStart + 10 * kMinute, {403, false, std::nullopt});
    QCOMPARE(after.siteWait(kHost, kStart + 10 * kMinute).untilMs, kStart + 18 * kMinute);
}

// The messages of the service's channel come back as they went.
void tst_SitePacing::serviceMessages()
{
    const ServiceLoad load{1, false, QStringLiteral("http://sjipiao.alitrip.com/x?a=%B1 b")};
    const std::optional<ServiceLoad> loadBack = DecodeServiceLoad(EncodeServiceLoad(load));
    QVERIFY(loadBack);
    QCOMPARE(loadBack->priority, 1);
    QCOMPARE(loadBack->silent, false);
    QCOMPARE(loadBack->address, load.address);
    QVERIFY(!DecodeServiceLoad("x 1 http://a"));
    QVERIFY(!DecodeServiceLoad("0 2 http://a"));
    QVERIFY(!DecodeServiceLoad("0 1 "));

    for (TurnReason reason : {TurnReason::Turn, TurnReason::Site, TurnReason::Backoff, TurnReason::Verification}) {
        const std::optional<ServiceWaiting> back = DecodeServiceWaiting(EncodeServiceWaiting({kStart, reason, 7}));
        QVERIFY(back);
        QCOMPARE(back->untilMs, kStart);
        QCOMPARE(back->reason, reason);
        QCOMPARE(back->load, 7);
    }
    QVERIFY(!DecodeServiceWaiting("12 later 1"));
    QVERIFY(!DecodeServiceWaiting("-1 turn 1"));
    QVERIFY(!DecodeServiceWaiting("12 turn"));
    const std::optional<ServiceStarted> started = DecodeServiceStarted(EncodeServiceStarted({4321, 3}));
    QVERIFY(started);
    QCOMPARE(started->readerPid, 4321);
    QCOMPARE(started->load, 3);
    QVERIFY(!DecodeServiceStarted("4321"));

    const VerifyRequest request{QStringLiteral("http://a.localhost/p?q=1"),
                                {{QStringLiteral("DISPLAY"), QStringLiteral(":1")},
                                 {QStringLiteral("XAUTHORITY"), QStringLiteral("/run/user/1/a=b")}}};
    const std::optional<VerifyRequest> requestBack = DecodeVerifyRequest(EncodeVerifyRequest(request));
    QVERIFY(requestBack);
    QCOMPARE(requestBack->address, request.address);
    QCOMPARE(requestBack->environment, request.environment);
    QVERIFY(!DecodeVerifyRequest("\nDISPLAY=:1"));
    QVERIFY(!DecodeVerifyRequest("http://a\nnot a variable"));
}

QTEST_GUILESS_MAIN(tst_SitePacing)
#include "tst_site_pacing.moc"
