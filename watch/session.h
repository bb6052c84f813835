#pragma once
// Start-up and shut-down: the state file, the autostart entry, the desktop
// launcher, and what the window shows at start.

#include "core/autostart_entry.h"
#include "core/services.h"

namespace quarn {

class WatchView;
struct WatchState;

class Session {
public:
    Session(const Services &services, WatchView &view, WatchState &state);

    // Fills the lists, reads log.dat, mirrors the autostart entry into its
    // box and puts the saved route, prices and interval back. It starts no
    // watch: a restored route waits for the user's start command.
    void startUp();
    // Removes the tray icon, writes log.dat and places the desktop launcher
    // if the desktop has none of that name. Runs once, whoever asks first
    // (close, signal, end of the session).
    void shutDown();
    bool isShutDown() const { return shutDown_; }
    // Writes log.dat from what the watch holds now, as shut-down does.
    void saveState();

    // The autostart box was checked or cleared.
    void setAutoStart(bool on);

private:
    void loadSettings();
    void saveSettings();
    void applySavedValues();
    QString stateFilePath() const;
    void writeStateFile(const QByteArray &bytes);
    // Tells the user, once a run, that the watch settings cannot be kept.
    void reportUnsavedState(const QString &reason);

    const Services &services_;
    WatchView &view_;
    WatchState &state_;
    AutoStartEntry autoStart_;
    bool shutDown_ = false;
    bool unsavedStateReported_ = false;
};

} // namespace quarn
