#pragma once
// The watch's own settings beyond the original's controls, in watch.ini in
// the watch's state folder (beside log.dat, whose format stays as it is):
// each watch keeps its own.

#include "core/outcome.h"
#include "core/settings_table.h"

#include <QString>

namespace quarn {

struct WatchSettings {
    int nearbyDays = 0; // "前后天数": days either side of the chosen date; 0 reads the chosen date alone
};

// Every setting of watch.ini: its key and the field it fills; the defaults
// are WatchSettings's own.
inline const SettingsKey<WatchSettings> kWatchSettingsKeys[] = {
    {"nearby/days_either_side", &WatchSettings::nearbyDays, 0},
};

class WatchSettingsFile {
public:
    // "<state folder>/watch.ini"
    static WatchSettingsFile inFolder(const QString &stateFolder);
    explicit WatchSettingsFile(QString path) : path_(std::move(path)) {}

    const QString &path() const { return path_; }
    // Missing values come back as their defaults; a value beyond what the
    // window offers as the nearest it offers.
    WatchSettings load() const;
    Outcome save(const WatchSettings &settings) const;

private:
    QString path_;
};

} // namespace quarn
