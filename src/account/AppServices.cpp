/*
 * Reads the backend and Google sign-in settings once per process and serves them through small
 * getter functions. Each setting comes from its environment variable when that is set and
 * non-empty, and otherwise from the build's built-in value. The first call to any getter builds
 * one cached Configuration. The URLs are checked through checkSecureURL, and the first problem
 * found, in a fixed order, becomes the single configuration error. backendClient() builds the
 * shared client from these values on first use and ties its automatic renewal to the application's
 * state.
 */
#include "account/AppServices.h"

#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "account/GoogleSignIn.h"
#include "platform/SecretStore.h"

#include <QHostAddress>
#include <QRegularExpression>

#ifndef QUORVEL_DEFAULT_PROJECT_URL
#error "QUORVEL_DEFAULT_PROJECT_URL must be defined by the build"
#endif

namespace {

// An environment variable that is set but empty counts as unset, so the built-in value applies.
QString setting(const char *environmentName, const char *builtIn)
{
    const QString fromEnvironment = qEnvironmentVariable(environmentName);
    return fromEnvironment.isEmpty() ? QString::fromUtf8(builtIn) : fromEnvironment;
}

// Only the literal name localhost (in any case) or a loopback IP literal qualifies. No name lookup
// is made, so a host name that merely resolves to this machine is refused.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Every field keeps what was read even when a check fails, except the URLs, which stay empty when
// refused. error holds only the first failure.
struct Configuration
{
    QUrl projectURL;
    QString publishableKey;
    QString googleClientID;
    QUrl googleAuthorizationEndpoint;
    QUrl googleTokenEndpoint;
    std::optional<QString> error;
};

const Configuration &configuration()
{
    // Built once, on the first call from any getter; C++ runs the initialiser of a function-local
    // static a single time, even when the first calls are concurrent. Environment changes made
    // after that point are not seen.
    static const Configuration value = [] {
        Configuration c;
        const ProjectURLCheck url = checkProjectURL(setting("QUORVEL_PROJECT_URL", QUORVEL_DEFAULT_PROJECT_URL));
        c.projectURL = url.url;
        c.publishableKey = setting("QUORVEL_PUBLISHABLE_KEY", QUORVEL_DEFAULT_PUBLISHABLE_KEY);
        c.googleClientID = setting("QUORVEL_GOOGLE_CLIENT_ID", QUORVEL_DEFAULT_GOOGLE_CLIENT_ID);
        const ProjectURLCheck authorization = checkEndpointURL(
            setting("QUORVEL_GOOGLE_AUTHORIZATION_URL", GoogleSignIn::defaultAuthorizationEndpoint),
            QStringLiteral("The Google authorisation endpoint “%1” (QUORVEL_GOOGLE_AUTHORIZATION_URL)"));
        const ProjectURLCheck token =
            checkEndpointURL(setting("QUORVEL_GOOGLE_TOKEN_URL", GoogleSignIn::defaultTokenEndpoint),
                             QStringLiteral("The Google token endpoint “%1” (QUORVEL_GOOGLE_TOKEN_URL)"));
        c.googleAuthorizationEndpoint = authorization.url;
        c.googleTokenEndpoint = token.url;
        // Accepts one or more characters from '!' to '~', so a key containing a space, a tab or a
        // non-ASCII letter is refused.
        static const QRegularExpression headerSafe(QStringLiteral("^[\\x21-\\x7E]+$"));
        static const QRegularExpression clientID(QStringLiteral("^[0-9]+-[a-z0-9]+\\.apps\\.googleusercontent\\.com$"));
        // The checks run in this order and only the first failure is kept: a bad project URL hides
        // a bad key, and so on down to the token endpoint.
        if (!url.error.isEmpty())
            c.error = url.error;
        else if (!headerSafe.match(c.publishableKey).hasMatch())
            c.error = QStringLiteral("The publishable key (QUORVEL_PUBLISHABLE_KEY) must be one word of printable "
                                     "ASCII characters.");
        // A client identifier still at its "TODO" placeholder lets the program run; only the
        // sign-in refuses it, saying what to configure.
        else if (!c.googleClientID.startsWith(u"TODO") && !clientID.match(c.googleClientID).hasMatch())
            c.error = QStringLiteral("The Google client identifier (QUORVEL_GOOGLE_CLIENT_ID) must look like "
                                     "“123456789012-abc….apps.googleusercontent.com”.");
        else if (!authorization.error.isEmpty())
            c.error = authorization.error;
        else if (!token.error.isEmpty())
            c.error = token.error;
        return c;
    }();
    return value;
}

} // namespace

