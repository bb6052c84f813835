// Alerts as desktop notifications, against a real session bus: CTest runs
// this test under a private bus (dbus-run-session), on which the test puts a
// notification service of its own that records what it is sent and can
// invoke a notification's default action.

#include "gui/app_icon.h"
#include "gui/desktop_notifications.h"
#include "support/test_window.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

const QString kWatchAlert = QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)");
const QString kHistoryAlert = QStringLiteral("当前价格是新的历史最低价格，请关注！");
// The band above the alert: these watches have no earlier readings.
const QString kNoBand = QStringLiteral("近60天还没有读数，还不能判断价格高低\n");
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

struct Sent {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

} // namespace

// The notification service, on a bus connection of its own so that the
// watch's calls really cross the bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    NotificationServer() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-server"))
    {
        if (!bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) || !bus_.registerService(kService))
            qFatal("cannot serve notifications: %s", qPrintable(bus_.lastError().message()));
    }
    ~NotificationServer() override
    {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus("notification-server");
    }

    // What a click on a notification sends, or a press on one of its buttons.
    void invokeDefaultAction(uint id) { invokeAction(id, QStringLiteral("default")); }
    void invokeAction(uint id, const QString &key)
    {
        bus_.send(QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked")) << id << key);
    }

    QList<Sent> sent;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        sent.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
        return 100 + uint(sent.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}

private:
    QDBusConnection bus_;
};

namespace {

// Waits until everything the watch sent on the session bus so far has been
// handled: the bus keeps the order of what one connection sends to another,
// so once the notification service (or, without one, the bus itself)
// answers a call sent after them, they are through.
void Settle()
{
    const bool served = QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
    const QDBusMessage call = served ? QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities")
                                     : QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                      "org.freedesktop.DBus", "GetId");
    QDBusPendingCall ping = QDBusConnection::sessionBus().asyncCall(call);
    QVERIFY(QTest::qWaitFor([&] { return ping.isFinished(); }));
    QCoreApplication::processEvents();
}

// A main window on the test doubles whose alerts go out through the real
// notifier, watching 北京 → 上海 on 12月20日.
struct WatchWithNotifications {
    explicit WatchWithNotifications(const QDBusConnection &bus = QDBusConnection::sessionBus())
        : notifier(AppIcon(), bus)
    {
        desktop.services.notifier = &notifier;
        window = std::make_unique<MainWindow>(SiteConfig::fixture(8080), desktop.services);
        window->fillChoiceLists(ChoiceListsFor(desktop.clock.now().date()));
        window->selectDate(QDate(2026, 12, 20));
        Find<QLineEdit>(*window, "txtFromCity")->setText(QStringLiteral("北京"));
        Find<QLineEdit>(*window, "txtToCity")->setText(QStringLiteral("上海"));
        Find<QPushButton>(*window, "cmdMonitor")->click();
        window->show();
    }

    void prices(const QString &watch, const QString &history)
    {
        Find<QLineEdit>(*window, "txtAlarmPrice")->setText(watch);
        WatchPrices prices = WatchInternals::state(controller()).prices;
        prices.historicalLow = history;
        WatchInternals::setPrices(controller(), prices);
    }
    WatchController &controller() { return WatchInternals::controller(*window); }
    void trackPrice(const QString &price) { WatchInternals::trackPrice(controller(), price); }
    QString historicalLow() const { return Find<QLabel>(*window, "lblHistoryPrice")->text(); }
    QString status() const { return Find<QLabel>(*window, "lblMessage")->text(); }

    FakeBrowser browser;
    TestDesktop desktop{browser};
    DBusNotifier notifier;
    std::unique_ptr<MainWindow> window;
};

} // namespace

class tst_NotificationsDbus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void alertsAreNotified_data();
    void alertsAreNotified();
    void clickBringsTheWindowBack();
    void ownButtonRunsItsCommand();
    void withoutAService_data();
    void withoutAService();
};

void tst_NotificationsDbus::initTestCase()
{
    // Never the desktop's own bus: the service below would take its notifications.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(),
             "this bus has a notification service already; run under a private dbus-run-session");
}

void tst_NotificationsDbus::alertsAreNotified_data()
{
    QTest::addColumn<QString>("watch");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QStringList>("bodies");
    QTest::newRow("below the watch price") << "500"
                                           << "480"
                                           << "490" << QStringList{kNoBand + kWatchAlert};
    QTest::newRow("new historical low") << ""
                                        << "480"
                                        << "450" << QStringList{kNoBand + kHistoryAlert};
    QTest::newRow("both, in the window's order")
        << "500"
        << "480"
        << "450" << QStringList{kNoBand + kWatchAlert, kNoBand + kHistoryAlert};
    QTest::newRow("no alert, no notification") << "500"
                                               << "480"
                                               << "500" << QStringList{};
}

