// Price tracking with its alerts, the tray icon and the window state.

#include "core/frmMain.h"
#include "results/price.h"
#include "results/tray_icon.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace quarn {

namespace {
// The tooltip field of the notification icon holds 63 bytes and a NUL.
constexpr int kTrayTipBytes = 63;
} // namespace

void frmMain::SetPriceCaption(const QString &text)
{
    lblPrice->setText(text);
    Guarded([this] { lblPrice_Change(); });
}

void frmMain::SetHistoryPriceCaption(const QString &text)
{
    lblHistoryPrice->setText(text);
    Guarded([this] { lblHistoryPrice_Change(); });
}

void frmMain::lblPrice_Change()
{
    SetTrayTip(TrayTipText(lblPrice->text(), lblHistoryPrice->text()));
}

void frmMain::lblHistoryPrice_Change()
{
    SetTrayTip(TrayTipText(lblPrice->text(), lblHistoryPrice->text()));
}

void frmMain::TrackPrice(const QString &priceText)
{
    SetPriceCaption(ExtractDigits(priceText));

    const auto current = PriceValue(lblPrice->text());
    const auto watch = PriceValue(txtAlarmPrice->text());
    if (current && watch && *current < *watch) {
        Guarded([this] { RestoreFromTray(); });
        // The watch price follows the price down: only a further drop alerts again.
        txtAlarmPrice->setText(lblPrice->text());
        lblMessage->setText(QStringLiteral("当前价格小于您设置的关注价格，请关注！(关注价格已自动修改为当前价格)"));
        Guarded([this] { BringToTop(); });
    }

    if (lblHistoryPrice->text().size() > 1) {
        const auto history = PriceValue(lblHistoryPrice->text());
        if (history && current && *history > *current) {
            Guarded([this] { RestoreFromTray(); });
            SetHistoryPriceCaption(lblPrice->text());
            lblMessage->setText(QStringLiteral("当前价格是新的历史最低价格，请关注！"));
            Guarded([this] { BringToTop(); });
        }
    } else {
        // An empty or one-character history counts as none and is taken over silently.
        SetHistoryPriceCaption(lblPrice->text());
    }
}

void frmMain::Form_Resize()
{
    if (windowState() & Qt::WindowMinimized) {
        // Without a tray there is no icon to bring a hidden window back: stay
        // an ordinary minimised window.
        if (!platform_.tray || !platform_.tray->IsAvailable())
            return;
        // Hiding from inside the state change confuses some window managers.
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized)
                hide();
        });
        AddTrayIcon();
        SetTrayTip(TrayTipText(lblPrice->text(), lblHistoryPrice->text()));
    } else {
        RemoveTrayIcon();
    }
}

void frmMain::AddTrayIcon()
{
    if (!platform_.tray)
        return;
    platform_.tray->Show();
    trayIconShown_ = true;
}

void frmMain::RemoveTrayIcon()
{
    if (!platform_.tray || !trayIconShown_)
        return;
    platform_.tray->Hide();
    trayIconShown_ = false;
}

void frmMain::SetTrayTip(const QString &text)
{
    // Kept even while no icon shows; the next minimise sends it afresh anyway.
    if (platform_.tray)
        platform_.tray->SetToolTip(CutToGbkBytes(text, kTrayTipBytes));
}

void frmMain::RestoreFromTray()
{
    if (!(windowState() & Qt::WindowMinimized))
        return;
    RemoveTrayIcon();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

void frmMain::TrayWndProc(int click)
{
    switch (TrayIcon::Click(click)) {
    case TrayIcon::Click::Left:
    case TrayIcon::Click::Double:
        if (windowState() & Qt::WindowMinimized)
            setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
        break;
    case TrayIcon::Click::Right: // no menu
    case TrayIcon::Click::Middle:
        break;
    }
}

} // namespace quarn
