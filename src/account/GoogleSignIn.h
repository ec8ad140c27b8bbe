#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

// Google sign-in for an installed application: the OAuth 2.0 authorisation-code flow with PKCE
// (S256), a random state and an OpenID Connect nonce. Google's page is shown by WebAuthentication;
// the callback comes back to a custom scheme formed from the client identifier, and the code is
// exchanged for tokens without a client secret (an installed application cannot keep one).
namespace GoogleSignIn {

// What the flow talks to. The process-wide values come from the application's configuration
// (AppServices); tests install their own.
struct Configuration
{
    QString clientID;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
};
const Configuration &configuration();
// Installs `configuration` for the calls that follow; none restores the application's.
void setConfiguration(std::optional<Configuration> configuration);

// Google's published endpoints.
inline constexpr char defaultAuthorizationEndpoint[] = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr char defaultTokenEndpoint[] = "https://oauth2.googleapis.com/token";

QString clientID();
// The client identifier's dot-separated labels in reverse order ("com.googleusercontent.apps.…").
QString callbackScheme();
// callbackScheme() + ":/oauth2redirect".
QString redirectURI();

// The two tokens of the token endpoint's answer; other keys of the answer are ignored.
struct Tokens
{
    QString idToken;
    QString accessToken;

    // Throws BackendError(decoding) for a body that is not JSON or lacks either token.
    static Tokens decode(const QByteArray &body);
};

class SignInError : public std::exception
{
public:
    enum class Kind {
        denied,              // the callback carried an "error" with a value (payload())
        missingClientID,     // the built-in client identifier is still the "TODO" placeholder
        invalidCallback,     // the callback's state is missing or wrong, or it has no code
        tokenExchangeFailed, // the token endpoint did not answer 200
        randomSourceFailed,  // the system could not give random bytes for the secrets
    };

    explicit SignInError(Kind kind, QString payload = {}, int status = 0);

    Kind kind() const { return m_kind; }
    const QString &payload() const { return m_payload; }
    // The token endpoint's status, for tokenExchangeFailed.
    int status() const { return m_status; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_payload;
    int m_status;
    QByteArray m_what;
};

// 43 characters of the Base64url alphabet from 32 random bytes. Throws SignInError
// (randomSourceFailed) when the system's random source fails.
QString randomURLSafeString();
// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QString &text);
// The PKCE challenge of a verifier: Base64url of its SHA-256, without padding.
QString codeChallenge(const QString &verifier);
// Google's authorisation endpoint with the nine query items of the request.
QUrl authorizationURL(const QString &verifier, const QString &state, const QString &nonce);

// The whole flow: Google's page, the callback's checks, the token exchange. `nonce` is what the ID
// token will carry. Throws SignInError, WebAuthenticationError (the user's cancel among them),
// and BackendError for transport and decoding failures, each as it came.
QCoro::Task<Tokens> signIn(QString nonce);
// The authorisation code and the PKCE verifier for the tokens.
QCoro::Task<Tokens> exchange(QString code, QString verifier);

} // namespace GoogleSignIn
