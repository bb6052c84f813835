/*
 * Creates one "提醒方式…" action, parented to the main window and added to it with Ctrl+, scoped to
 * that window; when a history opener is given, the same action also goes into its menu and is
 * offered in its window. Each trigger runs open() through GuardedHandler, which keeps at most one
 * settings window alive at a time.
 */
#include "gui/alert_settings_opener.h"

#include "core/error_boundary.h"
#include "gui/alert_settings_window.h"
#include "gui/history_opener.h"
#include "watch/watch_controller.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace quarn {

AlertSettingsOpener::AlertSettingsOpener(QWidget &mainWindow, WatchController &controller, HistoryOpener *historyOpener)
    : QObject(&mainWindow), mainWindow_(mainWindow), controller_(controller),
      action_(new QAction(QStringLiteral("提醒方式…"), &mainWindow))
{
    action_->setObjectName("actAlertSettings");
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action_->setShortcutContext(Qt::WindowShortcut);
    action_->setToolTip(QStringLiteral("提醒发到手机或邮箱：ntfy、邮件、Webhook"));
    mainWindow_.addAction(action_);
    connect(action_, &QAction::triggered, this, GuardedHandler("open the alert settings", [this] { open(); }));
    if (historyOpener) {
        historyOpener->menu()->addAction(action_);
        historyOpener->offerInWindow(action_);
    }
}

void AlertSettingsOpener::open()
{
    // WA_DeleteOnClose deletes the window when it closes and the QPointer then reads null, so the
    // next open() builds a fresh window that reloads the saved settings.
    if (!window_) {
        window_ = new AlertSettingsWindow(
            controller_.remoteAlerts(), [this] { return controller_.testAlert(); }, &mainWindow_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace quarn
