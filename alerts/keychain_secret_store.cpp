#include "alerts/keychain_secret_store.h"

#include "core/error_boundary.h"

#include <QPointer>
#include <qt6keychain/keychain.h>

namespace quarn {

namespace {

const QString kService = QStringLiteral("Quarn");

QString ProblemOf(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return {};
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("没有得到使用桌面密码保管服务的许可，邮件提醒不能使用");
    default:
        return NoSecretServiceText();
    }
}

} // namespace

// A job has no parent and deletes itself once it has answered: QtKeychain's
// libsecret backend calls back into the job through a plain pointer, so a
// job must never go before its answer (as it would with a receiver as its
// parent). The answer reaches done through the receiver, and not at all
// once the receiver is gone.

void KeychainSecretStore::read(const QString &key, QObject *receiver,
                               std::function<void(const Result<std::optional<QString>> &)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, receiver, [done](QKeychain::Job *finished) {
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
        const QString problem = ProblemOf(*read);
        const bool found = read->error() == QKeychain::NoError;
        RunGuarded("answer a password read", [&] {
            done({{problem}, found ? std::optional<QString>(read->textData()) : std::nullopt});
        });
    });
    job->start();
}

void KeychainSecretStore::write(const QString &key, const QString &secret, QObject *receiver,
                                std::function<void(const Outcome &)> done)
{
    QKeychain::Job *job = nullptr;
    if (secret.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(kService);
    } else {
        auto *write = new QKeychain::WritePasswordJob(kService);
        write->setTextData(secret);
        job = write;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, receiver, [done](QKeychain::Job *finished) {
        const QString problem = ProblemOf(*finished);
        RunGuarded("answer a password write", [&] { done(Outcome{problem}); });
    });
    job->start();
}

} // namespace quarn
