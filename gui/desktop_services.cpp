/*
 * Qt and process-based implementations of the core desktop services. They open addresses with an
 * external program and show modal message boxes over a weakly held parent. They start further
 * detached instances of the program and wrap a tray icon that turns Qt's activation reasons into
 * Click values. SystemDesktopPaths finds the program's real path and the XDG folders. The started
 * processes run without a shell and are never waited for.
 */
#include "gui/desktop_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

namespace quarn {

XdgUrlOpener::XdgUrlOpener(QString program) : program_(std::move(program)) {}

void XdgUrlOpener::open(const QString &address)
{
    // Never through QUrl: it would re-encode links that mix %uXXXX with GBK escapes.
    QProcess::startDetached(program_, {address});
}

void QtMessageBoxes::show(const QString &text)
{
    // parent_ is a QPointer: once the parent is gone it reads null, and the box shows without an
    // owner.
    QMessageBox box(QMessageBox::NoIcon, "Quarn", text, QMessageBox::Ok, parent_.data());
    box.exec();
}

bool QtMessageBoxes::confirm(const QString &text)
{
    QMessageBox box(QMessageBox::Question, "Quarn", text, QMessageBox::Yes | QMessageBox::No, parent_.data());
    // No is the default, so pressing Enter never confirms by accident.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ProcessWatchStarter::open(const QString &watchName)
{
    // An empty name starts the program with no arguments at all.
    QProcess::startDetached(programPath_, watchName.isEmpty() ? QStringList() : QStringList{"--watch", watchName});
}

void ProcessWatchStarter::openNew()
{
    QProcess::startDetached(programPath_, {"--new-watch"});
}

// icon_ belongs to this object and is deleted in the destructor. The lambda's context is icon_, so
// the connection ends with it.
QtTrayIcon::QtTrayIcon(const QIcon &icon) : icon_(new QSystemTrayIcon(icon))
{
    // Left click and double click restore; the right click opens no menu.
    QObject::connect(icon_, &QSystemTrayIcon::activated, icon_, [this](QSystemTrayIcon::ActivationReason reason) {
        // Until setClickHandler is called, clicks are ignored.
        if (!handler_)
            return;
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            handler_(Click::Left);
            break;
        case QSystemTrayIcon::DoubleClick:
            handler_(Click::Double);
            break;
        case QSystemTrayIcon::Context:
            handler_(Click::Right);
            break;
        case QSystemTrayIcon::MiddleClick:
            handler_(Click::Middle);
            break;
        default:
            break;
        }
    });
}

QtTrayIcon::~QtTrayIcon()
{
    delete icon_;
}

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::show()
{
    icon_->show();
}

void QtTrayIcon::hide()
{
    icon_->hide();
}

bool QtTrayIcon::isVisible() const
{
    return icon_->isVisible();
}

void QtTrayIcon::setToolTip(const QString &text)
{
    icon_->setToolTip(text);
}

void QtTrayIcon::setClickHandler(std::function<void(Click)> handler)
{
    handler_ = std::move(handler);
}

void QtTrayIcon::showMessage(const QString &title, const QString &text, int msecs)
{
    // The balloon reuses the tray's own icon.
    icon_->showMessage(title, text, icon_->icon(), msecs);
}

DesktopPaths SystemDesktopPaths()
{
    DesktopPaths paths;
    // canonicalFilePath resolves symlinks, so new instances start the real file.
    paths.programPath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    paths.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    paths.desktopDir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt 6.4 has no standard location for state; the XDG rule is short.
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rule ignores an unset or relative value: XDG_STATE_HOME="state" gives
    // $HOME/.local/state.
    paths.stateHome = QDir::isAbsolutePath(stateHome) ? stateHome : QDir::homePath() + QStringLiteral("/.local/state");
    return paths;
}

} // namespace quarn
