#pragma once
// The verification window as a helper process of our own ("quarn-verifier"):
// a visible browser on the page reader's profile, in which the user passes a
// site's robot check by hand. The page service starts it, never beside a
// reader; the helper runs until the user closes its window.

#include "core/services.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <functional>
#include <vector>

class QProcess;

namespace quarn {

class ReaderPageVerifier : public QObject, public PageVerifier {
    Q_OBJECT
public:
    explicit ReaderPageVerifier(QString verifierProgram = defaultVerifierProgram(), QObject *parent = nullptr);
    // A window still open is asked to close, so that it keeps what the user
    // earned, and is killed if it does not go.
    ~ReaderPageVerifier() override;

    // Starts the window on the address. While one is open, another open
    // shows nothing new: the window already there is the one to use. Every
    // open's closed runs once, when that window has gone or could not be
    // started (then with why); never from inside open.
    void open(const QString &address, std::function<void(const QString &problem)> closed) override;
    bool isOpen() const override;

    // Asks the open window to close, as its close button would.
    void close();
    // The environment the next window starts in (by default this process's
    // own): the page service shows it on the display of the watch that asked.
    void setEnvironment(const QProcessEnvironment &environment);
    // The window's process id, or 0 while none is open.
    qint64 verifierPid() const;

    // The verification window of the running program, wherever a copy of it lies.
    static QString defaultVerifierProgram();

private:
    void windowGone(QProcess *process, const QString &problem);

    QString program_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    QProcess *process_ = nullptr;
    bool askedToClose_ = false; // the window's end was asked for: no failure of its own
    std::vector<std::function<void(const QString &)>> closed_;
};

} // namespace quarn
