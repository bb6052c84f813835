#pragma once
// The window in the notification area: minimising puts it there (where the
// desktop has one), a left click or double click on the icon brings it back,
// and the icon's tooltip carries both prices. The icon also carries the
// balloon that stands in for a desktop notification no service took.

#include "core/services.h"

#include <QObject>
#include <functional>

class QTimer;
class QWidget;

namespace quarn {

class TrayPresenter : public QObject {
    Q_OBJECT
public:
    // How long a balloon shows, as QSystemTrayIcon's own default.
    static constexpr int kBalloonMs = 10000;

    // tray may be null; tipText gives the tooltip as the prices stand now.
    TrayPresenter(QWidget &window, TrayIcon *tray, std::function<QString()> tipText, int balloonMs = kBalloonMs);
    ~TrayPresenter() override;

    // The window was minimised or restored.
    void onWindowStateChanged();
    // The prices changed.
    void refreshTip();
    // Back from the notification area, if the window is minimised there.
    void restoreFromTray();
    // What a left click on the icon does: restored (from the notification
    // area too), raised and activated.
    void bringBack();
    // The icon goes, whatever it was shown for (shut-down).
    void removeIcon();
    // A balloon from the icon. A hidden icon shows none, and an alert has
    // just taken the icon away by bringing the window back: the icon comes
    // for the balloon's time and goes after it, unless the window has gone
    // to the notification area meanwhile and the icon is its own again.
    void showBalloon(const QString &title, const QString &text);

private:
    void onClick(TrayIcon::Click click);
    void removeWindowIcon();
    void endBalloon();

    QWidget &window_;
    TrayIcon *tray_;
    std::function<QString()> tipText_;
    int balloonMs_;
    QTimer *balloonTimer_;
    bool iconShown_ = false;      // for the window in the notification area
    bool iconForBalloon_ = false; // for a balloon only
};

} // namespace quarn
