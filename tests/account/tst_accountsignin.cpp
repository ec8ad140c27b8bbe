// Google sign-in of the account state against the local test backend, with a fake browser and a
// fake Google token endpoint: the flags, what is sent to the backend, and what a failure leaves.
#include "account/AccountSession.h"
#include "account/GoogleSignIn.h"
#include "common/AccountTestFixture.h"
#include "common/FakeWebAuthentication.h"
#include "common/FailingRandomSource.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <cerrno>

using Reply = TestBackend::Reply;

namespace {

// The backend with a full account but no stored session, a fake Google (its token endpoint on the
// same local server, under /google/token) and a browser that comes back with a code.
struct SignInFixture : AccountTestFixture
{
    FakeWebAuthentication browser;
    std::unique_ptr<AccountSession> session;

    bool startSignedOut()
    {
        if (!start())
            return false;
        backend.fillAccount();
        standInForGoogle();
        browser.answer = grantedCallback;
        session = std::make_unique<AccountSession>(*client);
        return true;
    }

    QString nonceSentToGoogle() const
    {
        return browser.shown.isEmpty()
                   ? QString()
                   : QUrlQuery(browser.shown.last()).queryItemValue(QStringLiteral("nonce"));
    }
};


} // namespace

class TestAccountSignIn : public QObject
{
    Q_OBJECT
private slots:
    // The ID token goes to the backend with the raw nonce whose hash Google got; the user is
    // signed in before the listener hears of it, and the account is loaded when the call returns.
    void signInSignsInAndLoadsTheAccount()
    {
        SignInFixture f;
        QVERIFY(f.startSignedOut());
        QTRY_VERIFY(!f.session->isLoading());
        QSignalSpy working(f.session.get(), &AccountSession::isWorkingChanged);
        // Hold the listener's refresh and ours at the first query.
        f.backend.hold(QStringLiteral("/rest/v1/profiles"));

        auto outcome = start(f.session->signInWithGoogle());
        QVERIFY(f.session->isWorking());
        QTRY_VERIFY(f.backend.heldCount() >= 1);
        QVERIFY(f.session->isSignedIn());
        QVERIFY(f.session->isWorking());
        QVERIFY(!outcome->done);

        const QList<TestHttpRequest> idToken = f.backend.requestsTo(QStringLiteral("/auth/v1/token"));
        QCOMPARE(idToken.size(), 1);
        QCOMPARE(idToken.first().queryValue(QStringLiteral("grant_type")), QStringLiteral("id_token"));
        const QJsonObject body = jsonBody(idToken.first());
        QCOMPARE(body.value("id_token").toString(), QStringLiteral("google-id-token"));
        QCOMPARE(body.value("access_token").toString(), QStringLiteral("google-access-token"));
        const QString rawNonce = body.value("nonce").toString();
        QCOMPARE(rawNonce.size(), 43);
        QCOMPARE(f.nonceSentToGoogle(), GoogleSignIn::sha256Hex(rawNonce));
        QCOMPARE(f.nonceSentToGoogle().size(), 64);

        f.backend.release(QStringLiteral("/rest/v1/profiles"));
        QTRY_VERIFY(outcome->done);
        QVERIFY2(outcome->value, qPrintable(outcome->errorText()));
        QVERIFY(f.session->profile());
        QCOMPARE(f.session->creditBalance(), 120);
        QVERIFY(!f.session->isWorking());
        QVERIFY(!f.session->errorMessage());
        QCOMPARE(working.count(), 2);
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("google-access"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("backendAsked");
        QTest::newRow("the user cancels the browser") << "cancel"
                                                      << "The sign-in was cancelled." << false;
        QTest::newRow("the backend refuses the ID token")
            << "refused"
            << "Passed nonce and nonce in id_token should either both exist or not." << true;
        QTest::newRow("Google refuses") << "denied"
                                        << "Google refused the sign-in: access_denied" << false;
        QTest::newRow("no connection to the backend") << "offline"
                                                      << "*" << true;
        QTest::newRow("the random source fails") << "random"
                                                 << "The system’s random source failed: *" << false;
    }
    // Every failure is thrown as it came, after isWorking is back to false; the account is as it
    // was, without an error message.
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        QFETCH(bool, backendAsked);
        SignInFixture f;
        // An earlier failure's message (a sign-out without a connection), which the sign-in clears
        // at its start.
        f.storeSession("old-access", "old-refresh", 3600);
        QVERIFY(f.startSignedOut());
        f.backend.script(QStringLiteral("/auth/v1/logout"), Reply::dropped());
        QTRY_VERIFY(f.session->profile());
        auto signOut = start(f.session->signOut());
        QTRY_VERIFY(signOut->done);
        QTRY_VERIFY(f.session->errorMessage());
        QVERIFY(!f.session->isSignedIn());
        f.backend.clearRequests();

        std::optional<FailingRandomSource> random;
        if (failure == u"cancel")
            f.browser.answer = nullptr;
        else if (failure == u"refused")
            f.backend.script(QStringLiteral("/auth/v1/token"),
                             Reply(400,
                                   R"({"code":400,"error_code":"bad_oauth_callback","msg":"Passed nonce and )"
                                   R"(nonce in id_token should either both exist or not."})"));
        else if (failure == u"denied")
            f.browser.answer = [](const QUrl &) -> std::optional<QUrl> {
                return QUrl(GoogleSignIn::redirectURI() + QStringLiteral("?error=access_denied"));
            };
        else if (failure == u"offline")
            f.backend.script(QStringLiteral("/auth/v1/token"), Reply::dropped());
        else if (failure == u"random")
            random.emplace();

