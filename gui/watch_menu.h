#pragma once
// The other watches, offered in the context menu beside "价格走势": "新的监视"
// starts a watch with a state of its own, every other watch is listed by
// its route to open it, and "删除监视" moves a further watch's state into the
// desktop's trash after a question, and removes what it kept outside its
// folder (its start-at-login entry, its mail password), so that it neither
// comes back at the next login nor hands them to a later watch of its name.
// The list is read afresh each time the menu opens, since other programs
// make and end watches meanwhile.

#include "core/services.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace quarn {

struct WatchListing;

class WatchMenu : public QObject {
    Q_OBJECT
public:
    // paths names this program and the watch it runs; secrets may be null
    // (no secret is kept anywhere).
    WatchMenu(QMenu &menu, WatchStarter &watches, MessageBoxes &messages, SecretStore *secrets, DesktopPaths paths);

    // Fills the entries as the menu is about to show them.
    void refresh();

private:
    void remove(const QString &watchName);
    // What a removed watch kept outside its folder.
    void forget(const WatchListing &watch, bool mailSetUp);

    QMenu &menu_;
    WatchStarter &watches_;
    MessageBoxes &messages_;
    SecretStore *secrets_;
    DesktopPaths paths_;
    QList<QAction *> entries_;
    QPointer<QMenu> removeMenu_;
};

} // namespace quarn