void tst_NotificationsDbus::alertsAreNotified()
{
    QFETCH(QString, watch);
    QFETCH(QString, history);
    QFETCH(QString, price);
    QFETCH(QStringList, bodies);
    NotificationServer server;
    WatchWithNotifications w;
    w.prices(watch, history);

    w.trackPrice(price);
    Settle();
    QCOMPARE(server.sent.size(), bodies.size());
    for (int i = 0; i < bodies.size(); ++i) {
        const Sent &n = server.sent[i];
        QCOMPARE(n.appName, QStringLiteral("Quarn"));
        QCOMPARE(n.summary, QStringLiteral("北京 → 上海 12月20日 ¥") + price);
        QCOMPARE(n.body, bodies[i]);
        QCOMPARE(n.replacesId, 0u);
        QCOMPARE(n.timeout, -1);
        QVERIFY(n.actions.size() == 2 && n.actions[0] == QStringLiteral("default"));
        QCOMPARE(n.appIcon, QStringLiteral("net.quarn.Quarn"));
        QCOMPARE(n.hints.value("desktop-entry").toString(), QStringLiteral("net.quarn.Quarn"));

        // The program's icon itself, in case the icon theme does not have it.
        const auto image = n.hints.value("image-data").value<QDBusArgument>();
        int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        bool alpha = false;
        QByteArray data;
        image.beginStructure();
        image >> width >> height >> stride >> alpha >> bits >> channels >> data;
        image.endStructure();
        QCOMPARE(QSize(width, height), QSize(48, 48));
        QVERIFY(alpha && bits == 8 && channels == 4 && stride >= width * 4);
        QCOMPARE(data.size(), stride * height);
    }
    // The service took them: no balloon besides.
    QVERIFY(w.desktop.tray.messages.isEmpty());
}

// A click on the notification restores the window from the tray and raises
// it; a click on another program's notification does nothing here.
void tst_NotificationsDbus::clickBringsTheWindowBack()
{
    NotificationServer server;
    WatchWithNotifications w;
    w.prices("500", "480");
    w.trackPrice("450");
    Settle();
    QCOMPARE(server.sent.size(), 2);

    w.window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!w.window->isVisible());
    QVERIFY(w.desktop.tray.visible);

    server.invokeDefaultAction(7); // not one of ours
    Settle();
    QVERIFY(!w.window->isVisible());

    server.invokeDefaultAction(102);
    QTRY_VERIFY(w.window->isVisible());
    QVERIFY(!(w.window->windowState() & Qt::WindowMinimized));
    QVERIFY(w.window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!w.desktop.tray.visible);
}

// A notification with a button of its own ("打开网页验证") runs its command
// when that button is pressed, and only then; a click elsewhere on it still
// brings the window back.
void tst_NotificationsDbus::ownButtonRunsItsCommand()
{
    NotificationServer server;
    WatchWithNotifications w;
    int pressed = 0;
    w.notifier.notifyWithAction(QStringLiteral("北京 → 上海 12月20日：网站要求验证"), QStringLiteral("请完成验证"),
                                QStringLiteral("打开网页验证"), [&pressed] { ++pressed; });
    w.notifier.notify(QStringLiteral("plain"), QStringLiteral("no button"));
    Settle();
    QCOMPARE(server.sent.size(), 2);
    QCOMPARE(server.sent[0].actions.mid(2), QStringList({"quarn-action", "打开网页验证"}));
    QCOMPARE(server.sent[1].actions.size(), 2);

    server.invokeAction(102, QStringLiteral("quarn-action")); // the plain one has no such button
    Settle();
    QCOMPARE(pressed, 0);
    server.invokeAction(101, QStringLiteral("quarn-action"));
    QTRY_COMPARE(pressed, 1);
}

void tst_NotificationsDbus::withoutAService_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("inTray"); // the window sits in the notification area when the price falls
    QTest::addColumn<QStringList>("balloons");
    const QString balloon = QStringLiteral("北京 → 上海 12月20日 ¥450\n") + kNoBand + kHistoryAlert;
    QTest::newRow("no service: the tray's balloon") << true << true << false << QStringList{balloon};
    QTest::newRow("no service, window in the tray: a balloon though the alert took the icon away")
        << true << true << true << QStringList{balloon};
    QTest::newRow("no service and no tray: nothing") << true << false << false << QStringList{};
    QTest::newRow("no bus at all: the tray's balloon") << false << true << false << QStringList{balloon};
}

// Without a notification service the alert shows in the window as always,
// the moment the price is read, and the tray's balloon stands in for the
// notification where there is a tray: on a visible icon (a hidden one shows
// none), although the alert has brought the window back and so taken away
// the icon of a window in the notification area.
void tst_NotificationsDbus::withoutAService()
{
    QFETCH(bool, bus);
    QFETCH(bool, tray);
    QFETCH(bool, inTray);
    QFETCH(QStringList, balloons);
    const QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), "no-bus");
    WatchWithNotifications w(bus ? QDBusConnection::sessionBus() : noBus);
    w.desktop.tray.available = tray;
    w.prices("", "480");
    if (inTray) {
        w.window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!w.window->isVisible());
        QVERIFY(w.desktop.tray.visible);
    }

    w.trackPrice("450");
    QCOMPARE(w.status(), kHistoryAlert);
    QCOMPARE(w.historicalLow(), QStringLiteral("450"));
    QVERIFY(w.window->isVisible());
    Settle();
    QTRY_COMPARE(w.desktop.tray.messages, balloons);
    QDBusConnection::disconnectFromBus("no-bus");
}

QTEST_MAIN(tst_NotificationsDbus)
#include "tst_notifications_dbus.moc"
