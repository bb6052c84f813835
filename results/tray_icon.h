#pragma once
// The notification-area icon, behind a small interface so its calls can be
// checked without a desktop.

#include <QString>
#include <functional>

class QSystemTrayIcon;
class QIcon;

namespace quarn {

class TrayIcon {
public:
    enum class Click { Left, Double, Right, Middle };
    virtual ~TrayIcon() = default;
    virtual bool IsAvailable() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetToolTip(const QString &text) = 0;
    virtual void SetClickHandler(std::function<void(Click)> handler) = 0;
};

// QSystemTrayIcon without a context menu.
class QtTrayIcon : public TrayIcon {
public:
    explicit QtTrayIcon(const QIcon &icon);
    ~QtTrayIcon() override;
    bool IsAvailable() const override;
    void Show() override;
    void Hide() override;
    bool IsVisible() const override;
    void SetToolTip(const QString &text) override;
    void SetClickHandler(std::function<void(Click)> handler) override;

private:
    QSystemTrayIcon *icon_;
    std::function<void(Click)> handler_;
};

} // namespace quarn
