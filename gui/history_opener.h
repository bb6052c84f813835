#pragma once
// The ways into the history window from the main window, none of which moves
// or rewords anything there: a double click on the price frame or either
// price label, the context menu of the price frame and of the flight list,
// and Ctrl+H. One history window at a time; it follows a newly started watch.

#include "core/addresses.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace quarn {

class HistoryWindow;
class PriceHistory;

class HistoryOpener : public QObject {
    Q_OBJECT
public:
    // The parts of the main window the ways in are hung on.
    struct WindowParts {
        QWidget *priceFrame;        // double click, context menu
        QWidget *priceLabel;        // double click, tooltip
        QWidget *historyPriceLabel; // double click, tooltip
        QWidget *flightList;        // context menu
    };

    // route gives the route to show when the window opens.
    HistoryOpener(QWidget &mainWindow, const WindowParts &parts, PriceHistory &history, std::function<Route()> route);

    // Opens the window on the watched route, or brings the open one forward.
    void open();
    // Opens the window on this route and date (a nearby date of the watch),
    // or shows it in the open one.
    void openRoute(const Route &route);
    // A new watch started: an open window shows its route.
    void followRoute();
    // The context menu of the price frame and the flight list, for what
    // sits beside "价格走势".
    QMenu *menu() const { return menu_; }
    // An action the history window offers as a button too.
    void offerInWindow(QAction *action) { windowActions_ << action; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void offerMenu(QWidget *widget);

    QWidget &mainWindow_;
    PriceHistory &history_;
    std::function<Route()> route_;
    QAction *action_;
    QMenu *menu_;
    QPointer<HistoryWindow> window_;
    QList<QAction *> windowActions_;
};

} // namespace quarn
