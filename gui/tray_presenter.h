#pragma once
// The window in the notification area: minimising puts it there (where the
// desktop has one), a left click or double click on the icon brings it back,
// and the icon's tooltip carries both prices.

#include "core/services.h"

#include <QObject>
#include <functional>

class QWidget;

namespace quarn {

class TrayPresenter : public QObject {
    Q_OBJECT
public:
    // tray may be null; tipText gives the tooltip as the prices stand now.
    TrayPresenter(QWidget &window, TrayIcon *tray, std::function<QString()> tipText);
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
    void removeIcon();

private:
    void onClick(TrayIcon::Click click);

    QWidget &window_;
    TrayIcon *tray_;
    std::function<QString()> tipText_;
    bool iconShown_ = false;
};

} // namespace quarn
