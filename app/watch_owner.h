#pragma once
// One running program per watch. The first start on a state folder takes
// the lock file in it and listens on a local socket named after the folder;
// a later start on the same folder finds the lock taken, asks the running
// program over that socket to bring its window forward, and ends. The lock
// of a program that was killed is taken over: Qt finds its process gone.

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
        Owned,       // this program runs the watch
        HandedOver,  // another program runs it and brings its window forward
        Unreachable, // another program holds the lock but did not answer
        Unguarded,   // no lock can be kept there (the folder takes no files): run without one
    };

    explicit WatchOwner(QString stateFolder, QObject *parent = nullptr);
    ~WatchOwner() override;

    // Takes the watch, or hands over to the program that has it. Waits for
    // that program's answer for at most about a second; this runs before
    // any window is shown.
    Claim claim();

    // The local socket of the program that runs the watch in stateFolder:
    // in $XDG_RUNTIME_DIR where there is one, named after the folder's real path.
    static QString serverName(const QString &stateFolder);

signals:
    // Another start of this watch asked for the window.
    void comeForwardRequested();

private:
    void listen();
    bool handOver();

    QString stateFolder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace quarn
