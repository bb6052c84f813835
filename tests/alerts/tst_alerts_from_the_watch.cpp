// Alerts away from the desk through the real watch: a read that alerts
// reaches every channel set up once, with the band; a channel that hangs
// holds neither the window nor another channel back; a channel that gives
// up is told once and its row keeps the outcome.

#include "alerts/http_channels.h"
#include "core/alert_settings.h"
#include "support/http_stand_in.h"
#include "support/pages.h"
#include "support/test_window.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const QString kSearch = QStringLiteral("http://sjipiao.alitrip.localhost:8080/homeow/trip_flight_search.htm");
const QString kWatchAlert = QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)");

// A watch on 北京 → 上海 with five earlier readings of 600 to 1000, a watch
// price of 500, and ntfy and a webhook wired to the given addresses.
struct WatchWithChannels : TestWindow {
    WatchWithChannels(const QString &ntfyAddress, const QString &webhookAddress, int timeoutMs = 20'000)
        : ntfy(timeoutMs), webhook(timeoutMs)
    {
        alerts.addChannel(&ntfy);
        alerts.addChannel(&webhook);
        AlertSettings settings;
        settings.ntfyAddress = ntfyAddress;
        settings.webhookAddress = webhookAddress;
        QVERIFY_THROW(SaveAlertSettings(settingsPath(), settings));
        watch().remoteAlerts().reload();

        fillLists(QDate(2026, 12, 20));
        click("cmdStop");
        edit("txtFromCity")->setText(QStringLiteral("北京"));
        edit("txtToCity")->setText(QStringLiteral("上海"));
        edit("txtAlarmPrice")->setText("500");
        const Route route{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("2026-12-20")};
        for (int i = 0; i < 5; ++i)
            history.record({clock.now().addDays(-5 + i), route, 600 + 100 * i, std::nullopt});
    }
    static void QVERIFY_THROW(bool ok)
    {
        if (!ok)
            qFatal("cannot write the alert settings");
    }
    QString settingsPath() { return watch().remoteAlerts().settingsPath(); }
    // A query whose first read finds the price.
    void readPrice(int price)
    {
        browser.page = domesticPage(kSearch, {Flight{.price = price}});
        if (!started)
            click("cmdMonitor");
        started = true;
        watch().onPollTick();
    }

    NtfyChannel ntfy;
    WebhookChannel webhook;
    bool started = false;
};

} // namespace

class tst_AlertsFromTheWatch : public QObject {
    Q_OBJECT

private slots:
    void alertReachesEveryChannelOnce();
    void failingChannelIsToldOnce();
};

void tst_AlertsFromTheWatch::alertReachesEveryChannelOnce()
{
    HttpStandIn hanging(HttpStandIn::Answer::Hang);
    HttpStandIn hook;
    WatchWithChannels w(hanging.address(), hook.address());

    w.readPrice(450);
    QCOMPARE(w.label("lblMessage")->text(), kWatchAlert);

    // The webhook's answer comes while ntfy's server still hangs: neither
    // the window nor the other channel waits for it.
    QTRY_COMPARE(hook.requests.size(), 1);
    QTRY_VERIFY(LoadSendOutcome(w.settingsPath(), "webhook").has_value());
    QCOMPARE(LoadSendOutcome(w.settingsPath(), "webhook")->problem, QString());
    QCOMPARE(hanging.requests.size(), 1);
    QVERIFY(!LoadSendOutcome(w.settingsPath(), "ntfy"));

    const QJsonObject json = QJsonDocument::fromJson(hook.requests.first().body).object();
    QCOMPARE(json.value("price").toInt(), 450);
    QCOMPARE(json.value("watch_price").toInt(), 500);
    QCOMPARE(json.value("alert").toString(), kWatchAlert);
    QCOMPARE(json.value("band").toString(), QStringLiteral("低"));
    QCOMPARE(json.value("band_text").toString(), QStringLiteral("近60天最低"));
    QCOMPARE(json.value("booking_url").toString(),
             BookingAddress(w.watch().config(), true, {"北京", "上海", "2026-12-20"}));
    QCOMPARE(QString::fromUtf8(hanging.requests.first().body).section('\n', 0, 1),
             kWatchAlert + QStringLiteral("\n价位低：近60天最低"));

    // The same price read again alerts nothing, and sends nothing.
    w.watch().onFinalReadTick();
    w.readPrice(450);
    QTRY_COMPARE(w.browser.reads, 3);
    QCOMPARE(hook.requests.size(), 1);
    QCOMPARE(hanging.requests.size(), 1);
}

void tst_AlertsFromTheWatch::failingChannelIsToldOnce()
{
    quint16 port = 0;
    const QString refusing = HttpStandIn::RefusingAddress(&port);
    HttpStandIn ntfyServer;
    WatchWithChannels w(ntfyServer.address(), refusing);
    const QString problem = QStringLiteral("服务器 127.0.0.1:%1 拒绝连接").arg(port);

    w.readPrice(450);
    QTRY_VERIFY(LoadSendOutcome(w.settingsPath(), "webhook").has_value());
    QCOMPARE(LoadSendOutcome(w.settingsPath(), "webhook")->problem, problem);
    QTRY_COMPARE(ntfyServer.requests.size(), 1);
    const QString told =
        QStringLiteral("Webhook 提醒没有发出\n") + problem + QStringLiteral("。请在“提醒方式”中检查设置。");
    QTRY_COMPARE(w.notifier.sent.count(told), 1);

    // A lower price alerts again; the webhook fails again and is not told twice.
    QSignalSpy recorded(&w.watch().remoteAlerts(), &RemoteAlerts::sendRecorded);
    w.watch().onFinalReadTick();
    w.readPrice(400);
    QTRY_COMPARE(ntfyServer.requests.size(), 2);
    QTRY_VERIFY(recorded.contains(QVariantList{QStringLiteral("webhook")}));
    QCOMPARE(w.notifier.sent.count(told), 1);
}

QTEST_MAIN(tst_AlertsFromTheWatch)
#include "tst_alerts_from_the_watch.moc"
