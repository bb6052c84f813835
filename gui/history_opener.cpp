#include "gui/history_opener.h"

#include "core/error_boundary.h"
#include "gui/history_window.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace quarn {

HistoryOpener::HistoryOpener(QWidget &mainWindow, const WindowParts &parts, PriceHistory &history,
                             std::function<Route()> route)
    : QObject(&mainWindow), mainWindow_(mainWindow), history_(history), route_(std::move(route)),
      action_(new QAction(QStringLiteral("价格走势"), &mainWindow)), menu_(new QMenu(&mainWindow))
{
    action_->setObjectName("actPriceHistory");
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    action_->setShortcutContext(Qt::WindowShortcut);
    mainWindow_.addAction(action_);
    connect(action_, &QAction::triggered, this, GuardedHandler("open the price history", [this] { open(); }));
    menu_->setObjectName("mnuPriceHistory");
    menu_->addAction(action_);

    for (QWidget *widget : {parts.priceFrame, parts.priceLabel, parts.historyPriceLabel})
        widget->installEventFilter(this);
    const QString tip =
        QStringLiteral("双击查看价格走势 (%1)").arg(action_->shortcut().toString(QKeySequence::NativeText));
    for (QWidget *label : {parts.priceLabel, parts.historyPriceLabel})
        label->setToolTip(tip);
    for (QWidget *widget : {parts.priceFrame, parts.flightList})
        offerMenu(widget);
}

void HistoryOpener::offerMenu(QWidget *widget)
{
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // A list reports the position in its viewport.
    auto *scrollArea = qobject_cast<QAbstractScrollArea *>(widget);
    QWidget *origin = scrollArea ? scrollArea->viewport() : widget;
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this, origin](const QPoint &pos) { menu_->popup(origin->mapToGlobal(pos)); });
}

bool HistoryOpener::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonDblClick)
        return false;
    RunGuarded("open the price history", [this] { open(); });
    // Handled: the frame around a label does not open it a second time.
    return true;
}

void HistoryOpener::open()
{
    if (!window_) {
        // Owned by the main window, so it goes with it and stays above it.
        window_ = new HistoryWindow(history_, &mainWindow_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction *action : std::as_const(windowActions_))
            window_->offerAction(action);
        window_->showRoute(route_());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HistoryOpener::openRoute(const Route &route)
{
    const bool wasOpen = !window_.isNull();
    open();
    // A window that has just opened shows the watched route; the date asked for replaces it.
    if (wasOpen || route != route_())
        window_->showRoute(route);
}

void HistoryOpener::followRoute()
{
    if (window_)
        window_->showRoute(route_());
}

} // namespace quarn
