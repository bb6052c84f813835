#include "gui/tray_presenter.h"

#include "core/error_boundary.h"
#include "core/price.h"

#include <QTimer>
#include <QWidget>

namespace quarn {

namespace {
// The tooltip field of the notification icon holds 63 bytes and a NUL.
constexpr int kTrayTipBytes = 63;
} // namespace

TrayPresenter::TrayPresenter(QWidget &window, TrayIcon *tray, std::function<QString()> tipText, int balloonMs)
    : QObject(&window), window_(window), tray_(tray), tipText_(std::move(tipText)), balloonMs_(balloonMs),
      balloonTimer_(new QTimer(this))
{
    balloonTimer_->setObjectName("trayBalloon");
    balloonTimer_->setSingleShot(true);
    connect(balloonTimer_, &QTimer::timeout, this, GuardedHandler("end the tray balloon", [this] { endBalloon(); }));
    if (tray_)
        tray_->setClickHandler(
            GuardedHandler("answer a click on the tray icon", [this](TrayIcon::Click c) { onClick(c); }));
}

TrayPresenter::~TrayPresenter()
{
    // The icon may outlive the window; its clicks must not reach a presenter that is gone.
    if (tray_)
        tray_->setClickHandler({});
    endBalloon();
}

void TrayPresenter::onWindowStateChanged()
{
    if (window_.windowState() & Qt::WindowMinimized) {
        // Without a tray there is no icon to bring a hidden window back: stay
        // an ordinary minimised window.
        if (!tray_ || !tray_->isAvailable())
            return;
        // Hiding from inside the state change confuses some window managers.
        QTimer::singleShot(0, this, [this] {
            if (window_.windowState() & Qt::WindowMinimized)
                window_.hide();
        });
        tray_->show();
        iconShown_ = true;
        // A balloon's icon becomes the window's, and stays after the balloon.
        iconForBalloon_ = false;
        balloonTimer_->stop();
        refreshTip();
    } else {
        removeWindowIcon();
    }
}

void TrayPresenter::refreshTip()
{
    // Kept even while no icon shows; the next minimise sends it afresh anyway.
    if (tray_)
        tray_->setToolTip(CutToGbkBytes(tipText_(), kTrayTipBytes));
}

void TrayPresenter::removeWindowIcon()
{
    if (!tray_ || !iconShown_)
        return;
    tray_->hide();
    iconShown_ = false;
}

void TrayPresenter::removeIcon()
{
    removeWindowIcon();
    endBalloon();
}

void TrayPresenter::showBalloon(const QString &title, const QString &text)
{
    if (!tray_ || !tray_->isAvailable())
        return;
    if (!tray_->isVisible()) {
        tray_->show();
        iconForBalloon_ = true;
    }
    tray_->showMessage(title, text, balloonMs_);
    // A later balloon keeps the icon for its own time.
    if (iconForBalloon_)
        balloonTimer_->start(balloonMs_);
}

void TrayPresenter::endBalloon()
{
    balloonTimer_->stop();
    if (!tray_ || !iconForBalloon_)
        return;
    tray_->hide();
    iconForBalloon_ = false;
}

void TrayPresenter::restoreFromTray()
{
    if (!(window_.windowState() & Qt::WindowMinimized))
        return;
    removeWindowIcon();
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
}

void TrayPresenter::bringBack()
{
    if (window_.windowState() & Qt::WindowMinimized)
        window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

void TrayPresenter::onClick(TrayIcon::Click click)
{
    switch (click) {
    case TrayIcon::Click::Left:
    case TrayIcon::Click::Double:
        bringBack();
        break;
    case TrayIcon::Click::Right: // no menu
    case TrayIcon::Click::Middle:
        break;
    }
}

} // namespace quarn
