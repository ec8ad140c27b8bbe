/*
 * Decodes the auth API's user and session objects from JSON and writes a session back to JSON for
 * storage. Decoding goes through JsonDecoding's helpers, which throw BackendError(decoding) at the
 * first bad field. A session's user is decoded by BackendUser::decode, and toJson writes that
 * user's raw object, so decoding the stored JSON again gives the same fields.
 */
#include "account/BackendSession.h"

#include "account/BackendError.h"
#include "account/JsonDecoding.h"

using namespace JsonDecoding;

BackendUser BackendUser::decode(const QJsonValue &value)
{
    const QJsonObject json = object(value, "the user");
    BackendUser user;
    user.id = requiredUuid(json, "id");
    user.aud = requiredString(json, "aud");
    user.createdAt = requiredDateTime(json, "created_at");
    user.updatedAt = requiredDateTime(json, "updated_at");
    user.email = optionalString(json, "email");
    user.phone = optionalString(json, "phone");
    user.role = optionalString(json, "role");
    user.json = json;
    return user;
}

BackendSession BackendSession::decode(const QJsonValue &value, double nowSeconds)
{
    const QJsonObject json = object(value, "the session");
    BackendSession session;
    session.accessToken = requiredString(json, "access_token");
    session.tokenType = requiredString(json, "token_type");
    session.expiresIn = requiredNumber(json, "expires_in");
    // Example: with nowSeconds 1000 and "expires_in" 3600 but no "expires_at", the session expires
    // at 4600.
    session.expiresAt = optionalNumber(json, "expires_at").value_or(nowSeconds + session.expiresIn);
    session.refreshToken = requiredString(json, "refresh_token");
    const auto user = json.constFind(QLatin1String("user"));
    // A null "user" counts as missing here, before BackendUser::decode would reject it as not an
    // object.
    if (user == json.constEnd() || user->isNull())
        throw BackendError::decoding(QStringLiteral("“user” is missing"));
    session.user = BackendUser::decode(*user);
    session.providerToken = optionalString(json, "provider_token");
    session.providerRefreshToken = optionalString(json, "provider_refresh_token");
    const QJsonValue weak = json.value(QLatin1String("weak_password"));
    // json.value() gives Undefined for an absent key, so both an absent and a null "weak_password"
    // leave the field empty.
    if (!weak.isNull() && !weak.isUndefined())
        session.weakPassword = weak;
    return session;
}

QJsonObject BackendSession::toJson() const
{
    QJsonObject json{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("expires_at"), expiresAt},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user.json},
    };
    // Absent optional fields are left out rather than written as null; decode reads both the same
    // way.
    if (providerToken)
        json.insert(QStringLiteral("provider_token"), *providerToken);
    if (providerRefreshToken)
        json.insert(QStringLiteral("provider_refresh_token"), *providerRefreshToken);
    if (weakPassword)
        json.insert(QStringLiteral("weak_password"), *weakPassword);
    return json;
}
