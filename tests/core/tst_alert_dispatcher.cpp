// Handing alerts to the channels: which alerts go out at all (flights read,
// the minimum drop from the last alert of the same route and date that
// reached a channel), every set-up channel once, one channel never holding
// another back, and the retries after a failure until the failure is told,
// none after a refusal for good.

#include "core/alert_dispatcher.h"

#include <QSignalSpy>
#include <QtTest>
#include <deque>

using namespace quarn;

namespace {

// Fixes now() at one moment, so the time carried by sendEnded can be compared exactly with
// clock.now().
class PinnedClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 12), QTime(9, 5)); }
};

// Answers each try with the next of its scripted problems ("" succeeds, a
// leading "!" marks a refusal for good); with none left it never answers, as
// a server that hangs.
class ScriptedChannel : public AlertChannel {
public:
    // The answers are copied into a deque and popped from the front, one per try. configured false
    // makes isConfigured false and missingText non-empty.
    ScriptedChannel(QString name, QStringList answers, bool configured = true)
        : name_(std::move(name)), answers_(answers.cbegin(), answers.cend()), configured_(configured)
    {
    }
    QString name() const override { return name_; }
    QString key() const override { return name_; }
    void configure(const AlertSettings &) override {}
    bool isConfigured() const override { return configured_; }
    QString missingText() const override { return configured_ ? QString() : QStringLiteral("没有设置"); }
    // Records the price before anything else, so sent.size() counts every try, including retries
    // and a try that hangs.
    void send(const RemoteAlert &alert, std::function<void(SendResult)> done) override
    {
        sent << alert.price;
        if (answers_.empty()) {
            // The callback is kept but never called, so no result ever arrives; a test checks that
            // it was kept.
            hanging = std::move(done);
            return;
        }
        QString answer = answers_.front();
        answers_.pop_front();
        // The '!' is stripped so the problem passed on is the message itself, with permanent
        // carried beside it in SendResult.
        const bool permanent = answer.startsWith(QLatin1Char('!'));
        if (permanent)
            answer.remove(0, 1);
        // Answers come later, as a network's do.
        QTimer::singleShot(0, this, [done, answer, permanent] { done({answer, permanent}); });
    }

    // Prices handed to this channel, in the order of the calls.
    QList<qint32> sent;
    std::function<void(SendResult)> hanging;

private:
    QString name_;
    std::deque<QString> answers_;
    bool configured_;
};

// Every alert departs from 北京. Arrival and date vary, so tests can tell routes and dates apart for
// the minimum drop.
RemoteAlert AlertAt(qint32 price, const QString &to = QStringLiteral("上海"),
                    const QString &date = QStringLiteral("2026-12-20"))
{
    RemoteAlert alert;
    alert.route = {QStringLiteral("北京"), to, date};
    alert.price = price;
    alert.alertText = QStringLiteral("当前价格是新的历史最低价格，请关注！");
    return alert;
}

} // namespace

class tst_AlertDispatcher : public QObject {
    Q_OBJECT

private slots:
    void worthSending_data();
    void worthSending();
    void onlyReadsThatFoundFlightsSend_data();
    void onlyReadsThatFoundFlightsSend();
    void retriesThenTells_data();
    void retriesThenTells();
    void aHangingChannelHoldsNoOtherBack();
    void minimumDropBetweenAlerts_data();
    void minimumDropBetweenAlerts();
};

// An empty lastSent means no alert for that route and date has reached a channel yet, so any price
// goes. With a minimum of 0 every alert goes, even a rise from 500 to 520. Otherwise the drop,
// lastSent − price, must reach the minimum: 500 to 450 at 50 goes, while 500 to 451 at 50 and 500
// to 500 at 1 do not.
void tst_AlertDispatcher::worthSending_data()
{
    QTest::addColumn<std::optional<qint32>>("lastSent");
    QTest::addColumn<qint32>("price");
    QTest::addColumn<qint32>("minimumDrop");
    QTest::addColumn<bool>("worth");
    QTest::newRow("first alert, any minimum") << std::optional<qint32>() << 900 << 100 << true;
    QTest::newRow("no minimum: every alert") << std::optional<qint32>(500) << 499 << 0 << true;
    QTest::newRow("no minimum: even a higher price") << std::optional<qint32>(500) << 520 << 0 << true;
    QTest::newRow("drop below the minimum") << std::optional<qint32>(500) << 451 << 50 << false;
    QTest::newRow("drop of exactly the minimum") << std::optional<qint32>(500) << 450 << 50 << true;
    QTest::newRow("the same price again") << std::optional<qint32>(500) << 500 << 1 << false;
}

