#include "account/SessionStore.h"

#include "account/BackendError.h"
#include "account/JsonDecoding.h"
#include "platform/SecretStore.h"

#include <QJsonDocument>

#include <cstdio>

SessionStore::SessionStore(SecretStore &secrets, QString service, QString account)
    : m_secrets(secrets), m_service(std::move(service)), m_account(std::move(account)),
      m_warn([](const QString &line) {
          std::fputs(qUtf8Printable(line + u'\n'), stderr);
          std::fflush(stderr);
      })
{
}

void SessionStore::warn(const QString &line)
{
    if (m_warn)
        m_warn(line);
}

std::optional<BackendSession> SessionStore::load()
{
    if (m_known)
        return *m_known;
    const SecretStore::ReadResult result = m_secrets.read(m_service, m_account);
    switch (result.status) {
    case SecretStore::ReadResult::Status::failed:
        // Not remembered: the keyring may answer the next time. Said once, not at every look.
        if (!m_warnedUnreadable) {
            m_warnedUnreadable = true;
            warn(QStringLiteral(
                     "Quorvel: the keyring could not be read (%1); continuing without a stored session.")
                     .arg(result.error));
        }
        return std::nullopt;
    case SecretStore::ReadResult::Status::notFound:
        m_known.emplace(std::nullopt);
        return std::nullopt;
    case SecretStore::ReadResult::Status::found:
        break;
    }
    try {
        // The expiry is always stored, so the time given here is never used.
        m_known.emplace(BackendSession::decode(JsonDecoding::parse(result.secret), 0));
    } catch (const BackendError &) {
        warn(QStringLiteral("Quorvel: the stored session is unreadable; continuing without it."));
        m_known.emplace(std::nullopt);
    }
    return *m_known;
}

void SessionStore::save(const BackendSession &session)
{
    m_known.emplace(session);
    const QByteArray json = QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact);
    QString error;
    if (!m_secrets.write(m_service, m_account, QStringLiteral("Quorvel sign-in session"), json, &error)) {
        warn(QStringLiteral("Quorvel: the keyring could not store the session (%1); it is kept in memory "
                            "until Quorvel quits.")
                 .arg(error));
    }
}

void SessionStore::remove()
{
    m_known.emplace(std::nullopt);
    QString error;
    if (!m_secrets.remove(m_service, m_account, &error)) {
        warn(QStringLiteral(
                 "Quorvel: the keyring could not delete the stored session (%1); this run is signed "
                 "out all the same.")
                 .arg(error));
    }
}
