// ntfy and the webhook against an HTTP stand-in on loopback: what each posts,
// and how a try ends when the server answers, refuses, hangs or fails.

#include "alerts/http_channels.h"
#include "support/http_stand_in.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace quarn;
using namespace quarn::test;

namespace {

RemoteAlert NewLowAlert()
{
    RemoteAlert alert;
    alert.time = QDateTime(QDate(2026, 12, 12), QTime(9, 5), QTimeZone(8 * 3600));
    alert.route = {QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};
    alert.price = 450;
    alert.watchPrice = 500;
    alert.historicalLow = 480;
    alert.alertText = QStringLiteral("当前价格是新的历史最低价格，请关注！");
    alert.verdict = {PriceBand::Low, QStringLiteral("近60天最低"), 12};
    alert.bookingAddress = QStringLiteral("http://sjipiao.alitrip.localhost:8080/booking?dep=PEK&arr=SHA");
    return alert;
}

// Any kind other than "ntfy" gives a webhook channel, so a misspelt kind in the data rows quietly
// tests the webhook instead.
std::unique_ptr<HttpAlertChannel> MakeChannel(const QString &kind, int timeoutMs)
{
    if (kind == "ntfy")
        return std::make_unique<NtfyChannel>(timeoutMs);
    return std::make_unique<WebhookChannel>(timeoutMs);
}

// "=?UTF-8?B?…?=" back to its text.
QString DecodedWord(const QByteArray &word)
{
    if (!word.startsWith("=?UTF-8?B?") || !word.endsWith("?="))
        return QString::fromLatin1(word);
    // Drops the 10-byte prefix and the 2-byte suffix: a 30-byte word gives mid(10, 18), the 18
    // Base64 bytes between them. Input not in that form comes back unchanged as Latin-1 text.
    return QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12)));
}

} // namespace

class tst_HttpChannels : public QObject {
    Q_OBJECT

private slots:
    void tryEnds_data();
    void tryEnds();
    void ntfyPostsTitleMessageAndClick();
    void webhookPostsTheDocumentedFields();
    void onlyWebAddressesAreSetUp_data();
    void onlyWebAddressesAreSetUp();
};

void tst_HttpChannels::tryEnds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("server");  // ok, refused, slow, error
    QTest::addColumn<QString>("problem"); // %1: the server's port
    const QString refused = QStringLiteral("服务器 127.0.0.1:%1 拒绝连接");
    const QString slow = QStringLiteral("服务器 127.0.0.1:%1 在 1 秒内没有回应");
    const QString failed = QStringLiteral("服务器出错（HTTP 500）");
    for (const QString &kind : {QStringLiteral("ntfy"), QStringLiteral("webhook")}) {
        const QByteArray row = kind.toLatin1();
        // An empty problem means success, which is what the callback's problem holds when the
        // server answers Ok.
        QTest::newRow(row + ": success") << kind << QStringLiteral("ok") << QString();
        QTest::newRow(row + ": refused connection") << kind << QStringLiteral("refused") << refused;
        QTest::newRow(row + ": slow server") << kind << QStringLiteral("slow") << slow;
        QTest::newRow(row + ": server error") << kind << QStringLiteral("error") << failed;
    }
}

// Every try returns at once and ends later on the event loop, which keeps
// running meanwhile: a server that hangs never stalls the window.
void tst_HttpChannels::tryEnds()
{
    QFETCH(QString, kind);
    QFETCH(QString, server);
    QFETCH(QString, problem);

    HttpStandIn standIn(server == "error"  ? HttpStandIn::Answer::ServerError
                        : server == "slow" ? HttpStandIn::Answer::Hang
                                           : HttpStandIn::Answer::Ok);
    // Not const because RefusingAddress writes the refusing port through this pointer, and that
    // port is what fills %1 in the expected text.
    quint16 port = standIn.port();
    const QString address = server == "refused" ? HttpStandIn::RefusingAddress(&port) : standIn.address();
    // The 400 ms time-out keeps the slow row short, and the 15 s wait below leaves a wide margin
    // for it to end.
    auto channel = MakeChannel(kind, 400);
    channel->setAddress(address);
    QVERIFY(channel->isConfigured());

    // The probe's 1 ms timer only ticks while the event loop runs, so more ticks after send than
    // at send show the loop kept going.
    int ticks = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&ticks] { ++ticks; });
    probe.start(1);
    std::optional<QString> ended;
    channel->send(NewLowAlert(), [&ended](SendResult r) { ended = r.problem; });
    // Nothing has ended right after send, even for a refused connection, so the callback is never
    // run from inside send itself.
    QVERIFY(!ended);
    const int ticksAtSend = ticks;

    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 15000);
    QCOMPARE(*ended, problem.contains("%1") ? problem.arg(port) : problem);
    QCOMPARE(standIn.requests.size(), server == "refused" ? 0 : 1);
    // Only the slow row is sure to last long enough for the probe to tick after send.
    if (server == "slow")
        QVERIFY2(ticks > ticksAtSend, "the event loop stood still while the server hung");
}

