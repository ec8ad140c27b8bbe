#pragma once

#include "account/AccountSession.h"
#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "account/BackendSession.h"
#include "account/GoogleSignIn.h"
#include "account/JsonDecoding.h"
#include "common/MemorySecretStore.h"
#include "common/MockClock.h"
#include "common/TaskOutcome.h"
#include "common/TestBackend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <memory>

// A backend client on a TestBackend, with its session in a MemorySecretStore and time on a
// MockClock. Construct it, then QVERIFY(fixture.start()).
struct AccountTestFixture
{
    static inline const QString service = QStringLiteral("test.quorvel.service");
    static inline const QString account = QStringLiteral("test.account");
    static inline const QString key = QStringLiteral("test-publishable-key");

    MockClock clock;
    TestBackend backend;
    MemorySecretStore secrets;
    std::unique_ptr<BackendClient> client;

    bool start()
    {
        if (!backend.start())
            return false;
        client = std::make_unique<BackendClient>(backend.baseUrl(), key, secrets, service, account);
        return true;
    }

    ~AccountTestFixture()
    {
        if (m_googleConfigured)
            GoogleSignIn::setConfiguration(std::nullopt);
    }

    // Google on the test backend, until the fixture ends: its authorisation page under
    // /google/auth, and its token endpoint under /google/token, which hands out tokens.
    void standInForGoogle(const QString &clientIdentifier = googleClientID)
    {
        backend.script(
            QStringLiteral("/google/token"),
            TestBackend::Reply(200, R"({"id_token":"google-id-token","access_token":"google-access-token",)"
                                    R"("expires_in":3599,"token_type":"Bearer"})"));
        QUrl token = backend.baseUrl();
        token.setPath(QStringLiteral("/google/token"));
        QUrl authorization = backend.baseUrl();
        authorization.setPath(QStringLiteral("/google/auth"));
        GoogleSignIn::setConfiguration(GoogleSignIn::Configuration{clientIdentifier, authorization, token});
        m_googleConfigured = true;
    }
    static inline const QString googleClientID =
        QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");

    // Where Google sends the browser from its page `page` when the user agrees: the state it was
    // given and a code.
    static std::optional<QUrl> grantedCallback(const QUrl &page)
    {
        const QString state = QUrlQuery(page).queryItemValue(QStringLiteral("state"));
        return QUrl(GoogleSignIn::redirectURI() + QStringLiteral("?state=") + state +
                    QStringLiteral("&code=the-code"));
    }

    BackendAuthClient &auth() { return client->auth(); }

    // A session left in the keyring by an earlier run, expiring `expiresIn` seconds from now. Once
    // the client is up, the store reads it as the program does at its start.
    void storeSession(const QString &accessToken, const QString &refreshToken, double expiresIn)
    {
        secrets.items.insert({service, account},
                             TestBackend::sessionJson(accessToken, refreshToken, clock.nowSeconds() + expiresIn));
        if (client)
            QVERIFY(auth().sessionStore().waitForKeyring(std::chrono::seconds(30)));
    }

    // Waits until the writes made so far have reached the keyring.
    void flushKeyring()
    {
        if (!client)
            return;
        auto outcome = ::start(auth().sessionStore().flushed());
        for (int i = 0; i < 3000 && !outcome->done; ++i)
            QTest::qWait(10);
        QVERIFY2(outcome->done, "the keyring writes did not finish");
    }

    // What the keyring holds once the writes made so far are done, as the next run would read it.
    std::optional<BackendSession> keyringSession()
    {
        flushKeyring();
        const auto it = secrets.items.constFind({service, account});
        if (it == secrets.items.constEnd())
            return std::nullopt;
        return BackendSession::decode(JsonDecoding::parse(*it), 0);
    }

    QString keyringAccessToken()
    {
        const auto session = keyringSession();
        return session ? session->accessToken : QString();
    }

    // Waits for the next auth-state event of `subscription`.
    static std::optional<AuthStateChange> nextEvent(AuthStateSubscription &subscription)
    {
        auto outcome = ::start(subscription.next());
        for (int i = 0; i < 500 && !outcome->done; ++i)
            QTest::qWait(10);
        if (!outcome->done || !outcome->value)
            return std::nullopt;
        return **outcome->value;
    }

private:
    bool m_googleConfigured = false;
};

// The same, with an account state on the client.
struct SessionFixture : AccountTestFixture
{
    std::unique_ptr<AccountSession> session;

    // Starts the backend with a full account and a stored session; the account starts loading.
    bool startSignedIn()
    {
        if (!start())
            return false;
        backend.fillAccount();
        storeSession("user-access", "user-refresh", 3600);
        session = std::make_unique<AccountSession>(*client);
        return true;
    }

    QStringList restPaths() const { return backend.restPaths(); }
};

inline QJsonObject jsonBody(const TestHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}
