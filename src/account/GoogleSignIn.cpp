/*
 * Runs Google's sign-in for an installed application. signIn builds the secrets and the
 * authorisation address, waits for WebAuthentication to return the callback address, checks its
 * query and hands the code to exchange. exchange posts the code to the token endpoint and decodes
 * the two tokens. The client identifier and both endpoints come from configuration(), which
 * setConfiguration can replace. callbackScheme and redirectURI are derived from that identifier,
 * so the exchange sends the same redirect address as the authorisation request.
 */
#include "account/GoogleSignIn.h"

#include "account/AppServices.h"
#include "account/BackendClient.h"
#include "account/BackendError.h"
#include "account/JsonDecoding.h"
#include "platform/RandomSource.h"
#include "platform/WebAuthentication.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace GoogleSignIn {

namespace {

// Set by setConfiguration; while it holds a value it takes precedence over the application's
// configuration.
std::optional<Configuration> installedConfiguration;

constexpr int tokenTimeoutMilliseconds = 60'000;
// A token answer is a few kilobytes; anything far larger is not one.
constexpr qint64 maxTokenReplySize = 1024 * 1024;

QString base64URL(const QByteArray &bytes)
{
    // Base64url without "=" padding; 32 bytes give 43 characters.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

struct QueryItem
{
    QString name;
    std::optional<QString> value;
};

// The query of a callback address split into its items, in order; an item without "=" has no value.
QList<QueryItem> queryItems(const QUrl &url)
{
    QList<QueryItem> items;
    if (!url.isValid() || !url.hasQuery())
        return items;
    // The fully encoded query is split on "&" and "=" before decoding, so an encoded "&" or "="
    // inside a value stays part of it.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &part : query.split('&')) {
        const qsizetype equals = part.indexOf('=');
        // Only the first "=" splits, so "a=b=c" gives name "a" and value "b=c".
        if (equals < 0)
            items.append({QUrl::fromPercentEncoding(part), std::nullopt});
        else
            items.append({QUrl::fromPercentEncoding(part.left(equals)),
                          QUrl::fromPercentEncoding(part.mid(equals + 1))});
    }
    return items;
}

std::optional<QueryItem> firstItem(const QList<QueryItem> &items, const QString &name)
{
    for (const QueryItem &item : items) {
        // Only the first item of a name counts; a repeated "state" or "code" later in the query is
        // ignored.
        if (item.name == name)
            return item;
    }
    return std::nullopt;
}

QNetworkAccessManager &network()
{
    // Created on the first call and shared by every later token exchange. It is parented to the
    // application object, so a QCoreApplication must exist first, and the manager is destroyed
    // with it.
    static QNetworkAccessManager *const manager = [] {
        auto *m = new QNetworkAccessManager(qApp);
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *manager;
}

} // namespace

const Configuration &configuration()
{
    static const Configuration application{googleClientID(), googleAuthorizationEndpoint(),
                                           googleTokenEndpoint()};
    return installedConfiguration ? *installedConfiguration : application;
}

void setConfiguration(std::optional<Configuration> configuration)
{
    installedConfiguration = std::move(configuration);
}

QString clientID()
{
    return configuration().clientID;
}

QString callbackScheme()
{
    // Example: "a.b.c" gives "c.b.a"; empty labels from doubled or outer dots are dropped, so
    // ".a..b" gives "b.a".
    QStringList labels = clientID().split(u'.', Qt::SkipEmptyParts);
    std::reverse(labels.begin(), labels.end());
    return labels.join(u'.');
}

QString redirectURI()
{
    return callbackScheme() + QStringLiteral(":/oauth2redirect");
}

Tokens Tokens::decode(const QByteArray &body)
{
    const QJsonObject object = JsonDecoding::object(JsonDecoding::parse(body), "token answer");
    return Tokens{JsonDecoding::requiredString(object, "id_token"),
                  JsonDecoding::requiredString(object, "access_token")};
}

// m_what is declared last, so description() reads kind, payload and status that are already
// initialised.
SignInError::SignInError(Kind kind, QString payload, int status)
    : m_kind(kind), m_payload(std::move(payload)), m_status(status), m_what(description().toUtf8())
{
}

QString SignInError::description() const
{
    switch (m_kind) {
    case Kind::denied:
        return QStringLiteral("Google refused the sign-in: ") + m_payload;
    case Kind::missingClientID:
        return QStringLiteral(
            "No Google client identifier is configured — set QUORVEL_GOOGLE_CLIENT_ID to the "
            "desktop application’s client identifier.");
    case Kind::invalidCallback:
        return QStringLiteral("Google’s answer to the sign-in didn’t match the request.");
    case Kind::tokenExchangeFailed:
        return QStringLiteral("Google’s token endpoint refused the sign-in: HTTP %1").arg(m_status);
    case Kind::randomSourceFailed:
        return QStringLiteral("The system’s random source failed: ") + m_payload;
    }
    return {};
}

QString randomURLSafeString()
{
    std::array<std::byte, 32> bytes{};
    if (!RandomSource::instance().fill(bytes))
        throw SignInError(SignInError::Kind::randomSourceFailed,
                          QString::fromLocal8Bit(std::strerror(errno)));
    return base64URL(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString codeChallenge(const QString &verifier)
{
    // A 32-byte digest becomes a 43-character challenge; the token endpoint checks it against the
    // verifier sent at the exchange.
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QUrl authorizationURL(const QString &verifier, const QString &state, const QString &nonce)
{
    const QueryItems items{
        {QStringLiteral("client_id"), clientID()},
        {QStringLiteral("redirect_uri"), redirectURI()},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QStringLiteral("openid email profile")},
        {QStringLiteral("code_challenge"), codeChallenge(verifier)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("nonce"), nonce},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
    };
    QUrl url = configuration().authorizationEndpoint;
    // encodeQuery has already percent-encoded every item, so StrictMode takes the text as it is;
    // the scope's spaces, for instance, travel as "%20".
    url.setQuery(QString::fromLatin1(BackendClient::encodeQuery(items)), QUrl::StrictMode);
    return url;
}

QCoro::Task<Tokens> signIn(QString nonce)
{
    // Checked before any random bytes are drawn or any page is shown.
    if (clientID().startsWith(u"TODO"))
        throw SignInError(SignInError::Kind::missingClientID);
    const QString verifier = randomURLSafeString();
    const QString state = randomURLSafeString();
    const QUrl url = authorizationURL(verifier, state, nonce);
    const QString scheme = callbackScheme();

    const QUrl callback = co_await WebAuthentication::instance().start(url, scheme);

    const QList<QueryItem> items = queryItems(callback);
    // An "error" with a value is reported even when the state would not match; an "error" with no
    // value is ignored and the checks go on.
    if (const auto error = firstItem(items, QStringLiteral("error")); error && error->value)
        throw SignInError(SignInError::Kind::denied, *error->value);
    const auto returnedState = firstItem(items, QStringLiteral("state"));
    // The state must come back exactly as generated; a missing item, an item without a value or
    // any other text rejects the callback before the code is used.
    if (!returnedState || !returnedState->value || *returnedState->value != state)
        throw SignInError(SignInError::Kind::invalidCallback);
    const auto code = firstItem(items, QStringLiteral("code"));
    if (!code || !code->value)
        throw SignInError(SignInError::Kind::invalidCallback);

    const QString codeValue = *code->value;
    co_return co_await exchange(codeValue, verifier);
}

QCoro::Task<Tokens> exchange(QString code, QString verifier)
{
    const QueryItems form{
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), clientID()},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), redirectURI()},
    };
    QNetworkRequest request(configuration().tokenEndpoint);
    request.setTransferTimeout(tokenTimeoutMilliseconds);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = BackendClient::encodeQuery(form);

    // The deleter runs when the coroutine frame ends, on return or throw, and defers deletion to
    // the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network().post(request, body), [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    // Only the received count is watched, not a declared length; aborting finishes the reply and
    // ends the wait below.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
        if (received > maxTokenReplySize)
            raw->abort();
    });
    if (!raw->isFinished())
        co_await raw;

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived, so the failure is reported as transport with Qt's
    // error text.
    if (!status.isValid())
        throw BackendError(BackendError::Kind::transport, raw->errorString());
    // Only exactly 200 is accepted; any other status, other 2xx codes included, is a token
    // exchange failure carrying that status.
    if (status.toInt() != 200)
        throw SignInError(SignInError::Kind::tokenExchangeFailed, {}, status.toInt());
    co_return Tokens::decode(raw->readAll());
}

} // namespace GoogleSignIn
