// The auth side of the backend client: when a session is renewed and what is sent for it, the
// auth-state events, sign-in and sign-out, and what the stored session survives.
#include "common/AccountTestFixture.h"
#include "common/KeepAliveServer.h"

#include <QtTest>

using Reply = TestBackend::Reply;

// Each slot builds its own AccountTestFixture, so backend scripts, recorded requests, the mock
// clock and the keyring start empty for every test and every data row.
class TestBackendAuth : public QObject
{
    Q_OBJECT
private slots:
    // The renewal threshold is 30 seconds: with 29 s left validSession renews, with exactly 30 s
    // it does not, and an expired session always renews.
    void validSessionRenewsOnlyNearExpiry_data()
    {
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<bool>("renewed");
        QTest::newRow("29 s left") << 29.0 << true;
        QTest::newRow("30 s left") << 30.0 << false;
        QTest::newRow("31 s left") << 31.0 << false;
        QTest::newRow("expired") << -600.0 << true;
        QTest::newRow("an hour left") << 3600.0 << false;
    }
    // validSession hands back the stored session when it is far enough from expiry, otherwise a
    // renewed one, and the keyring then holds whichever was returned. For example, 29 s gives
    // renewed-access-1 with one renewal, and 31 s gives stored-access with none.
    void validSessionRenewsOnlyNearExpiry()
    {
        QFETCH(double, expiresIn);
        QFETCH(bool, renewed);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", expiresIn);

        auto outcome = start(f.auth().validSession());
        QTRY_VERIFY(outcome->done);
        QVERIFY2(!outcome->error, qPrintable(outcome->error.value_or(QString())));
        const QString expected = renewed ? "renewed-access-1" : "stored-access";
        QCOMPARE((*outcome->value).accessToken, expected);
        QCOMPARE(f.backend.renewalCount(), renewed ? 1 : 0);
        QCOMPARE(f.keyringAccessToken(), expected);
    }

