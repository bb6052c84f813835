#pragma once
// The Qt adapters of the desktop services.

#include "core/services.h"

#include <QPointer>
#include <QWidget>

class QIcon;
class QSystemTrayIcon;

namespace quarn {

// Runs "xdg-open <address>" with the address as one argument, no shell.
class XdgUrlOpener : public UrlOpener {
public:
    explicit XdgUrlOpener(QString program = "xdg-open");
    void open(const QString &address) override;

private:
    QString program_;
};

// QMessageBox, modal, OK only, title "Quarn", over the given window.
class QtMessageBoxes : public MessageBoxes {
public:
    void setParentWindow(QWidget *window) { parent_ = window; }
    void show(const QString &text) override;
    bool confirm(const QString &text) override;

private:
    QPointer<QWidget> parent_;
};

// Starts the running program again on another watch: "--watch NAME" or
// "--new-watch", detached, so that each watch is a process of its own.
class ProcessWatchStarter : public WatchStarter {
public:
    explicit ProcessWatchStarter(QString programPath) : programPath_(std::move(programPath)) {}
    void open(const QString &watchName) override;
    void openNew() override;

private:
    QString programPath_;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// QSystemTrayIcon without a context menu.
class QtTrayIcon : public TrayIcon {
public:
    explicit QtTrayIcon(const QIcon &icon);
    ~QtTrayIcon() override;
    bool isAvailable() const override;
    void show() override;
    void hide() override;
    bool isVisible() const override;
    void setToolTip(const QString &text) override;
    void setClickHandler(std::function<void(Click)> handler) override;
    void showMessage(const QString &title, const QString &text, int msecs) override;

private:
    QSystemTrayIcon *icon_;
    std::function<void(Click)> handler_;
};

// The running program's real path and the desktop's folders.
DesktopPaths SystemDesktopPaths();

} // namespace quarn
