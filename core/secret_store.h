#pragma once
// Where secrets (the mail password) live: the desktop's secret service,
// never a plain file. Calls return at once and answer later on the
// receiver's thread, and not at all once the receiver is gone.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace quarn {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // secret: none when nothing is kept under the key; problem: the store
    // cannot be reached, in plain words (then secret is none too).
    virtual void read(const QString &key, QObject *receiver,
                      std::function<void(std::optional<QString> secret, QString problem)> done) = 0;
    // An empty secret removes the entry.
    virtual void write(const QString &key, const QString &secret, QObject *receiver,
                       std::function<void(QString problem)> done) = 0;
};

} // namespace quarn
