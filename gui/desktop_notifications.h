#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications). Every call to the bus is
// asynchronous: the window never waits for the service. Where none answers,
// the fallback stands in (the main window sets its tray balloon there).

#include "core/services.h"

#include <QDBusConnection>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>

namespace quarn {

class DBusNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DBusNotifier(const QIcon &icon, const QDBusConnection &bus = QDBusConnection::sessionBus(),
                          QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body) override;
    void notifyWithAction(const QString &summary, const QString &body, const QString &actionText,
                          std::function<void()> action) override;
    void setActivationHandler(std::function<void()> handler) override;
    void setFallback(std::function<void(const QString &summary, const QString &body)> fallback) override;

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    void fallBack(const QString &summary, const QString &body);
    void send(const QString &summary, const QString &body, const QString &actionText, std::function<void()> action);

    QDBusConnection bus_;
    QIcon icon_;
    QSet<uint> shown_;                           // ids of our notifications still on screen
    QHash<uint, std::function<void()>> actions_; // their own buttons' commands, by id
    std::function<void()> handler_;
    std::function<void(const QString &, const QString &)> fallback_;
};

} // namespace quarn
