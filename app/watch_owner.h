#pragma once
// One running program per watch. The first start on a state folder takes
// the lock file in it and listens on a local socket named after the folder,
// in the user's own runtime folder (mode 0700), so that no other user can
// pose as the running watch; a later start on the same folder finds the
// lock taken, asks the running program over that socket to bring its window
// forward, and ends. A watch that runs with no window has nothing to bring
// forward: it answers so, and the later start ends with its message; a
// start with no window never asks, it ends when the watch runs. The lock of
// a program that was killed is taken over: Qt finds its process gone.

#include "core/outcome.h"

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace quarn {

class WatchOwner : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Owned,        // this program runs the watch
        HandedOver,   // another program runs it and brings its window forward
        RunsHeadless, // another program runs it with no window: nothing comes forward
        Running,      // another program runs it, and this start has no window to hand over
        Unreachable,  // another program holds the lock but did not answer
        Unguarded,    // no lock can be kept there (the folder takes no files): run without one
    };
    // How this program runs the watch it claims.
    enum class Mode { Window, Headless };

    explicit WatchOwner(QString stateFolder, Mode mode = Mode::Window, QObject *parent = nullptr);
    // Lets the watch go: the socket and the lock.
    ~WatchOwner() override;

    // Takes the watch, or hands over to the program that has it. Waits for
    // that program's answer for at most about a second; this runs before
    // any window is shown.
    Claim claim();

    // Done where nothing stands in the way between starts of this watch;
    // otherwise why later starts cannot reach this program (an owned watch
    // that cannot listen), or why this start could not reach the program
    // that has the watch, in words for the user.
    Outcome reachable() const { return reachable_; }

    // The local socket of the program that runs the watch in stateFolder: in
    // the user's runtime folder, named after the folder's real path. Failed
    // where there is no such folder or the path is too long for a socket: no
    // socket anywhere else is trusted.
    static Result<QString> serverName(const QString &stateFolder);

signals:
    // Another start of this watch asked for the window.
    void comeForwardRequested();

private:
    void listen();
    Claim handOver();

    QString stateFolder_;
    Mode mode_;
    Outcome reachable_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace quarn
