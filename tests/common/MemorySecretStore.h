#pragma once

#include "platform/SecretStore.h"

#include <QMap>
#include <QPair>

// A secret store in memory, with switches that make it fail like an unreachable keyring.
class MemorySecretStore final : public SecretStore
{
public:
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int writeCount = 0;
    int readCount = 0;
    QMap<QPair<QString, QString>, QByteArray> items;

    ReadResult read(const QString &service, const QString &account) override
    {
        ++readCount;
        if (failReads)
            return {ReadResult::Status::failed, {}, QStringLiteral("keyring unreachable")};
        const auto it = items.constFind({service, account});
        if (it == items.constEnd())
            return {ReadResult::Status::notFound, {}, {}};
        return {ReadResult::Status::found, *it, {}};
    }

    bool write(const QString &service, const QString &account, const QString &, const QByteArray &secret,
               QString *error) override
    {
        ++writeCount;
        if (failWrites) {
            *error = QStringLiteral("keyring unreachable");
            return false;
        }
        items.insert({service, account}, secret);
        return true;
    }

    bool remove(const QString &service, const QString &account, QString *error) override
    {
        if (failRemoves) {
            *error = QStringLiteral("keyring unreachable");
            return false;
        }
        items.remove({service, account});
        return true;
    }
};
