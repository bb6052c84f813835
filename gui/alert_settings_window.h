#pragma once
// The window "提醒方式": one row per channel away from the desk (ntfy,
// e-mail, webhook) with its fields, a "发送测试提醒" button and how its last
// send ended, and the minimum drop. It only shows and forwards: the watch's
// RemoteAlerts keeps the settings and sends.

#include <QPointer>
#include <QWidget>

#include "watch/remote_alerts.h"
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quarn {

class RemoteAlerts;
struct RemoteAlert;

class AlertSettingsWindow : public QWidget {
    Q_OBJECT
public:
    // testAlert gives what a test sends: the watched route as it stands.
    AlertSettingsWindow(RemoteAlerts &alerts, std::function<RemoteAlert()> testAlert, QWidget *parent = nullptr);
    ~AlertSettingsWindow() override;

private:
    struct ChannelRow {
        QString key;
        QPushButton *testButton = nullptr;
        QLabel *outcome = nullptr;
    };
    void buildControls();
    QLineEdit *addField(const char *objectName, const QString &accessibleName, const QString &placeholder);
    ChannelRow addRow(const QString &key, const QString &title, const QList<QWidget *> &fields);
    void loadSettings();
    void saveSettings();
    void sendTest(const ChannelRow &row);
    void showOutcome(const QString &key);

    // The watch goes before the main window's children: a field that loses
    // the focus while this window is destroyed must not reach it.
    QPointer<RemoteAlerts> alerts_;
    std::function<RemoteAlert()> testAlert_;
    QLineEdit *ntfyAddress_ = nullptr;
    QLineEdit *mailServer_ = nullptr;
    QSpinBox *mailPort_ = nullptr;
    QLineEdit *mailUser_ = nullptr;
    QLineEdit *mailPassword_ = nullptr;
    QLineEdit *mailRecipient_ = nullptr;
    QLineEdit *webhookAddress_ = nullptr;
    QSpinBox *minimumDrop_ = nullptr;
    QLabel *problem_ = nullptr;
    QList<ChannelRow> rows_;
    bool loading_ = false;
};

} // namespace quarn
