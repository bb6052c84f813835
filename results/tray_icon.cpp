#include "results/tray_icon.h"

#include <QSystemTrayIcon>

namespace quarn {

QtTrayIcon::QtTrayIcon(const QIcon &icon) : icon_(new QSystemTrayIcon(icon))
{
    // Left click and double click restore; the right click opens no menu.
    QObject::connect(icon_, &QSystemTrayIcon::activated, icon_, [this](QSystemTrayIcon::ActivationReason reason) {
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

bool QtTrayIcon::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
void QtTrayIcon::Show()
{
    icon_->show();
}
void QtTrayIcon::Hide()
{
    icon_->hide();
}
bool QtTrayIcon::IsVisible() const
{
    return icon_->isVisible();
}
void QtTrayIcon::SetToolTip(const QString &text)
{
    icon_->setToolTip(text);
}
void QtTrayIcon::SetClickHandler(std::function<void(Click)> handler)
{
    handler_ = std::move(handler);
}

} // namespace quarn
