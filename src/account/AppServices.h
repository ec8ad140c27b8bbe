#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class BackendClient;

// The backend's configuration and the process-wide backend client.
//
// The project URL, publishable key and Google client identifier are built in at compile time
// (CMake cache strings QUORVEL_PROJECT_URL, QUORVEL_PUBLISHABLE_KEY, QUORVEL_GOOGLE_CLIENT_ID) and
// may be overridden at run time by environment variables of the same names. Each is read once.

// The backend's base URL: scheme and host (and port) only. Empty when the configured text is
// refused; configurationError() then says why.
QUrl projectURL();
QString publishableKey();
QString googleClientID();
// Google's authorisation and token endpoints: the published ones, unless
// QUORVEL_GOOGLE_AUTHORIZATION_URL or QUORVEL_GOOGLE_TOKEN_URL name others (https, or http to this
// machine, as for the project URL), for a stand-in of Google in tests.
QUrl googleAuthorizationEndpoint();
QUrl googleTokenEndpoint();
// projectURL() + "/functions/v1/polar-billing".
QUrl billingFunctionURL();

// None when the configuration is usable; otherwise one line for the user, naming what is wrong.
std::optional<QString> configurationError();

// The one backend client, created on first use and kept until the process ends. Its session lives
// in the keyring; its automatic renewal follows the GUI application's active state.
BackendClient &backendClient();

// The keyring item of the session.
inline constexpr char keyringServiceIdentifier[] = "app.quorvel.desktop";
inline constexpr char sessionStorageKey[] = "quorvel.auth.token";

// The rules for a project URL, for any text: https with a host and nothing after it (a single
// trailing "/" is allowed); plain http only to this machine (localhost, 127.0.0.0/8, ::1), so that
// a bearer token never travels in the clear.
struct ProjectURLCheck
{
    QUrl url;      // valid when accepted
    QString error; // empty when accepted
};
ProjectURLCheck checkProjectURL(const QString &text);
// The same rules for an endpoint, which may have a path; `what` names it in the error
// ("The Google token endpoint “…” (QUORVEL_GOOGLE_TOKEN_URL)").
ProjectURLCheck checkEndpointURL(const QString &text, const QString &what);
