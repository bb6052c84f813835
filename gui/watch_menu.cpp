/*
 * Lists the other watches in a context menu and removes a watch on request. refresh runs when the
 * menu is built and again before each showing. It deletes only the actions it added last time
 * (kept in entries_) and its removal submenu, then rebuilds them from a fresh listing. A removal
 * goes from remove, which lists again, asks and moves the folder, to forget, which clears the
 * watch's start-at-login entry and its stored passwords.
 */
#include "gui/watch_menu.h"

#include "core/alert_settings.h"
#include "core/autostart_entry.h"
#include "core/error_boundary.h"
#include "core/secret_store.h"
#include "core/watches.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

namespace quarn {

WatchMenu::WatchMenu(QMenu &menu, WatchStarter &watches, MessageBoxes &messages, SecretStore *secrets,
                     DesktopPaths paths)
    : QObject(&menu), menu_(menu), watches_(watches), messages_(messages), secrets_(secrets), paths_(std::move(paths))
{
    // Made canonical so that refresh can match it against the names ListWatches returns.
    paths_.watchName = CanonicalWatchName(paths_.watchName);
    connect(&menu_, &QMenu::aboutToShow, this, GuardedHandler("list the watches", [this] { refresh(); }));
    refresh();
}

void WatchMenu::refresh()
{
    // Actions the menu had from elsewhere stay; only this object's own entries are replaced.
    qDeleteAll(entries_);
    entries_.clear();
    // The QPointer is null on the first run, so this delete does nothing then.
    delete removeMenu_;
    const auto add = [this](QAction *action) {
        menu_.addAction(action);
        entries_ << action;
        return action;
    };

    // Separates these entries from the menu's own.
    add(new QAction(&menu_))->setSeparator(true);
    QAction *newWatch = add(new QAction(QStringLiteral("新的监视"), &menu_));
    newWatch->setObjectName("actNewWatch");
    connect(newWatch, &QAction::triggered, this, GuardedHandler("start a new watch", [this] { watches_.openNew(); }));

    removeMenu_ = new QMenu(QStringLiteral("删除监视"), &menu_);
    removeMenu_->setObjectName("mnuRemoveWatch");
    const QList<WatchListing> all = ListWatches(paths_.programPath, paths_.stateHome);
    for (const WatchListing &watch : all) {
        // The running watch is offered neither for opening nor for removal.
        if (watch.name == paths_.watchName)
            continue;
        const QString name = watch.name;
        QAction *open = add(new QAction(watch.caption, &menu_));
        open->setObjectName("actOpenWatch");
        open->setData(name);
        connect(open, &QAction::triggered, this, GuardedHandler("open a watch", [this, name] { watches_.open(name); }));
        // The first watch stays: its folder may hold the program itself.
        if (name.isEmpty())
            continue;
        QAction *removal = removeMenu_->addAction(watch.caption);
        removal->setObjectName("actRemoveWatch");
        removal->setData(name);
        connect(removal, &QAction::triggered, this, GuardedHandler("remove a watch", [this, name] { remove(name); }));
    }
    // With nothing removable, for example only this watch and the first one, the submenu shows
    // greyed out.
    removeMenu_->setEnabled(!removeMenu_->isEmpty());
    add(new QAction(&menu_))->setSeparator(true);
    menu_.addMenu(removeMenu_);
}

void WatchMenu::remove(const QString &watchName)
{
    // Listed afresh: the watch may have gone or changed its route meanwhile.
    const QList<WatchListing> all = ListWatches(paths_.programPath, paths_.stateHome);
    const auto found =
        std::find_if(all.cbegin(), all.cend(), [&](const WatchListing &watch) { return watch.name == watchName; });
    // The first watch, whose name is empty, is refused here too, not only left out of the submenu.
    if (found == all.cend() || found->name.isEmpty())
        return;
    if (!messages_.confirm(QStringLiteral("删除监视“%1”？它的记录将移到回收站。").arg(found->caption)))
        return;
    // Read before its folder goes: whether it sent e-mail, and so may have a password kept.
    const AlertSettings alerts = AlertSettingsFile::inFolder(found->stateFolder).load();
    const bool mailSetUp =
        !alerts.mailServer.isEmpty() || !alerts.mailUser.isEmpty() || !alerts.mailRecipient.isEmpty();
    // On Running or Failed the folder stays, so nothing kept outside it is forgotten.
    switch (RemoveWatch(*found)) {
    case Removal::Removed:
        forget(*found, mailSetUp);
        break;
    case Removal::Running:
        messages_.show(QStringLiteral("监视“%1”正在运行，请先关闭它的窗口。").arg(found->caption));
        break;
    case Removal::Failed:
        messages_.show(QStringLiteral("无法将监视“%1”移到回收站。").arg(found->caption));
        break;
    }
}

void WatchMenu::forget(const WatchListing &watch, bool mailSetUp)
{
    const AutoStartEntry autoStart(paths_.configHome, paths_.programPath, watch.name);
    // A failure here is reported but does not stop the password removal below.
    if (!autoStart.remove().ok())
        messages_.show(QStringLiteral("监视“%1”已移到回收站，但它的开机自动启动项 %2 没能删除，下次登录时它仍会启动。")
                           .arg(watch.caption, autoStart.path()));
    if (!secrets_)
        return;
    // Removed whether or not one is kept: a password left behind would
    // serve the next watch of this name. Only where the watch sent e-mail
    // does a store that cannot be reached matter to the user.
    const QString caption = watch.caption;
    // Writing an empty string is how each channel's password is removed; every answer comes back
    // later through the callback, with this object as its context.
    for (const QString &channel : ChannelsWithSecrets())
        secrets_->write(
            WatchSecretKey(channel, watch.stateFolder), QString(), this,
            GuardedHandler("forget a removed watch's password", [this, caption, mailSetUp](const Outcome &removed) {
                // Without mail settings the user never set a password, so a failure stays silent.
                if (!removed.ok() && mailSetUp)
                    messages_.show(
                        QStringLiteral("监视“%1”已移到回收站，但它的邮件密码没能从桌面的密码保管服务中删除：%2")
                            .arg(caption, removed.problem));
            }));
}

} // namespace quarn
