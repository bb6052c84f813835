#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications). Every call to the bus is
// asynchronous: the window never waits for the service. Where none answers,
// the tray icon's balloon stands in, if there is a tray.

#include "core/services.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QSet>

namespace quarn {

class DBusNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    // fallback may be null: then a notification no service takes is dropped.
    DBusNotifier(const QIcon &icon, TrayIcon *fallback, const QDBusConnection &bus = QDBusConnection::sessionBus(),
                 QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body) override;
    void setActivationHandler(std::function<void()> handler) override;

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    void showInTray(const QString &summary, const QString &body);

    QDBusConnection bus_;
    QIcon icon_;
    TrayIcon *fallback_;
    QSet<uint> shown_; // ids of our notifications still on screen
    std::function<void()> handler_;
};

} // namespace quarn
