#pragma once
// The ways into "提醒方式": an item in the context menus that hold "价格走势",
// Ctrl+, (the usual preferences shortcut) in the main window, and a button
// in the history window. One settings window at a time.

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

namespace quarn {

class AlertSettingsWindow;
class HistoryOpener;
class WatchController;

class AlertSettingsOpener : public QObject {
    Q_OBJECT
public:
    AlertSettingsOpener(QWidget &mainWindow, WatchController &controller, HistoryOpener *historyOpener);

    // Opens the window, or brings the open one forward.
    void open();

private:
    QWidget &mainWindow_;
    WatchController &controller_;
    QAction *action_;
    QPointer<AlertSettingsWindow> window_;
};

} // namespace quarn
