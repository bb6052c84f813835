#pragma once
// Several watches of one program. The first watch keeps the state folder
// Quarn always had; every further watch has a name ("2", "3" … or one given
// with --watch) and a folder of its own beside the first, named
// "<program>-watch-<name>", so that a user who looks there finds each watch
// by its name. Each watch is one running program at most: a lock file in its
// state folder says which.

#include "core/settings_file.h"

#include <QList>
#include <QString>

namespace quarn {

// A name a further watch may have: 1 to 32 letters (Chinese too), digits,
// '-' or '_', not starting with '-'.
bool IsWatchName(const QString &name);
// The name a watch is known by: the first watch has none, so "1" is read as
// the first watch too; others stay as they are.
QString CanonicalWatchName(const QString &name);

// The folder that holds the folders of further watches: the user's state
// home, or the program's own folder where that keeps the first watch's state.
QString WatchesFolder(const QString &programPath, const QString &stateHome,
                      const QString &installFolder = InstalledProgramFolder());
// "<program>-watch-<name>": the folder of a further watch inside WatchesFolder.
QString WatchFolderName(const QString &programPath, const QString &watchName);

// The lock a running program holds in the state folder of its watch.
QString StateLockPath(const QString &stateFolder);

struct WatchListing {
    QString name;        // empty for the first watch
    QString stateFolder; // where its log.dat is kept
    QString caption;     // what a menu calls it (WatchCaption)
};

// The first watch, always, then every further watch that has a folder, in
// order of name (numbers by value).
QList<WatchListing> ListWatches(const QString &programPath, const QString &stateHome,
                                const QString &installFolder = InstalledProgramFolder());

// Makes the folder of a new watch, named by the lowest free number from 2,
// and returns its name; empty when no folder could be made. Two programs
// asking at once get different names: making a folder is what claims one.
QString CreateWatch(const QString &programPath, const QString &stateHome,
                    const QString &installFolder = InstalledProgramFolder());

// The route of a saved watch as the history window writes it ("北京 → 上海
// 12月20日"); "监视 2" (or "监视 1" for the first) while it names no route.
QString WatchCaption(const QString &watchName, const SavedValues &saved);

enum class Removal { Removed, Running, Failed };
// Moves a further watch's state folder into the desktop's trash, never
// deleting it, unless a program runs on it. The first watch is never
// removed: its folder may be the one the program itself lies in.
Removal RemoveWatch(const WatchListing &watch);

} // namespace quarn