void tst_AlertDispatcher::worthSending()
{
    QFETCH(std::optional<qint32>, lastSent);
    QFETCH(qint32, price);
    QFETCH(qint32, minimumDrop);
    QFETCH(bool, worth);
    QCOMPARE(WorthSending(lastSent, price, minimumDrop), worth);
}

// Only FlightsRead leads to a send. For every other outcome dispatch returns false and no channel
// is tried.
void tst_AlertDispatcher::onlyReadsThatFoundFlightsSend_data()
{
    QTest::addColumn<QueryOutcome>("outcome");
    QTest::addColumn<bool>("sent");
    QTest::newRow("flights read") << QueryOutcome::FlightsRead << true;
    QTest::newRow("no flights") << QueryOutcome::NoFlights << false;
    QTest::newRow("verification") << QueryOutcome::Verification << false;
    QTest::newRow("not loaded") << QueryOutcome::NotLoaded << false;
    QTest::newRow("no reader") << QueryOutcome::NoReader << false;
}

void tst_AlertDispatcher::onlyReadsThatFoundFlightsSend()
{
    QFETCH(QueryOutcome, outcome);
    QFETCH(bool, sent);
    PinnedClock clock;
    AlertDispatcher dispatcher(clock, {});
    // Three channels, the third not set up, each answering its one try with success.
    ScriptedChannel ntfy("ntfy", {""}), webhook("Webhook", {""}), mail("邮件", {""}, false);
    for (AlertChannel *c : {static_cast<AlertChannel *>(&ntfy), static_cast<AlertChannel *>(&webhook),
                            static_cast<AlertChannel *>(&mail)})
        dispatcher.addChannel(c);
    QSignalSpy ended(&dispatcher, &AlertDispatcher::sendEnded);

    // The return value is read before any answer arrives, since the scripted answers come only
    // through the event loop.
    QCOMPARE(dispatcher.dispatch(AlertAt(450), outcome), sent);

    const QList<qint32> once = sent ? QList<qint32>{450} : QList<qint32>{};
    QCOMPARE(ntfy.sent, once);
    QCOMPARE(webhook.sent, once);
    QCOMPARE(mail.sent, QList<qint32>{}); // not set up: never sent to
    // QTRY_COMPARE spins the event loop so the timer-delivered answers land. One sendEnded per
    // set-up channel gives 2 when the alert was sent.
    QTRY_COMPARE(ended.size(), sent ? 2 : 0);
    for (const QList<QVariant> &e : std::as_const(ended))
        QCOMPARE(e.at(2).toString(), QString());
}

// Each row scripts the channel's answers; retries is the number of willRetry signals, and told is
// the problem in the single sendEnded. With three retry delays, three failures use up every retry
// and the fourth answer is the one told. A '!' answer ends the tries at once, even with a success
// still queued.
void tst_AlertDispatcher::retriesThenTells_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("told");
    const QString refused = QStringLiteral("服务器拒绝连接");
    QTest::newRow("first try") << QStringList{""} << 0 << "";
    QTest::newRow("third try") << QStringList{refused, refused, ""} << 2 << "";
    QTest::newRow("every try fails: the last failure is told")
        << QStringList{refused, refused, refused, QStringLiteral("服务器出错（HTTP 500）")} << 3
        << QStringLiteral("服务器出错（HTTP 500）");
    const QString unknownRecipient = QStringLiteral("邮件服务器拒绝了收件人 me@example.net：550 5.1.1 User unknown");
    QTest::newRow("a refusal for good is told at once")
        << QStringList{"!" + unknownRecipient, ""} << 0 << unknownRecipient;
    QTest::newRow("a refusal for good after a failure for now")
        << QStringList{refused, "!" + unknownRecipient, ""} << 1 << unknownRecipient;
}

void tst_AlertDispatcher::retriesThenTells()
{
    QFETCH(QStringList, answers);
    QFETCH(int, retries);
    QFETCH(QString, told);
    PinnedClock clock;
    // The length of the list sets how many retries may follow the first try: three here, as the
    // row where every try fails shows.
    AlertDispatcher dispatcher(clock, {1, 2, 4});
    ScriptedChannel ntfy("ntfy", answers);
    dispatcher.addChannel(&ntfy);
    QSignalSpy ended(&dispatcher, &AlertDispatcher::sendEnded);
    QSignalSpy retried(&dispatcher, &AlertDispatcher::willRetry);

    dispatcher.dispatch(AlertAt(450), QueryOutcome::FlightsRead);

    // However many tries there are, each dispatch ends in one sendEnded for the channel, stamped
    // with the pinned time.
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(2).value<Outcome>().problem, told);
    QCOMPARE(ended.first().at(1).toDateTime(), clock.now());
    QCOMPARE(retried.size(), retries);
    // Every retry is another try, so the channel sees one more send than there were retries.
    QCOMPARE(ntfy.sent.size(), retries + 1);
}