namespace {

// https, or plain http to this machine only, so that neither a bearer token nor an authorisation
// code travels in the clear; never a user name or a fragment.
ProjectURLCheck checkSecureURL(const QString &text, const QString &what, bool pathAllowed)
{
    // Every refusal returns an empty URL and the description followed by the reason. `what` must
    // contain %1, which receives the text as given.
    const auto refuse = [&](const QString &why) { return ProjectURLCheck{{}, what.arg(text) + u' ' + why}; };
    // StrictMode leaves malformed text invalid instead of correcting it, so such text fails the
    // check below.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return refuse(QStringLiteral("is not a valid URL with a host."));
    // The scheme is compared in lower case, so "HTTPS" passes as well.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http") {
        if (!isLoopbackHost(url.host()))
            return refuse(QStringLiteral("must use https; plain http is only allowed to this machine."));
    } else if (scheme != u"https") {
        return refuse(QStringLiteral("must use https."));
    }
    // For a project URL, this refusal reuses the no-path message.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return refuse(pathAllowed ? QStringLiteral("must not carry a user name, a query or a fragment.")
                                  : QStringLiteral("must name only the scheme and the host, without a path."));
    if (pathAllowed)
        return {url, {}};
    // A project URL accepts only an empty path or exactly "/"; any longer path is refused.
    if (!url.path().isEmpty() && url.path() != u"/")
        return refuse(QStringLiteral("must name only the scheme and the host, without a path."));
    // Drops the trailing slash and the path, so the base URL is scheme, host and port alone, and
    // callers can set a path on it directly.
    QUrl clean = url.adjusted(QUrl::StripTrailingSlash);
    clean.setPath(QString());
    return {clean, {}};
}

} // namespace

ProjectURLCheck checkProjectURL(const QString &text)
{
    return checkSecureURL(text, QStringLiteral("The project URL “%1” (QUORVEL_PROJECT_URL)"), false);
}

ProjectURLCheck checkEndpointURL(const QString &text, const QString &what)
{
    return checkSecureURL(text, what, true);
}

QUrl projectURL()
{
    return configuration().projectURL;
}

QString publishableKey()
{
    return configuration().publishableKey;
}

QString googleClientID()
{
    return configuration().googleClientID;
}

QUrl googleAuthorizationEndpoint()
{
    return configuration().googleAuthorizationEndpoint;
}

QUrl googleTokenEndpoint()
{
    return configuration().googleTokenEndpoint;
}

QUrl billingFunctionURL()
{
    QUrl url = projectURL();
    // A refused project URL is empty and stays empty here instead of becoming a bare path. setPath
    // replaces the path rather than appending to it, which works because the project URL has none.
    if (!url.isEmpty())
        url.setPath(QStringLiteral("/functions/v1/polar-billing"));
    return url;
}

std::optional<QString> configurationError()
{
    return configuration().error;
}

BackendClient &backendClient()
{
    // Created on the first call and never deleted, so the returned reference stays valid until the
    // process ends.
    static BackendClient *const client = [] {
        auto *c = new BackendClient(projectURL(), publishableKey(), SecretStore::instance(),
                                    QString::fromLatin1(keyringServiceIdentifier),
                                    QString::fromLatin1(sessionStorageKey));
        // Ties automatic renewal to the GUI application's active state; this does nothing when the
        // application object is not a QGuiApplication.
        c->auth().followApplicationState();
        return c;
    }();
    return *client;
}
