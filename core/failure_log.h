#pragma once
// quarn.log: a small file in the watch's state folder that keeps what went
// wrong and what the user was told, newest last, so that a bug report has
// something to attach. A failure the user cannot see is the worst thing a
// watcher can do; the log is where one that was caught or told can still be
// read afterwards.
//
// Lines go there through Qt's logging, in the "quarn" category (what the
// error boundary caught) and "quarn.told" (what the user was told):
// everything else Qt or a library says stays on standard error only. The
// file is kept to about kFailureLogBytes by starting a new one and keeping
// the one before as quarn.log.1.

#include "core/services.h"

#include <QLoggingCategory>
#include <QString>

namespace quarn {

Q_DECLARE_LOGGING_CATEGORY(lcQuarn)
Q_DECLARE_LOGGING_CATEGORY(lcTold)

inline constexpr qint64 kFailureLogBytes = 1024 * 1024;

// The log of the watch whose state is kept in stateFolder.
QString FailureLogPath(const QString &stateFolder);

// Appends one line: the time, the step (or what was told), the text.
// Thread-safe; a file that cannot be written loses the line (it also went to
// standard error).
void AppendToFailureLog(const QString &path, const QString &line, qint64 limitBytes = kFailureLogBytes);

// From now on, messages of the categories above also go to the log at path
// (an empty path: nowhere), besides wherever they went before.
void InstallFailureLog(const QString &path, qint64 limitBytes = kFailureLogBytes);

// The desktop services as the program hands them to the watch, with a line
// in the log for everything they tell the user: notifications and message
// boxes. What they are asked to do is unchanged.
class LoggedNotifier : public Notifier {
public:
    explicit LoggedNotifier(Notifier &inner) : inner_(inner) {}
    void notify(const QString &summary, const QString &body) override;
    void notifyWithAction(const QString &summary, const QString &body, const QString &actionText,
                          std::function<void()> action) override;
    void setActivationHandler(std::function<void()> handler) override;
    void setFallback(std::function<void(const QString &summary, const QString &body)> fallback) override;

private:
    Notifier &inner_;
};

class LoggedMessageBoxes : public MessageBoxes {
public:
    explicit LoggedMessageBoxes(MessageBoxes &inner) : inner_(inner) {}
    void show(const QString &text) override;
    bool confirm(const QString &text) override;

private:
    MessageBoxes &inner_;
};

} // namespace quarn
