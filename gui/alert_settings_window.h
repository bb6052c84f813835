#pragma once
// The window "提醒方式": one row per channel away from the desk (ntfy,
// e-mail, webhook) with its fields, a "发送测试提醒" button and how its last
// send ended, and the minimum drop. It only shows and forwards: the watch's
// RemoteAlerts keeps the settings and sends. The mail password typed here
// goes to the desktop's secret service only; the field never shows it
// again, only that one is kept ("已保存").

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
    // note: a line below the fields, across the row.
    ChannelRow addRow(const QString &key, const QString &title, const QList<QWidget *> &fields,
                      QWidget *note = nullptr);
    void loadSettings();
    void saveSettings();
    void sendTest(const ChannelRow &row);
    void showOutcome(const QString &key);
    // The typed password to the secret service; the field empties.
    void storePassword();
    // Where the mail password stands: the field's placeholder, the row's
    // words where no secret service answers, the field and the test button.
    void showSecret(const QString &key);
    // A line under an address field that says when its alerts cross the
    // network unencrypted; it follows the field as it is typed.
    QLabel *addInTheClearNote(QLineEdit *address, const char *objectName);

    // The watch goes before the main window's children: a field that loses
    // the focus while this window is destroyed must not reach it.
    QPointer<RemoteAlerts> alerts_;
    std::function<RemoteAlert()> testAlert_;
    QLineEdit *ntfyAddress_ = nullptr;
    QLineEdit *mailServer_ = nullptr;
    QSpinBox *mailPort_ = nullptr;
    QLineEdit *mailUser_ = nullptr;
    QLineEdit *mailPassword_ = nullptr;
    QLabel *mailSecretProblem_ = nullptr;
    QLineEdit *mailRecipient_ = nullptr;
    QLineEdit *webhookAddress_ = nullptr;
    QSpinBox *minimumDrop_ = nullptr;
    QLabel *problem_ = nullptr;
    QList<ChannelRow> rows_;
    bool loading_ = false;
};

} // namespace quarn
