#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// The auth API's user. The program reads only id and email; the whole object is kept so that the
// stored session holds what the backend sent.
struct BackendUser
{
    QUuid id;
    QString aud;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> role;
    QJsonObject json;

    // Throws BackendError(decoding) when a required field is missing or of the wrong type.
    static BackendUser decode(const QJsonValue &value);
};

// The auth API's session. On the wire and in the keyring every field travels under the
// snake_case form of its name.
struct BackendSession
{
    QString accessToken;
    QString tokenType;
    double expiresIn = 0;
    double expiresAt = 0; // Unix seconds
    QString refreshToken;
    BackendUser user;
    std::optional<QString> providerToken;
    std::optional<QString> providerRefreshToken;
    std::optional<QJsonValue> weakPassword;

    // Decodes a session object. A reply without "expires_at" expires `expires_in` seconds after
    // `nowSeconds`. Throws BackendError(decoding).
    static BackendSession decode(const QJsonValue &value, double nowSeconds);
    QJsonObject toJson() const;
};

enum class AuthStateEvent {
    initialSession,
    passwordRecovery,
    signedIn,
    signedOut,
    tokenRefreshed,
    userUpdated,
    userDeleted,
    mfaChallengeVerified,
};

// One event of the auth-state stream, with the session it carries (if any).
struct AuthStateChange
{
    AuthStateEvent event;
    std::optional<BackendSession> session;
};
