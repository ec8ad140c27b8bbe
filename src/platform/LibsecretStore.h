#pragma once

#include "platform/SecretStore.h"

// The Secret Service over D-Bus, through libsecret's synchronous calls. Items go to the default
// collection with the attributes "service" and "account".
class LibsecretStore final : public SecretStore
{
public:
    ReadResult read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QString &label, const QByteArray &secret,
               QString *error) override;
    bool remove(const QString &service, const QString &account, QString *error) override;
};
