// Billing: which product a plan buys, what the billing function is sent, and how each kind of reply
// ends (a page opened in the browser, or one of the error texts).
#include "common/AccountTestFixture.h"
#include "common/RecordingSystemLog.h"
#include "common/RecordingUrlOpener.h"

#include <QSignalSpy>
#include <QtTest>

using Reply = TestBackend::Reply;

namespace {

// The text expected for every billing failure that has no more specific message.
const QString genericFailure = QStringLiteral("Couldn't open Polar. Try again in a moment.");
// The text expected when the function replies with the no_billing_account error, whether the
// status is 400 or 200.
const QString noAccount = QStringLiteral("No billing account yet. Subscribe to a plan first.");

// Decodes a product from literal JSON through the same decoder used for server rows.
BillingProduct productOf(const char *json)
{
    return BillingProduct::decode(JsonDecoding::parse(json));
}

} // namespace

class TestAccountBilling : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a scripted reply, the error text the session must end with, and the one page
    // it must open.
    void billingReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");  // "*transport*": the platform's description of the failure
        QTest::addColumn<QString>("opened"); // empty: nothing opened

        const QString page = QStringLiteral("https://polar.example/portal/session-1");
        // A 200 with a usable address opens that address and leaves no error.
        QTest::newRow("200 with a url") << Reply(200, "{\"url\":\"https://polar.example/portal/session-1\"}") << QString() << page;
        // An address takes precedence: an error field beside it is ignored and the page still
        // opens.
        QTest::newRow("200 with a url and an error") << Reply(200, "{\"url\":\"https://polar.example/portal/session-1\",\"error\":\"no_billing_account\"}")
                                                     << QString() << page;
        // A number-valued field beside the address is expected to make the reply unusable, so
        // nothing opens and the generic text appears.
        QTest::newRow("200 with a url and a number") << Reply(200, "{\"url\":\"https://polar.example/portal/session-1\",\"amount\":5}")
                                                     << genericFailure << QString();
        // Only status 200 counts as success here; 201 with the same body is a failure.
        QTest::newRow("201 with a url") << Reply(201, "{\"url\":\"https://polar.example/portal/session-1\"}") << genericFailure << QString();
        QTest::newRow("400 no billing account") << Reply(400, R"({"error":"no_billing_account"})") << noAccount << QString();
        QTest::newRow("200 no billing account") << Reply(200, R"({"error":"no_billing_account"})") << noAccount << QString();
        // The dedicated no-account text needs a body with only the error field; an extra numeric
        // field gives the generic text.
        QTest::newRow("400 no billing account with a number") << Reply(400, R"({"error":"no_billing_account","code":400})")
                                                              << genericFailure << QString();
        QTest::newRow("500 another error") << Reply(500, R"({"error":"polar_unavailable"})") << genericFailure << QString();
        QTest::newRow("200 without url") << Reply(200, R"({"status":"ok"})") << genericFailure << QString();
        // An address that does not parse, or that uses a non-web scheme such as file or
        // javascript, is never passed to the opener.
        QTest::newRow("200 with a url that is no URL") << Reply(200, "{\"url\":\"http://exa mple.com/%zz\"}") << genericFailure << QString();
        QTest::newRow("200 with a local file") << Reply(200, "{\"url\":\"file:///etc/passwd\"}") << genericFailure << QString();
        QTest::newRow("200 with a script") << Reply(200, "{\"url\":\"javascript:alert(1)\"}") << genericFailure << QString();
        // Bodies that are not a JSON object, such as markup, an array or a truncated object, all
        // end in the generic text.
        QTest::newRow("200 not JSON") << Reply(200, "<html>checkout</html>") << genericFailure << QString();
        QTest::newRow("200 a list") << Reply(200, "[\"https://polar.example/\"]") << genericFailure << QString();
        QTest::newRow("200 cut off") << Reply(200, "{\"url\":\"https://polar.exa") << genericFailure << QString();
        // A dropped connection has no fixed expected text; the marker value is checked separately
        // in billingReplies.
        QTest::newRow("no connection") << Reply::dropped() << "*transport*" << QString();
    }
    void billingReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        QFETCH(QString, opened);
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        // Requests made during sign-in are cleared, so only the billing calls are inspected below.
        f.backend.clearRequests();
        f.backend.script("/functions/v1/polar-billing", reply);

        auto outcome = start(f.session->openBilling({{"action", "portal"}}));
        QTRY_VERIFY(outcome->done);
        // A transport failure must leave a non-empty message that differs from the generic text,
        // so the platform's own description is shown.
        if (error == u"*transport*") {
            QVERIFY(f.session->errorMessage());
            QVERIFY(!f.session->errorMessage()->isEmpty());
            QVERIFY(*f.session->errorMessage() != genericFailure);
        } else {
            QCOMPARE(f.session->errorMessage().value_or(QString()), error);
        }
        // A page is opened once, and only for rows that name one.
        QCOMPARE(opener.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        // Both busy flags must be clear after every outcome, failures included.
        QVERIFY(!f.session->isLoading());
        QVERIFY(!f.session->isWorking());

        // However many requests were sent, each one must have the same method, path, headers and
        // body.
        QVERIFY(!f.backend.requests().isEmpty());
        for (const TestHttpRequest &request : f.backend.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path, QStringLiteral("/functions/v1/polar-billing"));
            QVERIFY(request.rawQuery.isEmpty());
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.header("apikey"), QByteArray("test-publishable-key"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer user-access"));
            QCOMPARE(jsonBody(request), QJsonObject({{"action", "portal"}}));
            // apikey is counted case-insensitively and must occur exactly once, so a second copy
            // under different casing fails the test.
            int apikeys = 0;
            for (const auto &header : request.headers)
                apikeys += header.first.compare("apikey", Qt::CaseInsensitive) == 0;
            QCOMPARE(apikeys, 1);
        }
    }

    void checkoutSendsThePlan()
    {
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        const auto pro = f.session->product("pro");
        // The pro product must be present once the session has finished loading.
        QVERIFY(pro);
        f.backend.clearRequests();
        auto outcome = start(f.session->startCheckout(*pro));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(f.backend.requests().size(), 1);
        // Checkout sends only the action and the product's plan key, not the product identifier.
        QCOMPARE(jsonBody(f.backend.requests().first()), QJsonObject({{"action", "checkout"}, {"plan", "pro"}}));
        // Exactly one page, the checkout address, is opened and no error is left.
        QCOMPARE(opener.opened, QList<QUrl>{QUrl("https://polar.example/checkout/cs_123")});
        QVERIFY(!f.session->errorMessage());
    }

    void checkoutWithoutPlanSendsNothing()
    {
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        f.backend.clearRequests();
        auto outcome = start(f.session->startCheckout(
            productOf(R"({"polar_product_id":"p","kind":"subscription","display_name":"No plan"})")));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(f.session->errorMessage(), std::optional<QString>("Checkout is not configured yet."));
        // The short wait gives any late request time to arrive before the backend is checked for
        // none.
        QTest::qWait(20);
        QVERIFY(f.backend.requests().isEmpty());
        QVERIFY(opener.opened.isEmpty());
    }

    void withoutSessionNothingIsSent()
    {
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.start());
        // A second session on the same client that was never signed in, so it has no access token.
        AccountSession session(*f.client);
        QTRY_VERIFY(!session.isLoading());
        auto outcome = start(session.openBilling({{"action", "portal"}}));
        QTRY_VERIFY(outcome->done);
        // The missing session is reported without any request being sent and without any page
        // opening.
        QCOMPARE(session.errorMessage(), std::optional<QString>("Auth session missing."));
        QVERIFY(f.backend.requests().isEmpty());
        QVERIFY(opener.opened.isEmpty());
    }

    void expiringSessionIsRenewedFirst()
    {
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        // The clock moves to 20 seconds short of an hour after sign-in, which the test expects to
        // count as expiring.
        f.clock.advance(std::chrono::seconds(3600 - 20));
        f.backend.clearRequests();
        auto outcome = start(f.session->openBilling({{"action", "portal"}}));
        QTRY_VERIFY(outcome->done);
        // The token renewal request goes out first, and the billing call then carries the renewed
        // token.
        QCOMPARE(f.backend.requests().first().path, QStringLiteral("/auth/v1/token"));
        QCOMPARE(f.backend.requestsTo("/functions/v1/polar-billing").first().header("Authorization"),
                 QByteArray("Bearer renewed-access-1"));
        QCOMPARE(opener.opened.size(), 1);
    }

    void earlierErrorStaysUntilThePageOpens()
    {
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        // A first call fails with 500 and leaves the generic error in place.
        f.backend.script("/functions/v1/polar-billing", Reply(500, "{}"));
        auto failing = start(f.session->openBilling({{"action", "portal"}}));
        QTRY_VERIFY(failing->done);
        QCOMPARE(f.session->errorMessage(), std::optional<QString>(genericFailure));

        // The next call is held at the backend, so the state can be checked while the call is in
        // flight.
        f.backend.hold("/functions/v1/polar-billing");
        QSignalSpy errorChanged(f.session.get(), &AccountSession::errorMessageChanged);
        auto opening = start(f.session->openBilling({{"action", "portal"}}));
        QTRY_COMPARE(f.backend.heldCount(), 1);
        // The earlier error stays visible during the call instead of being cleared when it starts.
        QCOMPARE(f.session->errorMessage(), std::optional<QString>(genericFailure));
        f.backend.release("/functions/v1/polar-billing");
        QTRY_VERIFY(opening->done);
        // Success clears the error with exactly one errorMessageChanged signal.
        QVERIFY(!f.session->errorMessage());
        QCOMPARE(errorChanged.count(), 1);
        QCOMPARE(opener.opened.size(), 1);
    }

    void aPageTheDesktopRefusesIsReported()
    {
        RecordingUrlOpener opener;
        // The opener refuses, as a desktop would when it will not open an address.
        opener.accepts = false;
        RecordingSystemLog log;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        f.backend.script("/functions/v1/polar-billing",
                         Reply(200, "{\"url\":\"https://polar.example/portal?customer_session_token=polar_cst_secret#top\"}"));
        auto outcome = start(f.session->openBilling({{"action", "portal"}}));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(opener.opened.size(), 1);
        // The refusal is still reported as one open attempt, with its own message distinct from
        // the generic failure.
        QCOMPARE(f.session->errorMessage(),
                 std::optional<QString>("Couldn't open the billing page in your browser."));
        // The address is logged, but not the portal's session token.
        QCOMPARE(log.lines, QStringList{"Quorvel [error] Couldn’t open the billing page — the desktop refused "
                                        "the address: https://polar.example/portal"});
    }

    void aCallThatTimesOutSaysSo()
    {
        RecordingUrlOpener opener;
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        f.client->setTimeout(150); // in place of the minute a real call waits
        // The held call never answers, so only the client's timeout can end it.
        f.backend.hold("/functions/v1/polar-billing");
        auto outcome = start(f.session->openBilling({{"action", "portal"}}));
        // The 20-second wait leaves a wide margin over the 150 ms timeout.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QCOMPARE(f.session->errorMessage(), std::optional<QString>("The request timed out."));
        QVERIFY(opener.opened.isEmpty());
    }

    void productForPlan_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("product"); // empty: none
        // Both prod_a_pro and prod_z_pro are pro subscriptions, and prod_a_pro must win. Credits
        // products never count, even prod_credits_max, which has plan "max".
        QTest::newRow("pro") << "pro" << "prod_a_pro";
        QTest::newRow("max") << "max" << "prod_max";
        QTest::newRow("free") << "free" << QString();
        // An empty key must not match the credits product that has no plan.
        QTest::newRow("empty plan never matches a product without plan") << "" << QString();
        // Plan keys match case-sensitively.
        QTest::newRow("case matters") << "Pro" << QString();
    }
    void productForPlan()
    {
        QFETCH(QString, plan);
        QFETCH(QString, product);
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        // Ordered by identifier on the server; the first subscription of a plan wins.
        f.backend.setTable("billing_products",
                           QJsonArray{QJsonObject{{"polar_product_id", "prod_a_pro"}, {"kind", "subscription"}, {"plan", "pro"}, {"display_name", "Pro"}},
                                      QJsonObject{{"polar_product_id", "prod_credits"}, {"kind", "credits"}, {"credit_amount", 100}, {"display_name", "Pack"}},
                                      QJsonObject{{"polar_product_id", "prod_credits_max"}, {"kind", "credits"}, {"plan", "max"}, {"display_name", "Max pack"}},
                                      QJsonObject{{"polar_product_id", "prod_max"}, {"kind", "subscription"}, {"plan", "max"}, {"display_name", "Max"}},
                                      QJsonObject{{"polar_product_id", "prod_z_pro"}, {"kind", "subscription"}, {"plan", "pro"}, {"display_name", "Pro 2"}}});
        QTRY_VERIFY(!f.session->isLoading());
        // All five rows load, credits products included; only product() narrows them to
        // subscriptions.
        QCOMPARE(f.session->billingProducts().size(), 5);
        const auto found = f.session->product(plan);
        // The found product's identifier is compared, with an empty string standing for no
        // product.
        QCOMPARE(found ? found->polarProductID : QString(), product);
    }
};

// The tests run under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestAccountBilling)
#include "tst_accountbilling.moc"
