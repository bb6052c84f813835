#pragma once
// Small seams in front of the desktop services, so that tests never touch the
// real desktop. frmMain receives them bundled as a Platform.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quarn {

class EmbeddedBrowser;
class TrayIcon;

// Opens an address in the user's default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void Open(const QString &address) = 0;
};

// Modal message box, OK only, captioned with the application title.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void Show(QWidget *parent, const QString &text) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

// Where the program lives and where the desktop keeps its files.
struct DesktopPaths {
    QString programPath; // real path of the running executable
    QString configHome;  // $XDG_CONFIG_HOME
    QString desktopDir;  // the user's desktop folder; empty when there is none
};

struct Platform {
    EmbeddedBrowser *browser = nullptr;
    UrlOpener *opener = nullptr;
    MessageBoxes *messages = nullptr;
    Clock *clock = nullptr;
    TrayIcon *tray = nullptr;
    DesktopPaths paths;
};

// --- production adapters ---

// Runs "xdg-open <address>" with the address as one argument, no shell.
class XdgUrlOpener : public UrlOpener {
public:
    explicit XdgUrlOpener(QString program = "xdg-open");
    void Open(const QString &address) override;

private:
    QString program_;
};

class QtMessageBoxes : public MessageBoxes {
public:
    void Show(QWidget *parent, const QString &text) override;
};

class SystemClock : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

DesktopPaths SystemDesktopPaths();

} // namespace quarn
