#pragma once

#include "account/BackendSession.h"

#include <QString>

#include <functional>
#include <optional>

class SecretStore;

// Keeps the current backend session in one keyring item, as JSON. Never falls back to a file:
// a keyring that cannot be read counts as no session; a keyring that cannot be written keeps the
// session in memory for this run (and says so once on standard error) so the user stays signed in
// until the program quits.
class SessionStore
{
public:
    using WarningSink = std::function<void(const QString &line)>;

    SessionStore(SecretStore &secrets, QString service, QString account);

    std::optional<BackendSession> load();
    void save(const BackendSession &session);
    void remove();

    // Where the one-line warnings go; standard error unless replaced. Lines never hold a token.
    void setWarningSink(WarningSink sink) { m_warn = std::move(sink); }

private:
    void warn(const QString &line);

    SecretStore &m_secrets;
    QString m_service;
    QString m_account;
    WarningSink m_warn;
    // What the keyring holds as far as this run knows; unset until a read succeeded. Once a write
    // failed, this is the only copy of the session.
    std::optional<std::optional<BackendSession>> m_known;
    bool m_warnedUnreadable = false;
};