// The hanging channel never answers, yet the others still end. working ends first; failing ends
// after its single retry, with its last problem, "y". No sendEnded ever comes for the hanging
// channel.
void tst_AlertDispatcher::aHangingChannelHoldsNoOtherBack()
{
    PinnedClock clock;
    AlertDispatcher dispatcher(clock, {1});
    ScriptedChannel hanging("ntfy", {}), failing("Webhook", {"x", "y"}), working("邮件", {""});
    for (AlertChannel *c : {static_cast<AlertChannel *>(&hanging), static_cast<AlertChannel *>(&failing),
                            static_cast<AlertChannel *>(&working)})
        dispatcher.addChannel(c);
    QSignalSpy ended(&dispatcher, &AlertDispatcher::sendEnded);

    dispatcher.dispatch(AlertAt(450), QueryOutcome::FlightsRead);

    QTRY_COMPARE(ended.size(), 2);
    QCOMPARE(ended.at(0).at(0).value<AlertChannel *>(), &working);
    QCOMPARE(ended.at(1).at(0).value<AlertChannel *>(), &failing);
    QCOMPARE(ended.at(1).at(2).value<Outcome>().problem, QStringLiteral("y"));
    QVERIFY(hanging.hanging);
}

// Traced for the first row: 900 goes; 870 is only 30 below 900 and is held; 850 is 50 below 900
// and goes. In the last row the failed 900 leaves no last price sent, so 880 goes as a first
// alert, and 870, only 10 below it, is held.
void tst_AlertDispatcher::minimumDropBetweenAlerts_data()
{
    // Each alert "<arrival> <date> <price>", to one channel that answers
    // each send with the next answer ("" sent, anything else a failure);
    // sent: the prices the channel was handed, a test send at 849 last.
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<qint32>>("sent");
    QTest::newRow("the drop counts from the last price sent, not from the last alert")
        << QStringList{"上海 2026-12-20 900", "上海 2026-12-20 870", "上海 2026-12-20 850"} << QStringList{"", ""}
        << QList<qint32>{900, 850, 849};
    QTest::newRow("another route: its first alert goes")
        << QStringList{"上海 2026-12-20 900", "广州 2026-12-20 880", "广州 2026-12-20 870"} << QStringList{"", ""}
        << QList<qint32>{900, 880, 849};
    QTest::newRow("another date: its first alert goes")
        << QStringList{"上海 2026-12-20 900", "上海 2026-12-21 880", "上海 2026-12-20 860"} << QStringList{"", ""}
        << QList<qint32>{900, 880, 849};
    QTest::newRow("an alert that reached nobody holds none back")
        << QStringList{"上海 2026-12-20 900", "上海 2026-12-20 880", "上海 2026-12-20 870"}
        << QStringList{QStringLiteral("服务器拒绝连接"), ""} << QList<qint32>{900, 880, 849};
}

void tst_AlertDispatcher::minimumDropBetweenAlerts()
{
    QFETCH(QStringList, alerts);
    QFETCH(QStringList, answers);
    QFETCH(QList<qint32>, sent);
    PinnedClock clock;
    // With no retry delays, a failed send is not tried again; it ends at once, having reached no
    // one.
    AlertDispatcher dispatcher(clock, {});
    dispatcher.setMinimumDrop(50);
    // One more success is appended for the test send at the end.
    ScriptedChannel ntfy("ntfy", answers + QStringList{""});
    dispatcher.addChannel(&ntfy);
    QSignalSpy ended(&dispatcher, &AlertDispatcher::sendEnded);

    for (const QString &alert : std::as_const(alerts)) {
        const QStringList parts = alert.split(' ');
        // Only a dispatch that sends is waited on, until sendEnded catches up with the tries, so
        // each next alert sees the outcome of the one before. A held alert returns false and is
        // not waited on.
        if (dispatcher.dispatch(AlertAt(parts[2].toInt(), parts[0], parts[1]), QueryOutcome::FlightsRead))
            QTRY_COMPARE(ended.size(), ntfy.sent.size()); // the next read comes minutes later
    }
    // A test send is the user's own and passes the minimum.
    dispatcher.sendTest(&ntfy, AlertAt(849));
    QCOMPARE(ntfy.sent, sent);
}

QTEST_GUILESS_MAIN(tst_AlertDispatcher)
#include "tst_alert_dispatcher.moc"
