// The Google sign-in flow: the random secrets, the authorisation request, the callback's checks
// and the token exchange, against a fake browser and a fake token endpoint on 127.0.0.1.
#include "account/BackendError.h"
#include "account/GoogleSignIn.h"
#include "common/FakeWebAuthentication.h"
#include "common/TaskOutcome.h"
#include "common/TestHttpServer.h"
#include "common/FailingRandomSource.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

#include <cerrno>

using namespace GoogleSignIn;
using Items = QList<QPair<QString, QString>>;

namespace {

// The client identifier's dot-separated parts reversed give testScheme, so
// "123…-abc….apps.googleusercontent.com" becomes "com.googleusercontent.apps.123…-abc…". The tests
// expect this scheme in the prepared browser schemes and in every redirect URI.
const QString testClientID =
    QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");
const QString testScheme =
    QStringLiteral("com.googleusercontent.apps.123456789012-abcdefghijklmnopqrstuvwxyz012345");
// The fake token endpoint returns this body with status 200 when no reply is queued. It holds both
// access_token and id_token, which decoding requires, plus further keys such as scope and
// refresh_token that decoding must tolerate.
const QByteArray grantedTokens =
    R"({"access_token":"ya29.access","expires_in":3599,"scope":"openid email profile",)"
    R"("token_type":"Bearer","id_token":"eyJ.id.token","refresh_token":"1//refresh"})";


// The query items of an address exactly as sent: names and values percent-decoded, in order.
Items rawItems(const QByteArray &query)
{
    // The query is split on '&', then each part is split at its first '='. Only percent escapes
    // are decoded, so "%2B" becomes '+' and a literal '+' stays '+', never a space. The checks on
    // exact encoding depend on this.
    Items items;
    for (const QByteArray &part : query.split('&')) {
        const qsizetype equals = part.indexOf('=');
        items.append(
            {QUrl::fromPercentEncoding(part.left(equals)), QUrl::fromPercentEncoding(part.mid(equals + 1))});
    }
    return items;
}

// The first item with the name wins, which is what the rows with duplicate state or code check
// against. An absent name gives a null string.
QString itemValue(const Items &items, const QString &name)
{
    for (const auto &[key, value] : items) {
        if (key == name)
            return value;
    }
    return {};
}

// Each test builds one fixture. start() runs the fake Google server and points the sign-in
// configuration at it, and answerWith() decides the fake browser's redirect before signIn is
// started. The destructor clears the configuration again, so fixtures must not overlap.
struct SignInFixture
{
    TestHttpServer google;
    FakeWebAuthentication browser;
    // Entries are used front to back, one per request to /token. A status of 0 means the
    // connection is dropped instead of answered.
    QList<QPair<int, QByteArray>> tokenReplies; // the next replies of the token endpoint; then 200

    // The default argument lets most tests use testClientID, while the placeholder test passes its
    // own identifier. It returns false only when the server cannot start, and in that case no
    // configuration is set.
    bool start(const QString &clientID = testClientID)
    {
        if (!google.start())
            return false;
        google.setHandler(
            [this](const TestHttpRequest &request, std::shared_ptr<TestHttpResponder> responder) {
                // Only /token is served. The authorisation page is never fetched from the server,
                // because the fake browser answers it, so any other path gets 404.
                if (request.path != u"/token") {
                    responder->respond(404, "{}");
                    return;
                }
                if (tokenReplies.isEmpty()) {
                    responder->respond(200, grantedTokens);
                    return;
                }
                // A dropped connection stays dropped: the network layer may try once more by itself.
                if (tokenReplies.first().first == 0) {
                    responder->drop();
                    return;
                }
                // Unlike a drop, an answered entry is removed, so the next request gets the
                // following entry or, once the list is empty, grantedTokens.
                const auto [status, body] = tokenReplies.takeFirst();
                responder->respond(status, body);
            });
        // Both endpoints share the server's base address and differ only in path.
        // authorizationRequestAndTokenExchange compares the shown page against the same path.
        QUrl authorization = google.baseUrl();
        authorization.setPath(QStringLiteral("/o/oauth2/v2/auth"));
        QUrl token = google.baseUrl();
        token.setPath(QStringLiteral("/token"));
        // The configuration is global to GoogleSignIn, which is why the destructor resets it to
        // nullopt.
        setConfiguration(Configuration{clientID, authorization, token});
        return true;
    }
    ~SignInFixture() { setConfiguration(std::nullopt); }

