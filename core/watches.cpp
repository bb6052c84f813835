#include "core/watches.h"

#include "core/price_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <algorithm>

namespace quarn {

namespace {

const QString kWatchInfix = QStringLiteral("-watch-");
constexpr int kLongestWatchName = 32;

QString ProgramName(const QString &programPath)
{
    const QString name = QFileInfo(programPath).fileName();
    return name.isEmpty() ? QStringLiteral("quarn") : name;
}

// Numbers in order of value ahead of other names, which go in text order.
bool WatchNameBefore(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qulonglong aValue = a.toULongLong(&aNumber);
    const qulonglong bValue = b.toULongLong(&bNumber);
    if (aNumber && bNumber)
        return aValue < bValue;
    if (aNumber != bNumber)
        return aNumber;
    return a < b;
}

SavedValues SavedValuesIn(const QString &stateFolder)
{
    QFile file(QDir(stateFolder).filePath(QStringLiteral("log.dat")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // log.dat is a few lines; anything longer is no state file of ours.
    return ParseSettingsFile(file.read(4096));
}

} // namespace

bool IsWatchName(const QString &name)
{
    if (name.isEmpty() || name.size() > kLongestWatchName || name.startsWith(QLatin1Char('-')))
        return false;
    return std::all_of(name.cbegin(), name.cend(),
                       [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'); });
}

QString CanonicalWatchName(const QString &name)
{
    return name == QLatin1String("1") ? QString() : name;
}

QString WatchesFolder(const QString &programPath, const QString &stateHome, const QString &installFolder)
{
    if (KeepsStateBesideProgram(programPath, stateHome, installFolder))
        return QFileInfo(QFileInfo(programPath).absolutePath()).absoluteFilePath();
    return stateHome;
}

QString WatchFolderName(const QString &programPath, const QString &watchName)
{
    return ProgramName(programPath) + kWatchInfix + watchName;
}

QString StateLockPath(const QString &stateFolder)
{
    return QDir(stateFolder).filePath(QStringLiteral("log.dat.lock"));
}

QList<WatchListing> ListWatches(const QString &programPath, const QString &stateHome, const QString &installFolder)
{
    QStringList names;
    const QString root = WatchesFolder(programPath, stateHome, installFolder);
    const QString prefix = ProgramName(programPath) + kWatchInfix;
    if (!root.isEmpty()) {
        const QStringList folders = QDir(root).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoSymLinks);
        for (const QString &folder : folders) {
            const QString name = folder.mid(prefix.size());
            if (IsWatchName(name) && !CanonicalWatchName(name).isEmpty())
                names << name;
        }
    }
    std::sort(names.begin(), names.end(), WatchNameBefore);
    names.prepend(QString());

    QList<WatchListing> watches;
    for (const QString &name : names) {
        const QString folder = StateFolder(programPath, stateHome, name, installFolder);
        watches.append({name, folder, WatchCaption(name, SavedValuesIn(folder))});
    }
    return watches;
}

QString CreateWatch(const QString &programPath, const QString &stateHome, const QString &installFolder)
{
    const QString root = WatchesFolder(programPath, stateHome, installFolder);
    if (root.isEmpty() || !QDir().mkpath(root))
        return {};
    // A bounded search: a folder that refuses every name fails in the end.
    for (int number = 2; number < 10000; ++number) {
        const QString name = QString::number(number);
        const QString folder = WatchFolderName(programPath, name);
        if (QFileInfo::exists(QDir(root).filePath(folder)))
            continue;
        if (QDir(root).mkdir(folder))
            return name;
        if (!QFileInfo::exists(QDir(root).filePath(folder)))
            return {}; // not taken by another program: the folder takes no new folders
    }
    return {};
}

QString WatchCaption(const QString &watchName, const SavedValues &saved)
{
    const std::optional<QDate> date = SavedDate(saved.date);
    if (saved.fromCity.size() > 1 && saved.toCity.size() > 1 && date)
        return RouteCaption(Route{saved.fromCity, saved.toCity, date->toString(QStringLiteral("yyyy-MM-dd"))});
    return QStringLiteral("监视 ") + (watchName.isEmpty() ? QStringLiteral("1") : watchName);
}

Removal RemoveWatch(const WatchListing &watch)
{
    const QString &stateFolder = watch.stateFolder;
    if (watch.name.isEmpty() || stateFolder.isEmpty() || !QFileInfo(stateFolder).isDir())
        return Removal::Failed;
    {
        // Taken for a moment: a program that runs on the watch holds it.
        QLockFile lock(StateLockPath(stateFolder));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            return lock.error() == QLockFile::LockFailedError ? Removal::Running : Removal::Failed;
    }
    // Qt 6.4 moves a file into the working folder when the home trash cannot
    // be made (a data folder that does not exist yet): made here first, and
    // nothing is moved without it.
    const QDir trash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"));
    if (!trash.mkpath(QStringLiteral("files")) || !trash.mkpath(QStringLiteral("info")))
        return Removal::Failed;
    return QFile::moveToTrash(stateFolder) ? Removal::Removed : Removal::Failed;
}

} // namespace quarn
