// The window "提醒方式": the ways into it, its fields as a screen reader finds
// them, the settings kept in the watch's alerts.ini, and what each row says
// after "发送测试提醒" against stand-ins on loopback.

#include "alerts/http_channels.h"
#include "core/alert_settings.h"
#include "gui/alert_settings_window.h"
#include "gui/history_window.h"
#include "support/http_stand_in.h"
#include "support/test_window.h"

#include <QMenu>
#include <QSpinBox>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

// A main window whose dispatcher has ntfy and the webhook, as the program's has.
struct WindowWithChannels : TestWindow {
    WindowWithChannels() : ntfy(5000), webhook(5000)
    {
        alerts.addChannel(&ntfy);
        alerts.addChannel(&webhook);
        fillLists(QDate(2026, 12, 20));
        edit("txtFromCity")->setText(QStringLiteral("北京"));
        edit("txtToCity")->setText(QStringLiteral("上海"));
        window->show();
        if (!QTest::qWaitForWindowActive(window.get()))
            qFatal("the main window never became active");
    }
    AlertSettingsWindow *settingsWindow() { return window->findChild<AlertSettingsWindow *>(); }
    QString settingsPath() { return watch().remoteAlerts().settingsPath(); }
    QLineEdit *field(const QString &accessibleName)
    {
        for (QLineEdit *e : settingsWindow()->findChildren<QLineEdit *>())
            if (e->accessibleName() == accessibleName)
                return e;
        qFatal("no field %s", qPrintable(accessibleName));
    }
    void openSettings() { QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier); }

    NtfyChannel ntfy;
    WebhookChannel webhook;
};

// A right click on the widget, then the menu's entry that starts with "提醒方式".
void ChooseAlertSettings(QWidget *widget)
{
    const QPoint pos = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QStringList texts;
    for (QAction *entry : menu->actions()) {
        texts << entry->text();
        if (entry->text().startsWith(QStringLiteral("提醒方式"))) {
            QVERIFY(texts.contains(QStringLiteral("价格走势")));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
            return;
        }
    }
    QFAIL(qPrintable(texts.join(", ")));
}

} // namespace

class tst_AlertSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void opens_data();
    void opens();
    void settingsKeptInTheWatchFolder();
    void testSendSaysHowItEnded_data();
    void testSendSaysHowItEnded();
};

void tst_AlertSettingsWindow::opens_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("price frame's menu") << "Frame3";
    QTest::newRow("flight list's menu") << "listQuarnInfo";
    QTest::newRow("Ctrl+,") << "key";
    QTest::newRow("history window's button") << "history";
}

void tst_AlertSettingsWindow::opens()
{
    QFETCH(QString, way);
    WindowWithChannels w;
    for (int round = 0; round < 2; ++round) {
        if (way == "key") {
            w.openSettings();
        } else if (way == "history") {
            QTest::keyClick(w.window.get(), Qt::Key_H, Qt::ControlModifier);
            QTRY_VERIFY(w->findChild<HistoryWindow *>());
            QPushButton *button = Find<QPushButton>(*w->findChild<HistoryWindow *>(), "cmd_actAlertSettings");
            QVERIFY(button->text().startsWith(QStringLiteral("提醒方式")));
            button->click();
        } else {
            QWidget *widget = w->findChild<QWidget *>(way);
            if (auto *list = qobject_cast<QListWidget *>(widget))
                widget = list->viewport();
            ChooseAlertSettings(widget);
        }
        QTRY_VERIFY(w.settingsWindow() && w.settingsWindow()->isVisible());
        QCOMPARE(w->findChildren<AlertSettingsWindow *>().size(), 1);
        QCOMPARE(w.settingsWindow()->windowTitle(), QStringLiteral("提醒方式"));
    }
}

