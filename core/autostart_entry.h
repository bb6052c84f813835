#pragma once
// Start at login, one entry per watch: an XDG autostart entry in
// $XDG_CONFIG_HOME/autostart, derovizarava.desktop for the first watch and
// derovizarava-watch-<name>.desktop for a further one, which the desktop
// session starts at login. It is set while the file is there and names a
// program; every start-up that finds it set writes it again with this
// copy's path, so that a moved program folder is followed.

#include "core/outcome.h"

#include <QString>

namespace quarn {

class AutoStartEntry {
public:
    // configHome: $XDG_CONFIG_HOME; without one there is no entry: it reads
    // as unset, and setting it fails. programPath: the running executable;
    // watchName: the watch it runs (empty for the first).
    AutoStartEntry(QString configHome, QString programPath, QString watchName = {});

    // The entry file; empty without a config folder.
    QString path() const;
    // The program the entry starts; empty when it is unset: missing, hidden
    // (the XDG way of deleting one), or naming no program.
    QString program() const;
    // Writes the entry for this program (and watch), replacing the file whole.
    Outcome set() const;
    // Done once the entry is gone, or was never there.
    Outcome remove() const;

private:
    QString configHome_;
    QString programPath_;
    QString watchName_;
};

} // namespace quarn