        QSignalSpy signedIn(f.session.get(), &AccountSession::isSignedInChanged);
        QSignalSpy profile(f.session.get(), &AccountSession::profileChanged);
        auto outcome = start(f.session->signInWithGoogle());
        QVERIFY(!f.session->errorMessage());
        if (failure == u"cancel") {
            QTRY_VERIFY(f.browser.isWaiting());
            QVERIFY(f.session->isWorking());
            f.browser.cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QVERIFY(outcome->error);
        if (error == u"*")
            QVERIFY(!outcome->errorText().isEmpty());
        else if (error.endsWith(u'*'))
            QVERIFY2(outcome->errorText().startsWith(error.chopped(1)), qPrintable(outcome->errorText()));
        else
            QCOMPARE(outcome->errorText(), error);
        QVERIFY(!f.session->isWorking());
        QVERIFY(!f.session->isSignedIn());
        QVERIFY(!f.session->errorMessage());
        QVERIFY(!f.keyringSession());
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(profile.count(), 0);
        QCOMPARE(!f.backend.requestsTo(QStringLiteral("/auth/v1/token")).isEmpty(), backendAsked);
        QVERIFY(f.backend.restPaths().isEmpty());
    }

    // A failed reload after the backend's sign-in shows in errorMessage; the sign-in still counts.
    void aFailedReloadStillSignsIn()
    {
        SignInFixture f;
        QVERIFY(f.startSignedOut());
        QTRY_VERIFY(!f.session->isLoading());
        f.backend.script(
            QStringLiteral("/rest/v1/credit_wallets"),
            Reply(500, R"({"code":"XX000","details":null,"hint":null,"message":"wallet down"})"));
        f.backend.script(
            QStringLiteral("/rest/v1/credit_wallets"),
            Reply(500, R"({"code":"XX000","details":null,"hint":null,"message":"wallet down"})"));
        auto outcome = start(f.session->signInWithGoogle());
        QTRY_VERIFY(outcome->done);
        QVERIFY2(outcome->value, qPrintable(outcome->errorText()));
        QVERIFY(f.session->isSignedIn());
        QVERIFY(!f.session->isWorking());
        QCOMPARE(f.session->errorMessage(), std::optional(QStringLiteral("wallet down")));
    }
};

QTEST_GUILESS_MAIN(TestAccountSignIn)
#include "tst_accountsignin.moc"
