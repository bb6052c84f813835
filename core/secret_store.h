#pragma once
// Where secrets (the mail password) live: the desktop's secret service,
// never a plain file. Calls return at once and answer later on the
// receiver's thread, and not at all once the receiver is gone.

#include "core/outcome.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quarn {

// The key a watch keeps a channel's secret under: the channel's key and the
// watch's state folder, so that each watch has its own ("email:<folder>").
inline QString WatchSecretKey(const QString &channelKey, const QString &stateFolder)
{
    return channelKey + QLatin1Char(':') + stateFolder;
}

// The channels that keep a secret in the store: e-mail, for its password.
inline QStringList ChannelsWithSecrets()
{
    return {QStringLiteral("email")};
}

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret, none when nothing is kept under the key; failed where the
    // store cannot be reached (then the secret is none too).
    virtual void read(const QString &key, QObject *receiver,
                      std::function<void(const Result<std::optional<QString>> &secret)> done) = 0;
    // An empty secret removes the entry.
    virtual void write(const QString &key, const QString &secret, QObject *receiver,
                       std::function<void(const Outcome &written)> done) = 0;
};

// The words a channel's row shows when the secret service cannot be reached
// (or the program has none): the mail password has no safe place, and
// e-mail stays off.
inline QString NoSecretServiceText()
{
    return QStringLiteral("桌面的密码保管服务（Secret Service）没有回应，邮件密码无处安全保存，邮件提醒不能使用");
}

} // namespace quarn