    // Google's redirect for the shown page: `query` with "{state}" replaced by the page's state.
    void answerWith(const QString &query)
    {
        // The state is read from the page actually shown, so the redirect can echo it without
        // knowing the random value. For example, "state={state}x&code=c3" with state S gives
        // "…:/oauth2redirect?state=Sx&code=c3". A null query adds no '?', which keeps "no query"
        // apart from an empty one.
        browser.answer = [query](const QUrl &page) -> std::optional<QUrl> {
            const QString state =
                itemValue(rawItems(page.query(QUrl::FullyEncoded).toLatin1()), QStringLiteral("state"));
            QString filled = query;
            filled.replace(QStringLiteral("{state}"), state);
            return QUrl(testScheme + QStringLiteral(":/oauth2redirect") +
                        (filled.isNull() ? QString() : u'?' + filled));
        };
    }

    // Only requests to /token are kept, so any other request the server recorded does not count
    // towards the one-exchange checks.
    QList<TestHttpRequest> tokenRequests() const
    {
        QList<TestHttpRequest> found;
        for (const TestHttpRequest &request : google.requests()) {
            if (request.path == u"/token")
                found.append(request);
        }
        return found;
    }
};

} // namespace

// Each slot builds its own fixture. Outcomes from start() are polled with QTRY until done, and
// then either the value or the error text is checked.
class TestGoogleSignIn : public QObject
{
    Q_OBJECT
private slots:
    void randomStringsAre43URLSafeCharactersAndDiffer()
    {
        // The pattern allows 43 characters from the URL-safe base64 alphabet with no '=' padding.
        // It is anchored at both ends, so longer or shorter strings fail.
        static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString text = randomURLSafeString();
            QVERIFY2(alphabet.match(text).hasMatch(), qPrintable(text));
            seen.insert(text);
        }
        // Fifty draws that give a set of size 50 means no two strings were equal.
        QCOMPARE(seen.size(), 50);
    }

    void aFailingRandomSourceFailsInsteadOfGivingZeros()
    {
        // The test expects randomURLSafeString to throw while this object is alive, rather than
        // return a string built from zeroed bytes.
        FailingRandomSource failing;
        try {
            randomURLSafeString();
            QFAIL("no error");
        } catch (const SignInError &error) {
            QCOMPARE(error.kind(), SignInError::Kind::randomSourceFailed);
            QVERIFY(error.description().startsWith(QStringLiteral("The system’s random source failed: ")));
        }
    }

    void hashes()
    {
        // sha256Hex gives the lowercase hexadecimal digest. codeChallenge gives the unpadded
        // URL-safe base64 of the verifier's SHA-256, the same value the exchange test computes
        // itself.
        QCOMPARE(sha256Hex(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // RFC 7636, appendix B.
        QCOMPARE(codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void callbackSchemeIsTheReversedClientID()
    {
        // Empty segments and the trailing dot are dropped when the parts are reversed:
        // "1-abc.apps..googleusercontent.com." gives "com.googleusercontent.apps.1-abc". The
        // endpoints are left empty because only the names are derived here.
        setConfiguration(Configuration{QStringLiteral("1-abc.apps..googleusercontent.com."), {}, {}});
        QCOMPARE(callbackScheme(), QStringLiteral("com.googleusercontent.apps.1-abc"));
        QCOMPARE(redirectURI(), QStringLiteral("com.googleusercontent.apps.1-abc:/oauth2redirect"));
        setConfiguration(std::nullopt);
    }

    void placeholderClientIDFailsBeforeAnyBrowser()
    {
        SignInFixture f;
        // The fixture starts normally, so the failure comes from checking the identifier, not from
        // a missing configuration.
        QVERIFY(f.start(QStringLiteral("TODO-set-QUORVEL_GOOGLE_CLIENT_ID.apps.googleusercontent.com")));
        auto outcome = start(signIn(QStringLiteral("nonce")));
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->error);
        QVERIFY2(outcome->errorText().contains(QStringLiteral("No Google client identifier is configured")),
                 qPrintable(outcome->errorText()));
        QVERIFY(outcome->errorText().contains(QStringLiteral("QUORVEL_GOOGLE_CLIENT_ID")));
        // The identifier is rejected before any scheme is prepared, any page is shown or any HTTP
        // request is made.
        QVERIFY(f.browser.preparedSchemes.isEmpty());
        QVERIFY(f.browser.shown.isEmpty());
        QVERIFY(f.google.requests().isEmpty());
    }

    // The nine items in order, and the PKCE pair checked end to end: the challenge sent to the
    // authorisation endpoint is the S256 of the verifier that the token request carries.
    void authorizationRequestAndTokenExchange()
    {
        SignInFixture f;
        QVERIFY(f.start());
        // The code arrives as "%2B", must reach the token form decoded as '+' and must be escaped
        // again as "%2B". Otherwise the endpoint could read a bare '+' as a space.
        f.answerWith(QStringLiteral("state={state}&code=4/0Ab-code%2Bplus&scope=email%20profile"));
        const QString nonce = sha256Hex(QStringLiteral("raw nonce"));
        auto outcome = start(signIn(nonce));
        QTRY_VERIFY(outcome->done);
        QVERIFY2(outcome->value, qPrintable(outcome->errorText()));
        QCOMPARE(outcome->value->idToken, QStringLiteral("eyJ.id.token"));
        QCOMPARE(outcome->value->accessToken, QStringLiteral("ya29.access"));

        QCOMPARE(f.browser.preparedSchemes, QStringList{testScheme});
        QCOMPARE(f.browser.shown.size(), 1);
        const QUrl page = f.browser.shown.first();
        QCOMPARE(page.adjusted(QUrl::RemoveQuery), QUrl(f.google.baseUrl().toString() + "/o/oauth2/v2/auth"));
        const QByteArray rawQuery = page.query(QUrl::FullyEncoded).toLatin1();
        // Spaces in the scope must be sent as %20 rather than '+'. The surrounding '&' on both
        // sides also pins scope to a middle position.
        QVERIFY2(rawQuery.contains("&scope=openid%20email%20profile&"), rawQuery.constData());
        const Items items = rawItems(rawQuery);
        QStringList names;
        for (const auto &item : items)
            names << item.first;
        QCOMPARE(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                     "code_challenge_method", "state", "nonce", "prompt"}));
        QCOMPARE(itemValue(items, "client_id"), testClientID);
        QCOMPARE(itemValue(items, "redirect_uri"), testScheme + ":/oauth2redirect");
        QCOMPARE(itemValue(items, "response_type"), QStringLiteral("code"));
        QCOMPARE(itemValue(items, "scope"), QStringLiteral("openid email profile"));
        QCOMPARE(itemValue(items, "code_challenge_method"), QStringLiteral("S256"));
        QCOMPARE(itemValue(items, "nonce"), nonce);
        QCOMPARE(itemValue(items, "prompt"), QStringLiteral("select_account"));
        // State and challenge are both 43 characters, the length checked for randomURLSafeString.
        QCOMPARE(itemValue(items, "state").size(), 43);
        QCOMPARE(itemValue(items, "code_challenge").size(), 43);

        const QList<TestHttpRequest> token = f.tokenRequests();
        QCOMPARE(token.size(), 1);
        QCOMPARE(token.first().method, QByteArray("POST"));
        QCOMPARE(token.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const Items form = rawItems(token.first().body);
        QStringList formNames;
        for (const auto &item : form)
            formNames << item.first;
        QCOMPARE(formNames,
                 (QStringList{"code", "client_id", "code_verifier", "grant_type", "redirect_uri"}));
        QCOMPARE(itemValue(form, "code"), QStringLiteral("4/0Ab-code+plus"));
        QVERIFY2(token.first().body.startsWith("code=4/0Ab-code%2Bplus&"), token.first().body.constData());
        QCOMPARE(itemValue(form, "client_id"), testClientID);
        QCOMPARE(itemValue(form, "grant_type"), QStringLiteral("authorization_code"));
        QCOMPARE(itemValue(form, "redirect_uri"), testScheme + ":/oauth2redirect");
        const QString verifier = itemValue(form, "code_verifier");
        QCOMPARE(verifier.size(), 43);
        // The challenge is recomputed here from the verifier in the form, independently of
        // codeChallenge, so a mismatched pair between the two requests would fail.
        const QByteArray s256 = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(itemValue(items, "code_challenge"), QString::fromLatin1(s256));
        // Verifier and state must be separate draws, not one value reused.
        QVERIFY(verifier != itemValue(items, "state"));
        // The exchange relies on PKCE alone, and no client secret is sent in the form.
        QVERIFY(!token.first().body.contains("secret"));
    }

    void callback_data()
    {
        // In the query column, "{state}" is filled with the real state by answerWith.
        QTest::addColumn<QString>("query"); // null: no query at all
        QTest::addColumn<QString>("error"); // empty: the sign-in goes on to the token request
        QTest::addColumn<QString>("code");  // the code sent to the token endpoint

        // Every mismatch (bad, missing or valueless state, a missing or valueless code, no query
        // at all) gives this one message instead of a reason per case.
        const QString invalid = QStringLiteral("Google’s answer to the sign-in didn’t match the request.");
        // An "error" with a value ends the sign-in even when state and code are valid. A bare
        // "error" with no '=' is ignored. For duplicated state or code, only the first occurrence
        // counts, and "code=" with an empty value still counts as a code.
        QTest::newRow("error with a value beats a valid code") << "error=access_denied&state={state}&code=c1"
                                                               << "Google refused the sign-in: access_denied"
                                                               << "";
        QTest::newRow("error without a value is ignored") << "error&state={state}&code=c2"
                                                          << ""
                                                          << "c2";
        QTest::newRow("state off by one character") << "state={state}x&code=c3" << invalid << "";
        QTest::newRow("state missing") << "code=c4" << invalid << "";
        QTest::newRow("state without a value") << "state&code=c5" << invalid << "";
        QTest::newRow("two states: the first counts") << "state={state}&state=other&code=c6"
                                                      << ""
                                                      << "c6";
        QTest::newRow("two states: a wrong first one fails")
            << "state=other&state={state}&code=c7" << invalid << "";
        QTest::newRow("no code") << "state={state}" << invalid << "";
        QTest::newRow("code without a value") << "state={state}&code" << invalid << "";
        QTest::newRow("empty code counts as a code") << "state={state}&code="
                                                     << ""
                                                     << "";
        QTest::newRow("two codes: the first counts") << "code=first&state={state}&code=second"
                                                     << ""
                                                     << "first";
        QTest::newRow("no query") << QString() << invalid << "";
    }
    void callback()
    {
        QFETCH(QString, query);
        QFETCH(QString, error);
        QFETCH(QString, code);
        SignInFixture f;
        QVERIFY(f.start());
        f.answerWith(query);
        auto outcome = start(signIn(QStringLiteral("n")));
        QTRY_VERIFY(outcome->done);
        // On success exactly one exchange must have carried the expected code. On failure the
        // callback must be rejected before any token request is made.
        if (error.isEmpty()) {
            QVERIFY2(outcome->value, qPrintable(outcome->errorText()));
            QCOMPARE(f.tokenRequests().size(), 1);
            QCOMPARE(itemValue(rawItems(f.tokenRequests().first().body), "code"), code);
        } else {
            QCOMPARE(outcome->errorText(), error);
            QVERIFY(f.tokenRequests().isEmpty());
        }
    }

    void tokenAnswer_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection drops
        QTest::addColumn<QByteArray>("body");
        // "*" means only the error kind is checked, because a dropped connection has no fixed
        // text.
        QTest::addColumn<QString>("error"); // empty: decodes; else how the error text starts

        QTest::newRow("200 with further keys") << 200 << grantedTokens << "";
        // Only status 200 counts as success, so 201 is refused even with a valid body.
        QTest::newRow("201") << 201 << grantedTokens
                             << "Google’s token endpoint refused the sign-in: HTTP 201";
        QTest::newRow("400 with a JSON error")
            << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Bad Request"})")
            << "Google’s token endpoint refused the sign-in: HTTP 400";
        QTest::newRow("no access_token")
            << 200 << QByteArray(R"({"id_token":"eyJ.id.token"})") << "The server’s reply couldn’t be read:";
        QTest::newRow("no id_token") << 200 << QByteArray(R"({"access_token":"ya29"})")
                                     << "The server’s reply couldn’t be read:";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>Hello</html>")
                                  << "The server’s reply couldn’t be read:";
        QTest::newRow("no answer") << 0 << QByteArray() << "*";
    }
    void tokenAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        SignInFixture f;
        QVERIFY(f.start());
        f.tokenReplies.append({status, body});
        // exchange is called directly with fixed code and verifier, so no browser step is
        // involved.
        auto outcome = start(exchange(QStringLiteral("code"), QStringLiteral("verifier")));
        // The longer timeout allows for the network layer retrying the dropped connection before
        // it reports a transport error.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        if (error.isEmpty()) {
            QVERIFY2(outcome->value, qPrintable(outcome->errorText()));
            QCOMPARE(outcome->value->idToken, QStringLiteral("eyJ.id.token"));
        } else if (error == u"*") {
            QCOMPARE(outcome->errorKind, std::optional(BackendError::Kind::transport));
        } else {
            QVERIFY2(outcome->errorText().startsWith(error), qPrintable(outcome->errorText()));
        }
    }

    // The user's cancel and other failures of the browser step come through unchanged.
    void browserFailuresPassThrough()
    {
        SignInFixture f;
        QVERIFY(f.start());
        auto cancelled = start(signIn(QStringLiteral("n")));
        // The cancel must wait until the browser is actually waiting, or there would be nothing to
        // cancel.
        QTRY_VERIFY(f.browser.isWaiting());
        f.browser.cancel();
        QTRY_VERIFY(cancelled->done);
        QCOMPARE(cancelled->errorText(), QStringLiteral("The sign-in was cancelled."));

        // The same fixture is reused, so this second sign-in also shows that the cancelled one
        // left the browser free.
        f.browser.canShow = false;
        auto noBrowser = start(signIn(QStringLiteral("n")));
        QTRY_VERIFY(noBrowser->done);
        QCOMPARE(noBrowser->errorText(), QStringLiteral("The sign-in page couldn’t be opened in a browser."));
        // A page that could not be shown leaves no wait pending, and neither failure reaches the
        // token endpoint.
        QVERIFY(!f.browser.isWaiting());
        QVERIFY(f.tokenRequests().isEmpty());
    }

    void randomFailureEndsTheSignInBeforeTheBrowser()
    {
        SignInFixture f;
        QVERIFY(f.start());
        // The sign-in must fail as soon as it draws its secrets, before any page is shown.
        FailingRandomSource failing;
        auto outcome = start(signIn(QStringLiteral("n")));
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->errorText().startsWith(QStringLiteral("The system’s random source failed: ")));
        QVERIFY(f.browser.shown.isEmpty());
    }
};

// The tests run without a GUI application and use only the core event loop that the QTRY macros
// spin.
QTEST_GUILESS_MAIN(TestGoogleSignIn)
#include "tst_googlesignin.moc"
