#pragma once
// The desktop's secret service (GNOME Keyring, KWallet …) through QtKeychain.
// QtKeychain's insecure fallback, a plain settings file, stays off: where no
// secret service answers, the store says so and nothing is kept.

#include "core/secret_store.h"

namespace quarn {

class KeychainSecretStore : public SecretStore {
public:
    void read(const QString &key, QObject *receiver,
              std::function<void(const Result<std::optional<QString>> &)> done) override;
    void write(const QString &key, const QString &secret, QObject *receiver,
               std::function<void(const Outcome &)> done) override;
};

} // namespace quarn