    void renewalSendsExactlyTheRefreshToken()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 5);
        auto subscription = f.auth().stateEvents();
        // The initial event is taken off the stream first, so the next event can only come from
        // the explicit renewal below.
        QCOMPARE(AccountTestFixture::nextEvent(*subscription)->event, AuthStateEvent::initialSession);
        // Requests made before this point are forgotten, so the counts below see the explicit
        // renewal alone.
        f.backend.clearRequests();
        auto outcome = start(f.auth().renewSession("stored-refresh"));
        QTRY_VERIFY(outcome->done);

        QCOMPARE(f.backend.requests().size(), 1);
        const TestHttpRequest &request = f.backend.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/auth/v1/token"));
        // The grant type travels in the query and the refresh token only in the JSON body.
        // Authorization carries the publishable key, not the user's access token.
        QCOMPARE(request.rawQuery, QByteArray("grant_type=refresh_token"));
        QCOMPARE(request.header("Apikey"), QByteArray("test-publishable-key"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer test-publishable-key"));
        QCOMPARE(request.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // The body must equal this one-field object exactly; any extra field fails the comparison.
        QCOMPARE(jsonBody(request), QJsonObject({{"refresh_token", "stored-refresh"}}));

        // A successful renewal is announced as tokenRefreshed, carrying the new session.
        const auto event = AccountTestFixture::nextEvent(*subscription);
        QVERIFY(event);
        QCOMPARE(event->event, AuthStateEvent::tokenRefreshed);
        QCOMPARE(event->session->accessToken, QStringLiteral("renewed-access-1"));
    }

    // A connection that closes after the server has read the request must not make the network
    // layer send it again: a refresh token or an ID token spent twice loses the session.
    void tokenRequestsAreSentAtMostOnce_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("renewal") << false;
        QTest::newRow("sign-in with an ID token") << true;
    }
    // A reply dropped after the request was read must come back to the caller as a transport error
    // saying the connection was lost, with exactly one token request received and the stored
    // session left as it was.
    void tokenRequestsAreSentAtMostOnce()
    {
        QFETCH(bool, signIn);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 3600);
        // dropped closes the connection without answering, so the client cannot tell whether the
        // token was spent.
        f.backend.script("/auth/v1/token", Reply::dropped());
        auto outcome = signIn ? start(f.auth().signInWithGoogleIDToken("id-token", "google-token", "nonce"))
                              : start(f.auth().renewSession("stored-refresh"));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorKind, BackendError::Kind::transport);
        QCOMPARE(outcome->errorText(), QStringLiteral("The network connection was lost."));
        QTest::qWait(200); // a second send would have arrived by now
        QCOMPARE(f.backend.requestsTo("/auth/v1/token").size(), 1);
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("stored-access"));
    }

    // The keep-alive server counts connections and records each request line, so a reused idle
    // connection or a repeated send would show in those two values.
    void aRenewalDoesNotReuseAnIdleConnection()
    {
        // A read left a kept-alive connection, which the server closes as the next request
        // arrives on it: the renewal goes out on a connection of its own, once, and succeeds.
        KeepAliveServer server;
        QVERIFY(server.start());
        MockClock clock;
        // The renewal POST gets a session that expires an hour after the mock clock's now; every
        // other request gets an empty JSON array.
        server.answer = [&clock](const QByteArray &line) -> QByteArray {
            if (line.startsWith("POST /auth/v1/token"))
                return TestBackend::sessionJson("renewed", "renewed-refresh", clock.nowSeconds() + 3600);
            return "[]";
        };
        MemorySecretStore secrets;
        // The client is built directly on the keep-alive server with an in-memory secret store,
        // not on the fixture's backend.
        BackendClient client(server.baseUrl(), AccountTestFixture::key, secrets, AccountTestFixture::service,
                             AccountTestFixture::account);
        // The stored session has 5 s left, so validSession below must renew it.
        secrets.items.insert({AccountTestFixture::service, AccountTestFixture::account},
                             TestBackend::sessionJson("stored-access", "stored-refresh", clock.nowSeconds() + 5));

        auto read = start(client.send(HttpCall{"GET", client.endpoint("/rest/v1/profiles"), {}, std::nullopt}));
        QTRY_VERIFY(read->done);
        QVERIFY2(!read->error, qPrintable(read->errorText()));
        // One connection after the read; it stays open idle for the renewal to avoid.
        QCOMPARE(server.connections, 1);

        auto renewal = start(client.auth().validSession());
        QTRY_VERIFY(renewal->done);
        QVERIFY2(!renewal->error, qPrintable(renewal->errorText()));
        QCOMPARE(renewal->value->accessToken, QStringLiteral("renewed"));
        // Exactly one token POST follows the read, so the renewal was neither retried nor sent
        // twice.
        QCOMPARE(server.requestLines,
                 (QList<QByteArray>{"GET /rest/v1/profiles", "POST /auth/v1/token?grant_type=refresh_token"}));
        QCOMPARE(server.connections, 2);
    }

    // With no expires_at in the reply, the expiry is the clock's now plus expires_in, so 1800
    // gives now + 1800 both in the returned session and in the keyring.
    void replyWithoutExpiryTimeExpiresAfterItsLifetime()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 5);
        // The session JSON is built and then stripped of expires_at, so only expires_in is left to
        // set the lifetime.
        QJsonObject reply =
            QJsonDocument::fromJson(TestBackend::sessionJson("fresh", "fresh-refresh", 0)).object();
        reply.remove("expires_at");
        reply.insert("expires_in", 1800);
        f.backend.script("/auth/v1/token", Reply(200, QJsonDocument(reply).toJson()));
        auto outcome = start(f.auth().validSession());
        QTRY_VERIFY(outcome->done);
        QCOMPARE((*outcome->value).expiresAt, f.clock.nowSeconds() + 1800);
        QCOMPARE(f.keyringSession()->expiresAt, f.clock.nowSeconds() + 1800);
    }

    // Without a stored session, validSession fails with "Auth session missing." before sending
    // anything.
    void validSessionWithoutStoredSessionFails()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        auto outcome = start(f.auth().validSession());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), QStringLiteral("Auth session missing."));
        QVERIFY(f.backend.requests().isEmpty());
    }

    // While one token request is held, three callers wait on it: two through validSession and one
    // through renewSession with the same refresh token. After 50 ms only one request has arrived,
    // and all three get renewed-access-1 from it.
    void overlappingRenewalsShareOneRequest()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 10);
        f.backend.hold("/auth/v1/token");
        auto first = start(f.auth().validSession());
        auto second = start(f.auth().validSession());
        auto third = start(f.auth().renewSession("stored-refresh"));
        QTRY_COMPARE(f.backend.heldCount(), 1);
        QTest::qWait(50); // a second request, if one were sent, would arrive meanwhile
        QCOMPARE(f.backend.heldCount(), 1);
        f.backend.release("/auth/v1/token");
        QTRY_VERIFY(first->done && second->done && third->done);
        for (const auto &outcome : {first, second, third})
            QCOMPARE((*outcome->value).accessToken, QStringLiteral("renewed-access-1"));
        QCOMPARE(f.backend.renewalCount(), 1);
    }

    // One failed request fails every caller waiting on it with the same text, taken from msg, and
    // the stored session stays.
    void overlappingRenewalsShareOneFailure()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 10);
        f.backend.script("/auth/v1/token", Reply(500, R"({"code":500,"msg":"Database error"})"));
        f.backend.hold("/auth/v1/token");
        auto first = start(f.auth().validSession());
        auto second = start(f.auth().validSession());
        QTRY_COMPARE(f.backend.heldCount(), 1);
        f.backend.release("/auth/v1/token");
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(first->errorText(), QStringLiteral("Database error"));
        QCOMPARE(second->errorText(), QStringLiteral("Database error"));
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("stored-access"));
    }

    // A tick renews when less than 120 s, four 30-second intervals, is left. At exactly 120 s it
    // waits, so 119 s renews and 120 s does not.
    void autoRenewalTick_data()
    {
        QTest::addColumn<double>("secondsLeft");
        QTest::addColumn<bool>("renews");
        QTest::newRow("119 s") << 119.0 << true;
        QTest::newRow("150 s") << 150.0 << false;
        QTest::newRow("120 s: four intervals") << 120.0 << false;
        QTest::newRow("90 s") << 90.0 << true;
        QTest::newRow("expired") << -45.0 << true;
    }
    // One tick alone: the stored session is renewed or kept by the rule above, with no loop
    // running.
    void autoRenewalTick()
    {
        QFETCH(double, secondsLeft);
        QFETCH(bool, renews);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", secondsLeft);
        auto outcome = start(f.auth().autoRenewalTick());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(f.backend.renewalCount(), renews ? 1 : 0);
        QCOMPARE(f.keyringAccessToken(),
                 renews ? QStringLiteral("renewed-access-1") : QStringLiteral("stored-access"));
    }

    // While the application is active, the loop sleeps on the mock clock and each 30-second
    // advance wakes it for one tick, so the renewal comes only once fewer than four intervals are
    // left.
    void autoRenewalRunsEvery30SecondsWhileActive()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 150);
        f.auth().setApplicationActive(true); // checks at once: 150 s is five intervals
        QTest::qWait(20);
        QCOMPARE(f.backend.renewalCount(), 0);
        f.clock.advance(std::chrono::seconds(30)); // 120 s: four intervals
        QTest::qWait(20);
        QCOMPARE(f.backend.renewalCount(), 0);
        f.clock.advance(std::chrono::seconds(30)); // 90 s
        // At 90 s, below four intervals, the tick renews.
        QTRY_COMPARE(f.backend.renewalCount(), 1);

        // Going inactive ends the loop's wait at once.
        f.auth().setApplicationActive(false);
        // No sleeper left on the mock clock means the loop has stopped waiting, not merely skipped
        // a tick.
        QTRY_COMPARE(f.clock.sleeperCount(), 0);
        // 130 steps of 30 s move the mock clock 3900 s on while inactive, and no renewal may
        // happen in that time.
        for (int i = 0; i < 130; ++i)
            f.clock.advance(std::chrono::seconds(30)); // well past the renewed session's expiry
        QTest::qWait(20);
        QCOMPARE(f.backend.renewalCount(), 1);

        // Becoming active again checks at once, and the session has expired by now, so a renewal
        // follows without advancing the clock.
        f.auth().setApplicationActive(true);
        QTRY_COMPARE(f.backend.renewalCount(), 2);
        f.auth().setApplicationActive(false);
        QTRY_COMPARE(f.clock.sleeperCount(), 0);
    }

    // With nothing stored, the active loop sends no request through 120 s of mock time.
    void autoRenewalWithoutSessionSendsNothing()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.auth().setApplicationActive(true);
        for (int i = 0; i < 4; ++i)
            f.clock.advance(std::chrono::seconds(30));
        QTest::qWait(20);
        QVERIFY(f.backend.requests().isEmpty());
        f.auth().setApplicationActive(false);
        // QCOMPARE rather than QTRY_COMPARE: going inactive must drop the sleeper at once.
        QCOMPARE(f.clock.sleeperCount(), 0);
    }

    // 401, 403 and 404 count as success; only the 500 and a lost connection reach the caller as
    // errors. The *transport* marker stands for any non-empty transport error.
    void signOutEverywhere_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("204") << Reply(204, {}, {}) << QString();
        QTest::newRow("401") << Reply(401, R"({"code":401,"msg":"invalid JWT"})") << QString();
        QTest::newRow("403") << Reply(403, R"({"code":403,"msg":"forbidden"})") << QString();
        QTest::newRow("404") << Reply(404, R"({"code":404,"msg":"User not found"})") << QString();
        QTest::newRow("500") << Reply(500, R"({"code":500,"msg":"Internal server error"})")
                             << QStringLiteral("Internal server error");
        QTest::newRow("no answer") << Reply::dropped() << QStringLiteral("*transport*");
    }
    void signOutEverywhere()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 3600);
        auto subscription = f.auth().stateEvents();
        QVERIFY(AccountTestFixture::nextEvent(*subscription)->session);
        f.backend.clearRequests();
        f.backend.script("/auth/v1/logout", reply);

        auto outcome = start(f.auth().signOutEverywhere());
        // Signed out locally before the request goes out.
        QVERIFY(!f.keyringSession());
        QVERIFY(!f.auth().storedSession());
        // The signedOut event is already waiting before the logout reply arrives.
        QCOMPARE(subscription->pendingCount(), 1);
        QTRY_VERIFY(outcome->done);

        if (error.isEmpty()) {
            QVERIFY2(!outcome->error, qPrintable(outcome->error.value_or(QString())));
        } else if (error == u"*transport*") {
            QCOMPARE(outcome->errorKind, BackendError::Kind::transport);
            QVERIFY(!outcome->error->isEmpty());
        } else {
            QCOMPARE(outcome->errorText(), error);
        }
        const auto event = AccountTestFixture::nextEvent(*subscription);
        QCOMPARE(event->event, AuthStateEvent::signedOut);
        QVERIFY(!event->session);
        QVERIFY(!f.keyringSession());

        // Qt's network layer sends a dropped request once more by itself.
        QVERIFY(!f.backend.requests().isEmpty());
        // At most one request when the server answers; two are allowed only for a dropped reply,
        // for the reason given above.
        QVERIFY(f.backend.requests().size() <= (reply.drop ? 2 : 1));
        for (const TestHttpRequest &request : f.backend.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path, QStringLiteral("/auth/v1/logout"));
            // Logout uses scope=global and the user's access token as bearer, sends no body and no
            // Content-Type.
            QCOMPARE(request.rawQuery, QByteArray("scope=global"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer stored-access"));
            QCOMPARE(request.header("Apikey"), QByteArray("test-publishable-key"));
            QCOMPARE(request.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
            QVERIFY(request.body.isEmpty());
            QVERIFY(!request.hasHeader("Content-Type"));
        }
    }

    // Without a stored session, sign-out succeeds at once: no request, no event.
    void signOutWithoutSessionDoesNothing()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        auto subscription = f.auth().stateEvents();
        QVERIFY(AccountTestFixture::nextEvent(*subscription));
        auto outcome = start(f.auth().signOutEverywhere());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QTest::qWait(20);
        QVERIFY(f.backend.requests().isEmpty());
        QCOMPARE(subscription->pendingCount(), 0);
    }

    void initialSessionEvent_data()
    {
        QTest::addColumn<double>("expiresIn"); // NaN: nothing stored
        QTest::addColumn<Reply>("renewal");
        QTest::addColumn<QString>("initialToken"); // empty: the event carries no session
        QTest::addColumn<QString>("keyringToken");
        // A stored session that isn't near expiry is announced as it is; an expiring one is
        // renewed first. When that renewal fails or the connection drops, the event carries no
        // session, yet the keyring keeps stored-access.
        QTest::newRow("nothing stored") << qQNaN() << Reply() << QString() << QString();
        QTest::newRow("valid session") << 3600.0 << Reply() << "stored-access"
                                       << "stored-access";
        QTest::newRow("expiring, renewed")
            << 10.0 << Reply(200, TestBackend::sessionJson("fresh-access", "fresh-refresh", 1'800'003'600))
            << "fresh-access"
            << "fresh-access";
        QTest::newRow("expiring, renewal fails")
            << 10.0 << Reply(500, R"({"code":500,"msg":"Database error"})") << QString() << "stored-access";
        QTest::newRow("expiring, offline") << 10.0 << Reply::dropped() << QString() << "stored-access";
    }
    void initialSessionEvent()
    {
        QFETCH(double, expiresIn);
        QFETCH(Reply, renewal);
        QFETCH(QString, initialToken);
        QFETCH(QString, keyringToken);
        AccountTestFixture f;
        QVERIFY(f.start());
        // A NaN row stores nothing, so the subscription starts with an empty keyring.
        if (!qIsNaN(expiresIn))
            f.storeSession("stored-access", "stored-refresh", expiresIn);
        f.backend.script("/auth/v1/token", renewal);

        // Subscribing is what produces the initial event, and for an expiring session it runs the
        // renewal scripted above before the event is delivered.
        auto subscription = f.auth().stateEvents();
        const auto event = AccountTestFixture::nextEvent(*subscription);
        QVERIFY(event);
        QCOMPARE(event->event, AuthStateEvent::initialSession);
        QCOMPARE(event->session ? event->session->accessToken : QString(), initialToken);
        QCOMPARE(f.keyringAccessToken(), keyringToken);
    }

    // A subscriber gets its own initial event and then every later change in order. The early one
    // sees signedIn and signedOut; the late one, subscribed after sign-in, sees an initial event
    // already carrying the Google session, then signedOut. Neither has anything more queued.
    void eachSubscriberGetsTheInitialEventThenEveryChange()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        auto early = f.auth().stateEvents();
        QCOMPARE(AccountTestFixture::nextEvent(*early)->event, AuthStateEvent::initialSession);

        auto signIn = start(f.auth().signInWithGoogleIDToken("id-token", "google-token", "raw-nonce"));
        QTRY_VERIFY(signIn->done);
        auto late = f.auth().stateEvents();
        auto signOut = start(f.auth().signOutEverywhere());
        QTRY_VERIFY(signOut->done);

        // Nothing was taken meanwhile: the stream kept everything.
        const auto earlySignedIn = AccountTestFixture::nextEvent(*early);
        QCOMPARE(earlySignedIn->event, AuthStateEvent::signedIn);
        QCOMPARE(earlySignedIn->session->accessToken, QStringLiteral("google-access"));
        QCOMPARE(AccountTestFixture::nextEvent(*early)->event, AuthStateEvent::signedOut);

        const auto lateInitial = AccountTestFixture::nextEvent(*late);
        QCOMPARE(lateInitial->event, AuthStateEvent::initialSession);
        QCOMPARE(lateInitial->session->accessToken, QStringLiteral("google-access"));
        QCOMPARE(AccountTestFixture::nextEvent(*late)->event, AuthStateEvent::signedOut);
        QCOMPARE(early->pendingCount(), 0);
        QCOMPARE(late->pendingCount(), 0);
    }

    // A next() call still waiting when the client is destroyed finishes with an empty value, which
    // marks the end of the stream.
    void streamEndsWhenTheClientGoes()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        auto subscription = f.auth().stateEvents();
        QVERIFY(AccountTestFixture::nextEvent(*subscription));
        auto waiting = start(subscription->next());
        QVERIFY(!waiting->done);
        f.client.reset();
        QTRY_VERIFY(waiting->done);
        QVERIFY(!*waiting->value);
    }

    void signInWithGoogleIDToken()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        auto subscription = f.auth().stateEvents();
        QVERIFY(AccountTestFixture::nextEvent(*subscription));
        auto outcome =
            start(f.auth().signInWithGoogleIDToken("the-id-token", "the-access-token", "the-raw-nonce"));
        QTRY_VERIFY(outcome->done);
        QVERIFY2(!outcome->error, qPrintable(outcome->error.value_or(QString())));
        QCOMPARE((*outcome->value).accessToken, QStringLiteral("google-access"));
        QCOMPARE((*outcome->value).user.id, QUuid(QString::fromLatin1(TestBackend::userId)));
        QCOMPARE((*outcome->value).user.email, QStringLiteral("ada@example.com"));

        // One request only: sign-in sends no renewal or profile read of its own.
        QCOMPARE(f.backend.requests().size(), 1);
        const TestHttpRequest &request = f.backend.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/auth/v1/token"));
        QCOMPARE(request.rawQuery, QByteArray("grant_type=id_token"));
        QCOMPARE(request.header("Apikey"), QByteArray("test-publishable-key"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer test-publishable-key"));
        QCOMPARE(request.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // The body must equal these five fields exactly, with the raw nonce passed through
        // unchanged and link_identity false.
        const QJsonObject expected{{"provider", "google"},
                                   {"id_token", "the-id-token"},
                                   {"access_token", "the-access-token"},
                                   {"nonce", "the-raw-nonce"},
                                   {"link_identity", false}};
        QCOMPARE(jsonBody(request), expected);

        QCOMPARE(f.keyringAccessToken(), QStringLiteral("google-access"));
        const auto event = AccountTestFixture::nextEvent(*subscription);
        QCOMPARE(event->event, AuthStateEvent::signedIn);
        QCOMPARE(event->session->accessToken, QStringLiteral("google-access"));
    }

    // A refused ID token gives the error_description text, stores nothing and announces nothing.
    void refusedIDTokenStoresNothing()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        auto subscription = f.auth().stateEvents();
        QVERIFY(AccountTestFixture::nextEvent(*subscription));
        f.backend.script("/auth/v1/token",
                         Reply(400, R"({"error":"invalid_request","error_description":"Bad ID token"})"));
        auto outcome = start(f.auth().signInWithGoogleIDToken("bad", "bad", "nonce"));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), QStringLiteral("Bad ID token"));
        QVERIFY(!f.keyringSession());
        QTest::qWait(20);
        QCOMPARE(subscription->pendingCount(), 0);
    }

    // The session-gone code is recognised wherever it appears: in error_code, in code, in error,
    // or only in the x-sb-error-code header.
    void sessionGoneRemovesTheStoredSession_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("refresh_token_not_found") << Reply(
            400,
            R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})");
        QTest::newRow("refresh_token_already_used") << Reply(
            400, R"({"code":"refresh_token_already_used","message":"Invalid Refresh Token: Already Used"})");
        QTest::newRow("session_not_found") << Reply(
            403,
            R"({"code":403,"error_code":"session_not_found","msg":"Session from session_id claim in JWT does not exist"})");
        QTest::newRow("session_expired")
            << Reply(400, R"({"error":"session_expired","error_description":"Session expired"})");
        QTest::newRow("code only in the header")
            << Reply(400, R"({"msg":"Invalid Refresh Token"})",
                     {{"Content-Type", "application/json"}, {"x-sb-error-code", "refresh_token_not_found"}});
    }
    // A renewal refused with one of these codes removes the stored session, announces signedOut
    // and reports "Auth session missing." instead of the backend's own text.
    void sessionGoneRemovesTheStoredSession()
    {
        QFETCH(Reply, reply);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 3600);
        auto subscription = f.auth().stateEvents();
        QVERIFY(AccountTestFixture::nextEvent(*subscription)->session);
        f.backend.script("/auth/v1/token", reply);
        auto outcome = start(f.auth().renewSession("stored-refresh"));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), QStringLiteral("Auth session missing."));
        QVERIFY(!f.keyringSession());
        const auto event = AccountTestFixture::nextEvent(*subscription);
        QCOMPARE(event->event, AuthStateEvent::signedOut);
        QVERIFY(!event->session);
    }

    // The stored session is removed only if it is still the one whose refresh token was refused. A
    // session saved while the request was held survives the refusal.
    void sessionGoneKeepsANewerSession()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 10);
        f.backend.script("/auth/v1/token",
                         Reply(400, R"({"error_code":"refresh_token_already_used","msg":"Already Used"})"));
        f.backend.hold("/auth/v1/token");
        auto renewal = start(f.auth().validSession());
        QTRY_COMPARE(f.backend.heldCount(), 1);
        // Meanwhile the user signs in again; the refused token belongs to the old session.
        f.backend.script("/auth/v1/token",
                         Reply(200, TestBackend::sessionJson("new-access", "new-refresh", 1'800'003'600)));
        f.auth().sessionStore().save(BackendSession::decode(
            JsonDecoding::parse(TestBackend::sessionJson("new-access", "new-refresh", 1'800'003'600)), 0));
        f.backend.release("/auth/v1/token");
        QTRY_VERIFY(renewal->done);
        QCOMPARE(renewal->errorText(), QStringLiteral("Auth session missing."));
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("new-access"));
    }

    // A renewal that completes after a sign-out is not written back: the caller gets "Auth session
    // missing." and both the keyring and storedSession stay empty.
    void renewalAfterSignOutDoesNotRestoreTheSession()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 10);
        f.backend.hold("/auth/v1/token");
        auto renewal = start(f.auth().validSession());
        QTRY_COMPARE(f.backend.heldCount(), 1);
        auto signOut = start(f.auth().signOutEverywhere());
        QTRY_VERIFY(signOut->done);
        f.backend.release("/auth/v1/token");
        QTRY_VERIFY(renewal->done);
        QCOMPARE(renewal->errorText(), QStringLiteral("Auth session missing."));
        QVERIFY(!f.keyringSession());
        QVERIFY(!f.auth().storedSession());
    }

    // Precedence is msg, then message, then error_description, then error, and a non-text value is
    // skipped. A JSON object with none of them gives "Unknown"; anything that isn't a JSON object,
    // including empty input, gives "Unexpected error".
    void authErrorDescriptions_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        QTest::newRow("msg first") << QByteArray(R"({"code":422,"msg":"From msg","message":"From message"})")
                                   << "From msg";
        QTest::newRow("message") << QByteArray(R"({"code":"validation_failed","message":"From message"})")
                                 << "From message";
        QTest::newRow("error_description before error")
            << QByteArray(R"({"error":"invalid_grant","error_description":"Bad grant"})") << "Bad grant";
        QTest::newRow("error alone") << QByteArray(R"({"error":"invalid_grant"})") << "invalid_grant";
        QTest::newRow("non-text msg skipped") << QByteArray(R"({"msg":42,"message":"Text"})") << "Text";
        QTest::newRow("none of them") << QByteArray(R"({"code":400})") << "Unknown";
        QTest::newRow("not JSON") << QByteArray("<html>Bad gateway</html>") << "Unexpected error";
        QTest::newRow("an array") << QByteArray(R"(["msg"])") << "Unexpected error";
        QTest::newRow("empty") << QByteArray() << "Unexpected error";
    }
    // The description is checked through the function itself and then through a real renewal,
    // where the same text arrives with errorKind auth and the session is kept.
    void authErrorDescriptions()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        QCOMPARE(authErrorDescription(body), description);

        // The same text reaches the caller of a failed renewal, and the session stays.
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 5);
        f.backend.script("/auth/v1/token", Reply(400, body));
        auto outcome = start(f.auth().validSession());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), description);
        QCOMPARE(outcome->errorKind, BackendError::Kind::auth);
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("stored-access"));
    }

    // A 200 reply that can't be decoded fails with a message naming the broken field or shape; a
    // dropped connection or a body cut short of its Content-Length fails as transport.
    void badRenewalRepliesKeepTheSession_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("description"); // empty: a transport failure in the platform's words
        const QByteArray good = TestBackend::sessionJson("x", "y", 1'800'003'600);
        QTest::newRow("not JSON") << Reply(200, "<html>ok</html>")
                                  << "The server’s reply couldn’t be read: it is not valid JSON.";
        QTest::newRow("cut-off JSON") << Reply(200, good.left(good.size() / 2))
                                      << "The server’s reply couldn’t be read: it is not valid JSON.";
        QTest::newRow("number in quotes")
            << Reply(200, QByteArray(good).replace(R"("expires_in":3600)", R"("expires_in":"3600")"))
            << "The server’s reply couldn’t be read: “expires_in” is not a number.";
        QTest::newRow("no user")
            << Reply(200,
                     R"({"access_token":"a","token_type":"bearer","expires_in":3600,"refresh_token":"r"})")
            << "The server’s reply couldn’t be read: “user” is missing.";
        QTest::newRow("user id not a UUID")
            << Reply(200, QByteArray(good).replace(TestBackend::userId, "not-a-uuid"))
            << "The server’s reply couldn’t be read: “id” is not a UUID.";
        QTest::newRow("an array") << Reply(200, "[]")
                                  << "The server’s reply couldn’t be read: the session is not a JSON object.";
        QTest::newRow("connection dropped") << Reply::dropped() << QString();
        QTest::newRow("body shorter than announced")
            << Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                               "500\r\n\r\n{\"access")
            << QString();
        // The body is a valid JSON array padded with 9 MiB of spaces, so its size alone is
        // refused, before any parsing.
        QTest::newRow("too large") << Reply(200, "[" + QByteArray(9 * 1024 * 1024, ' ') + "]")
                                   << "The server’s reply is too large.";
    }
    void badRenewalRepliesKeepTheSession()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, description);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("stored-access", "stored-refresh", 5);
        auto subscription = f.auth().stateEvents();
        f.backend.script("/auth/v1/token", reply);
        auto outcome = start(f.auth().validSession());
        // A longer timeout than QTRY_VERIFY's default gives the transport cases time to end.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QVERIFY(outcome->error);
        if (description.isEmpty()) {
            QCOMPARE(outcome->errorKind, BackendError::Kind::transport);
            QVERIFY(!outcome->error->isEmpty());
        } else {
            QCOMPARE(*outcome->error, description);
        }
        // Whatever the failure, both the keyring and the in-memory stored session still hold
        // stored-access.
        QCOMPARE(f.keyringAccessToken(), QStringLiteral("stored-access"));
        QCOMPARE(f.auth().storedSession()->accessToken, QStringLiteral("stored-access"));
        // The initial event carried no session (its own renewal failed the same way) and nothing
        // else was announced.
        const auto initial = AccountTestFixture::nextEvent(*subscription);
        QCOMPARE(initial->event, AuthStateEvent::initialSession);
        QCOMPARE(subscription->pendingCount(), 0);
    }
};

// A core application without a GUI is enough here: nothing in these tests follows the
// application's active state.
QTEST_GUILESS_MAIN(TestBackendAuth)
#include "tst_backendauth.moc"
