/*
 * Returns the installed store while one is set, else a libsecret store built on first use.
 */
#include "platform/SecretStore.h"

#include "platform/LibsecretStore.h"

namespace {
SecretStore *installedStore = nullptr;
}

SecretStore &SecretStore::instance()
{
    static LibsecretStore secretService;
    return installedStore ? *installedStore : secretService;
}

void SecretStore::setInstance(SecretStore *store)
{
    installedStore = store;
}
