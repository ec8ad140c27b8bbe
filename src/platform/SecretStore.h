#pragma once

#include <QByteArray>
#include <QString>

// The desktop's store of secrets (the Secret Service on Linux). One item is named by a service
// identifier and an account name. Calls are synchronous and quick, but for a read of a locked
// keyring, which asks it to unlock and waits for the user's answer to its prompt; an item that
// stays locked is a failed read. A store that cannot be reached fails every call with a reason
// instead of blocking or falling back to plain files.
class SecretStore
{
public:
    struct ReadResult
    {
        enum class Status { found, notFound, failed };
        Status status = Status::notFound;
        QByteArray secret; // only when found
        QString error;     // only when failed; never holds the secret
    };

    virtual ~SecretStore() = default;

    virtual ReadResult read(const QString &service, const QString &account) = 0;
    // Adds the item, or replaces its secret when it exists. False with a reason in `error` on failure.
    virtual bool write(const QString &service, const QString &account, const QString &label,
                       const QByteArray &secret, QString *error) = 0;
    // Deletes the item; an item that does not exist is no failure.
    virtual bool remove(const QString &service, const QString &account, QString *error) = 0;

    // The process-wide store: the Secret Service unless a test installed another one.
    static SecretStore &instance();
    // Installs `store` (not owned); nullptr restores the default.
    static void setInstance(SecretStore *store);
};