void tst_HttpChannels::ntfyPostsTitleMessageAndClick()
{
    HttpStandIn standIn;
    NtfyChannel ntfy;
    ntfy.setAddress(standIn.address("/quarn-beijing"));
    std::optional<QString> ended;
    ntfy.send(NewLowAlert(), [&ended](SendResult r) { ended = r.problem; });
    QTRY_VERIFY(ended.has_value());
    QCOMPARE(*ended, QString());

    QCOMPARE(standIn.requests.size(), 1);
    const HttpStandIn::Request &r = standIn.requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/quarn-beijing"));
    // The title travels as an encoded-word header, so it is decoded before comparing; the route
    // date 2026-12-20 shows as month and day, and the price follows the ¥ sign.
    QCOMPARE(DecodedWord(r.headers.value("title")), QStringLiteral("北京 → 上海 12月20日 ¥450"));
    QCOMPARE(r.headers.value("priority"), QByteArray("high"));
    QCOMPARE(r.headers.value("tags"), QByteArray("airplane,moneybag"));
    QCOMPARE(r.headers.value("click"), NewLowAlert().bookingAddress.toUtf8());
    // Alert text, band line and booking address are joined by newlines, with no newline after the
    // address.
    QCOMPARE(QString::fromUtf8(r.body), QStringLiteral("当前价格是新的历史最低价格，请关注！\n价位低：近60天最低\n") +
                                            NewLowAlert().bookingAddress);
}

void tst_HttpChannels::webhookPostsTheDocumentedFields()
{
    HttpStandIn standIn;
    WebhookChannel webhook;
    webhook.setAddress(standIn.address("/hook"));
    RemoteAlert alert = NewLowAlert();
    // With the watch price cleared, the webhook must still send the field, as JSON null, rather
    // than leave it out.
    alert.watchPrice.reset();
    std::optional<QString> ended;
    webhook.send(alert, [&ended](SendResult r) { ended = r.problem; });
    QTRY_VERIFY(ended.has_value());
    QCOMPARE(*ended, QString());

    QCOMPARE(standIn.requests.size(), 1);
    const HttpStandIn::Request &r = standIn.requests.first();
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
    QJsonParseError error;
    // An unparsable body gives an empty object here, so the parse error is checked on its own
    // before the objects are compared.
    const QJsonObject json = QJsonDocument::fromJson(r.body, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject expected{
        {"from", "北京"},
        {"to", "上海"},
        {"date", "2026-12-20"},
        {"price", 450},
        {"watch_price", QJsonValue::Null},
        {"historical_low", 480},
        {"alert", "当前价格是新的历史最低价格，请关注！"},
        {"band", "低"},
        {"band_text", "近60天最低"},
        {"booking_url", alert.bookingAddress},
        {"time", "2026-12-12T09:05:00+08:00"},
        {"test", false},
    };
    // Comparing whole objects means any extra or missing field fails the test, not only a wrong
    // value.
    QCOMPARE(json, expected);
}

void tst_HttpChannels::onlyWebAddressesAreSetUp_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("configured");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("https topic") << "https://ntfy.example.net/quarn" << true;
    // Spaces around the address are allowed, so the check trims before it looks at the scheme.
    QTest::newRow("http with port, spaces around") << "  http://127.0.0.1:8090/quarn " << true;
    QTest::newRow("no scheme") << "ntfy.example.net/quarn" << false;
    QTest::newRow("mail address") << "mailto:me@example.net" << false;
}

void tst_HttpChannels::onlyWebAddressesAreSetUp()
{
    QFETCH(QString, address);
    QFETCH(bool, configured);
    NtfyChannel ntfy;
    ntfy.setAddress(address);
    // Only the address decides whether ntfy counts as set up; nothing is sent here.
    QCOMPARE(ntfy.isConfigured(), configured);
}

// The test needs only a core event loop, no window system, for its timers and network replies to
// run.
QTEST_GUILESS_MAIN(tst_HttpChannels)
#include "tst_http_channels.moc"