void tst_AlertSettingsWindow::settingsKeptInTheWatchFolder()
{
    WindowWithChannels w;
    w.openSettings();
    QTRY_VERIFY(w.settingsWindow());
    const QMap<QString, QString> typed{
        {QStringLiteral("ntfy 地址"), QStringLiteral("https://ntfy.example.net/quarn")},
        {QStringLiteral("邮件服务器"), QStringLiteral("smtp.example.net")},
        {QStringLiteral("邮件用户"), QStringLiteral("zhang")},
        {QStringLiteral("收件人"), QStringLiteral("me@example.net")},
        {QStringLiteral("Webhook 地址"), QStringLiteral("http://127.0.0.1:8123/hook")},
    };
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        QLineEdit *field = w.field(it.key());
        field->setFocus();
        QTest::keyClicks(field, it.value());
        QTest::keyClick(field, Qt::Key_Return);
    }
    auto *port = Find<QSpinBox>(*w.settingsWindow(), "spnMailPort");
    QCOMPARE(port->accessibleName(), QStringLiteral("邮件端口"));
    // Until the secret service keeps it, no password is asked for.
    QVERIFY(!w.field(QStringLiteral("邮件密码"))->isEnabled());
    Find<QSpinBox>(*w.settingsWindow(), "spnMinimumDrop")->setValue(40);

    const AlertSettings kept = LoadAlertSettings(w.settingsPath());
    QCOMPARE(QFileInfo(w.settingsPath()).dir(), QFileInfo(w.root.filePath("program/log.dat")).dir());
    QCOMPARE(kept.ntfyAddress, typed[QStringLiteral("ntfy 地址")]);
    QCOMPARE(kept.mailServer, typed[QStringLiteral("邮件服务器")]);
    QCOMPARE(kept.mailUser, typed[QStringLiteral("邮件用户")]);
    QCOMPARE(kept.mailRecipient, typed[QStringLiteral("收件人")]);
    QCOMPARE(kept.webhookAddress, typed[QStringLiteral("Webhook 地址")]);
    QCOMPARE(kept.minimumDrop, 40);
    // The channels follow at once.
    QCOMPARE(w.ntfy.address(), typed[QStringLiteral("ntfy 地址")]);

    // A new window reads them back.
    w.settingsWindow()->close();
    QTRY_VERIFY(!w.settingsWindow());
    Find<QAction>(*w.window, "actAlertSettings")->trigger();
    QTRY_VERIFY(w.settingsWindow());
    QCOMPARE(w.field(QStringLiteral("Webhook 地址"))->text(), typed[QStringLiteral("Webhook 地址")]);
    QCOMPARE(Find<QSpinBox>(*w.settingsWindow(), "spnMinimumDrop")->value(), 40);
}

void tst_AlertSettingsWindow::testSendSaysHowItEnded_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("server");  // ok, refused, error, none (no address typed)
    QTest::addColumn<QString>("outcome"); // %1: the port
    QTest::newRow("ntfy: sent") << "ntfy"
                                << "ok" << QStringLiteral("12月12日 09:05 发送成功");
    QTest::newRow("webhook: sent") << "webhook"
                                   << "ok" << QStringLiteral("12月12日 09:05 发送成功");
    QTest::newRow("webhook: refused connection")
        << "webhook"
        << "refused" << QStringLiteral("12月12日 09:05 发送失败：服务器 127.0.0.1:%1 拒绝连接");
    QTest::newRow("ntfy: server error") << "ntfy"
                                        << "error" << QStringLiteral("12月12日 09:05 发送失败：服务器出错（HTTP 500）");
    QTest::newRow("ntfy: no address")
        << "ntfy"
        << "none" << QStringLiteral("12月12日 09:05 发送失败：地址没有填写，或不是 http:// 或 https:// 开头的网址");
}

void tst_AlertSettingsWindow::testSendSaysHowItEnded()
{
    QFETCH(QString, key);
    QFETCH(QString, server);
    QFETCH(QString, outcome);
    HttpStandIn standIn(server == "error" ? HttpStandIn::Answer::ServerError : HttpStandIn::Answer::Ok);
    quint16 port = standIn.port();
    const QString address = server == "refused" ? HttpStandIn::RefusingAddress(&port)
                            : server == "none"  ? QString()
                                                : standIn.address();
    WindowWithChannels w;
    w.openSettings();
    QTRY_VERIFY(w.settingsWindow());
    auto *row = Find<QLabel>(*w.settingsWindow(), qPrintable("lblOutcome_" + key));
    QCOMPARE(row->text(), QStringLiteral("还没有发送过"));
    QLineEdit *field = w.field(key == "ntfy" ? QStringLiteral("ntfy 地址") : QStringLiteral("Webhook 地址"));
    field->setText(address);

    Find<QPushButton>(*w.settingsWindow(), qPrintable("cmdTest_" + key))->click();
    QTRY_COMPARE_WITH_TIMEOUT(row->text(), outcome.contains("%1") ? outcome.arg(port) : outcome, 10000);
    QCOMPARE(standIn.requests.size(), server == "ok" || server == "error" ? 1 : 0);
    // A test is the user's own doing: no desktop notification about it.
    QCOMPARE(w.notifier.sent, QStringList());
    // The mail row says it cannot send yet.
    QVERIFY(!Find<QPushButton>(*w.settingsWindow(), "cmdTest_email")->isEnabled());
}

QTEST_MAIN(tst_AlertSettingsWindow)
#include "tst_alert_settings_window.moc"
