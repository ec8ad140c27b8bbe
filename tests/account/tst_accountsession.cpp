// The account state: what launch, the auth-state events and refresh() load and in which order, the
// fallback for the usage period, the all-or-nothing commit, change notifications, the usage headers
// of answers and sign-out.
#include "account/AccountSession.h"
#include "common/AccountTestFixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using Reply = TestBackend::Reply;
using Items = QList<QPair<QString, QString>>;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Expected filter on every per-user query: eq. followed by the user id in upper case; query items
// are compared exactly, so the prefix and the letter case are both checked.
const QString userFilter = QStringLiteral("eq.6F1C2B3A-9D8E-4F70-A1B2-C3D4E5F60718");

// Every change signal of the account, counted.
struct Spies
{
    // Each spy connects when constructed, so only emissions after the Spies object exists are
    // counted; tests build it after the initial load to count only the step under test.
    explicit Spies(AccountSession &s)
        : profile(&s, &AccountSession::profileChanged), creditBalance(&s, &AccountSession::creditBalanceChanged),
          monthlyUsage(&s, &AccountSession::monthlyUsageChanged),
          creditsUsed(&s, &AccountSession::creditsUsedThisMonthChanged),
          resetsAt(&s, &AccountSession::usageResetsAtChanged), renewsAt(&s, &AccountSession::renewsAtChanged),
          endsAt(&s, &AccountSession::subscriptionEndsAtChanged),
          status(&s, &AccountSession::subscriptionStatusChanged),
          products(&s, &AccountSession::billingProductsChanged), loading(&s, &AccountSession::isLoadingChanged),
          working(&s, &AccountSession::isWorkingChanged), error(&s, &AccountSession::errorMessageChanged),
          signedIn(&s, &AccountSession::isSignedInChanged)
    {
    }
    QSignalSpy profile, creditBalance, monthlyUsage, creditsUsed, resetsAt, renewsAt, endsAt, status, products,
        loading, working, error, signedIn;
};

} // namespace

// Drives AccountSession against the fixture's scripted backend and checks the requests it sends,
// the values it exposes and the change signals it emits.
class TestAccountSession : public QObject
{
    Q_OBJECT
private slots:
    void launchWithoutStoredSession()
    {
        SessionFixture f;
        QVERIFY(f.start());
        AccountSession session(*f.client);
        Spies spies(session);
        QVERIFY(!session.isSignedIn());
        // Loading is already on right after construction, before any event runs; the
        // stored-session check completes later, so its end is awaited by polling.
        QVERIFY(session.isLoading());

        QTRY_VERIFY(!session.isLoading());
        QVERIFY(!session.isSignedIn());
        QVERIFY(!session.profile());
        QCOMPARE(session.creditBalance(), 0);
        QCOMPARE(session.monthlyUsage(), 0);
        QCOMPARE(session.creditsUsedThisMonth(), 0);
        QVERIFY(!session.usageResetsAt() && !session.renewsAt() && !session.subscriptionEndsAt());
        QVERIFY(!session.subscriptionStatus());
        QVERIFY(session.billingProducts().isEmpty());
        QVERIFY(!session.errorMessage());
        QCOMPARE(session.accountEmail(), QString());
        // Without a stored session not a single backend request is made.
        QVERIFY(f.backend.requests().isEmpty());
        // Only the profile and the product list announce an unchanged value.
        QCOMPARE(spies.profile.count(), 1);
        QCOMPARE(spies.products.count(), 1);
        // Loading was on before the spies were attached, so only its switch back off is counted.
        QCOMPARE(spies.loading.count(), 1);
        for (QSignalSpy *spy : {&spies.creditBalance, &spies.monthlyUsage, &spies.creditsUsed, &spies.resetsAt,
                                &spies.renewsAt, &spies.endsAt, &spies.status, &spies.working, &spies.error,
                                &spies.signedIn})
            QCOMPARE(spy->count(), 0);
    }

    void launchWithStoredSessionLoadsTheAccount()
    {
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        AccountSession &session = *f.session;
        QVERIFY(session.isSignedIn());
        QVERIFY(session.isLoading());
        QCOMPARE(session.accountEmail(), QStringLiteral("ada@example.com")); // the stored user's
        QTRY_VERIFY(!session.isLoading());

        // Six requests in a fixed order: profile, wallet, usage-period procedure, latest
        // subscription, usage events, active products.
        QCOMPARE(f.restPaths(), (QStringList{"profiles", "credit_wallets", "rpc/my_usage_period", "subscriptions",
                                             "usage_events", "billing_products"}));
        const QList<TestHttpRequest> &requests = f.backend.requests();
        QCOMPARE(requests[0].query, (Items{{"select", "id,email,display_name,role,plan"}, {"id", userFilter}}));
        // The single-object Accept header makes the backend answer with one object instead of a
        // list; profile and wallet are fetched this way, which is why a missing wallet row fails.
        QCOMPARE(requests[0].header("Accept"), QByteArray("application/vnd.pgrst.object+json"));
        QCOMPARE(requests[1].query, (Items{{"select", "balance"}, {"user_id", userFilter}}));
        QCOMPARE(requests[1].header("Accept"), QByteArray("application/vnd.pgrst.object+json"));
        // The procedure is called with POST and neither query nor body, so only the bearer token
        // identifies the user to it.
        QCOMPARE(requests[2].method, QByteArray("POST"));
        QVERIFY(requests[2].query.isEmpty() && requests[2].body.isEmpty());
        QCOMPARE(requests[3].query, (Items{{"select", "created_at"}, {"user_id", userFilter},
                                            {"order", "created_at.desc.nullslast"}, {"limit", "1"}}));
        // The events query carries two lower bounds on created_at: the usage period start at
        // midnight UTC, and the latest subscription's created_at text as the backend returned it;
        // only positive credits_used rows are requested.
        QCOMPARE(requests[4].query, (Items{{"select", "credits_used"}, {"user_id", userFilter},
                                            {"credits_used", "gt.0"}, {"created_at", "gte.2027-01-05T00:00:00Z"},
                                            {"created_at", "gte.2027-01-05T10:11:12.5+00:00"}}));
        // Products are limited to active rows and sorted by product id with nulls last.
        QCOMPARE(requests[5].query, (Items{{"select", "polar_product_id,kind,plan,credit_amount,display_name"},
                                            {"active", "eq.true"}, {"order", "polar_product_id.asc.nullslast"}}));
        // Every request of the load carries the stored access token.
        for (const TestHttpRequest &request : requests)
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer user-access"));

        QVERIFY(session.profile());
        QCOMPARE(session.profile()->plan, QStringLiteral("pro"));
        QCOMPARE(session.creditBalance(), 120);
        QCOMPARE(session.monthlyUsage(), 17);
        QCOMPARE(session.creditsUsedThisMonth(), 5);
        const QDateTime reset(QDate(2027, 2, 5), QTime(0, 0), Qt::UTC);
        QCOMPARE(session.usageResetsAt(), std::optional<QDateTime>(reset));
        QCOMPARE(session.renewsAt(), std::optional<QDateTime>(reset)); // same instant, no fraction
        QVERIFY(!session.subscriptionEndsAt());                        // a bare date is no date and time
        QCOMPARE(session.subscriptionStatus(), std::optional<QString>("active"));
        // The second product confirms the ascending order asked for in the products query.
        QCOMPARE(session.billingProducts().size(), 2);
        QCOMPARE(session.billingProducts().at(1).polarProductID, QStringLiteral("prod_pro"));
        QVERIFY(!session.errorMessage());
        QVERIFY(session.isSignedIn());
    }

    void usagePeriodFallback_data()
    {
        QTest::addColumn<Reply>("procedure");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("periodStart");
        const QDateTime midJanuary = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC); // 2027-01-15
        // Every outcome that yields no usable period falls back the same way: empty list, null,
        // HTTP error, missing function, wrong field type or a body that is not JSON, and the
        // period start becomes the first day of the clock's current UTC month.
        QTest::newRow("empty list") << Reply(200, "[]") << midJanuary << "2027-01-01";
        QTest::newRow("null") << Reply(200, "null") << midJanuary << "2027-01-01";
        QTest::newRow("procedure fails") << Reply(500, R"({"message":"boom"})") << midJanuary << "2027-01-01";
        QTest::newRow("procedure missing")
            << Reply(404, R"({"code":"PGRST202","message":"Could not find the function"})") << midJanuary << "2027-01-01";
        QTest::newRow("period of the wrong shape") << Reply(200, R"([{"period_start":5,"requests_used":1}])")
                                                   << midJanuary << "2027-01-01";
        QTest::newRow("not JSON") << Reply(200, "oops") << midJanuary << "2027-01-01";
        // Late on 31 January in New York is already February in UTC.
        QTest::newRow("month of UTC, not local")
            << Reply(200, "[]") << QDateTime(QDate(2027, 1, 31), QTime(23, 30), Qt::OffsetFromUTC, -5 * 3600)
            << "2027-02-01";
    }
    void usagePeriodFallback()
    {
        QFETCH(Reply, procedure);
        QFETCH(QDateTime, now);
        QFETCH(QString, periodStart);
        SessionFixture f;
        // The clock is set before start so the fallback month is derived from this time.
        f.clock.setNow(now);
        QVERIFY(f.startSignedIn());
        // The scripted reply and the monthly table are set after startSignedIn returns and still
        // take effect, because the load runs later from the event loop and is awaited below.
        f.backend.script("/rest/v1/rpc/my_usage_period", procedure);
        f.backend.setTable("monthly_usage", QJsonArray{QJsonObject{{"requests_used", 9}}});
        QTRY_VERIFY(!f.session->isLoading());

        // The fallback inserts a monthly_usage query right after the procedure, making seven paths
        // instead of six.
        QCOMPARE(f.restPaths(), (QStringList{"profiles", "credit_wallets", "rpc/my_usage_period", "monthly_usage",
                                             "subscriptions", "usage_events", "billing_products"}));
        // The fallback period start is used both to find the monthly row and, followed by
        // T00:00:00Z, as the usage events' lower bound.
        QCOMPARE(f.backend.requests()[3].query, (Items{{"select", "requests_used"}, {"user_id", userFilter},
                                                       {"period_start", "eq." + periodStart}, {"limit", "1"}}));
        QCOMPARE(f.backend.requests()[5].query.at(3), (QPair<QString, QString>{"created_at", "gte." + periodStart + "T00:00:00Z"}));
        // A failed procedure is not a session error; the period's dates and status stay empty
        // because no period was decoded.
        QVERIFY(!f.session->errorMessage());
        // 9 comes from the monthly table, not from the procedure.
        QCOMPARE(f.session->monthlyUsage(), 9);
        QVERIFY(!f.session->usageResetsAt() && !f.session->renewsAt() && !f.session->subscriptionEndsAt());
        QVERIFY(!f.session->subscriptionStatus());
    }

    void noMonthlyRowCountsZero()
    {
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        // An empty procedure reply forces the monthly fallback; finding no row there gives a count
        // of zero rather than an error.
        f.backend.setProcedureReply("my_usage_period", "[]");
        QTRY_VERIFY(!f.session->isLoading());
        QVERIFY(f.restPaths().contains("monthly_usage"));
        QCOMPARE(f.session->monthlyUsage(), 0);
        QVERIFY(!f.session->errorMessage());
    }

    void noSubscriptionSendsNoUsageQuery()
    {
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        // With no subscription row the usage events query is skipped entirely and credits used
        // stay at zero, while the rest of the account still loads.
        f.backend.setTable("subscriptions", {});
        QTRY_VERIFY(!f.session->isLoading());
        QCOMPARE(f.restPaths(), (QStringList{"profiles", "credit_wallets", "rpc/my_usage_period", "subscriptions",
                                             "billing_products"}));
        QCOMPARE(f.session->creditsUsedThisMonth(), 0);
        QVERIFY(f.session->profile());
    }

    void failedRefreshKeepsEveryValue_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("profile") << "/rest/v1/profiles" << Reply(500, R"({"message":"profiles are down"})")
                                 << "profiles are down";
        // A missing wallet row comes back as the single-object error, and its message field
        // becomes the session's error text.
        QTest::newRow("wallet without a row")
            << "/rest/v1/credit_wallets"
            << Reply(406, R"({"code":"PGRST116","message":"Cannot coerce the result to a single JSON object","details":"The result contains 0 rows","hint":null})")
            << "Cannot coerce the result to a single JSON object";
        // A body that is not JSON is reported with its status code and raw body.
        QTest::newRow("monthly fallback") << "/rest/v1/monthly_usage" << Reply(500, "down")
                                          << "Status Code: 500 Body: down";
        QTest::newRow("subscriptions") << "/rest/v1/subscriptions" << Reply(400, R"({"message":"bad filter"})")
                                       << "bad filter";
        // A decode failure in a successful reply counts the same as an HTTP failure.
        QTest::newRow("usage events of the wrong type") << "/rest/v1/usage_events"
                                                        << Reply(200, R"([{"credits_used":"2"}])")
                                                        << "The server’s reply couldn’t be read: “credits_used” is not a whole number.";
        // A dropped connection has no fixed wording, so the test only requires that some error is
        // set.
        QTest::newRow("products cut off") << "/rest/v1/billing_products" << Reply::dropped() << QString();
    }
    void failedRefreshKeepsEveryValue()
    {
        QFETCH(QString, path);
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        QCOMPARE(f.session->creditBalance(), 120);

        // Everything changed on the server, but one query of the next refresh fails.
        f.backend.setTable("profiles", QJsonArray{QJsonObject{{"id", TestBackend::userId}, {"email", "new@example.com"},
                                                              {"role", "admin"}, {"plan", "max"}}});
        f.backend.setTable("credit_wallets", QJsonArray{QJsonObject{{"balance", 999}}});
        // When the monthly fallback is under test, the procedure must return an empty list, since
        // that query is sent only when the procedure gives no period.
        f.backend.setProcedureReply("my_usage_period", path == u"/rest/v1/monthly_usage" ? "[]" : R"([{"period_start":"2027-01-05","requests_used":88}])");
        f.backend.setTable("usage_events", QJsonArray{QJsonObject{{"credits_used", 50}}});
        f.backend.setTable("billing_products", {});
        // The failing reply is scripted for this one path; every other query of the refresh
        // succeeds with the new data set above.
        f.backend.script(path, reply);
        Spies spies(*f.session);
        // refresh() is started and its completion is polled through outcome->done.
        auto outcome = start(f.session->refresh());
        QTRY_VERIFY(outcome->done);

        QVERIFY(f.session->errorMessage());
        if (!error.isEmpty())
            QCOMPARE(*f.session->errorMessage(), error);
        QVERIFY(!f.session->isLoading());
        // Every value is still from the first load although the other queries returned new data:
        // the refresh commits nothing unless all of them succeed.
        QCOMPARE(f.session->profile()->email, QStringLiteral("ada@example.com"));
        QCOMPARE(f.session->creditBalance(), 120);
        QCOMPARE(f.session->monthlyUsage(), 17);
        QCOMPARE(f.session->creditsUsedThisMonth(), 5);
        QCOMPARE(f.session->subscriptionStatus(), std::optional<QString>("active"));
        QVERIFY(f.session->usageResetsAt());
        QCOMPARE(f.session->billingProducts().size(), 2);
        // None of the value signals fires; the error message is the only change announced.
        QCOMPARE(spies.profile.count(), 0);
        QCOMPARE(spies.products.count(), 0);
        QCOMPARE(spies.creditBalance.count(), 0);
        QCOMPARE(spies.error.count(), 1);
    }

    void walletFailureOnFirstLoadLeavesNoProfile()
    {
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        // An empty wallet table makes the single-object wallet query fail.
        f.backend.setTable("credit_wallets", {});
        // The session is stored before AccountSession is built, so the load it starts on
        // construction finds a signed-in user.
        f.storeSession("user-access", "user-refresh", 3600);
        AccountSession session(*f.client);
        QTRY_VERIFY(!session.isLoading());
        // The profile query succeeded, yet no profile is kept, because the first load is all or
        // nothing too.
        QVERIFY(!session.profile());
        QCOMPARE(session.errorMessage(), std::optional<QString>("Cannot coerce the result to a single JSON object"));
        // A failed load does not sign the user out.
        QVERIFY(session.isSignedIn());
        // Loading stops at the first failure; no later query is sent.
        QCOMPARE(f.restPaths(), (QStringList{"profiles", "credit_wallets"}));

        // A successful refresh clears the error and loads everything.
        f.backend.fillAccount();
        auto outcome = start(session.refresh());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!session.errorMessage());
        QCOMPARE(session.creditBalance(), 120);
    }

    void unchangedRefreshAnnouncesOnlyProfileAndProducts()
    {
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        Spies spies(*f.session);
        auto outcome = start(f.session->refresh());
        QTRY_VERIFY(outcome->done);
        // Profile and products are announced on every commit even when equal, while the other
        // values are announced only when they change.
        QCOMPARE(spies.profile.count(), 1);
        QCOMPARE(spies.products.count(), 1);
        QCOMPARE(spies.loading.count(), 2); // on and off again
        for (QSignalSpy *spy : {&spies.creditBalance, &spies.monthlyUsage, &spies.creditsUsed, &spies.resetsAt,
                                &spies.renewsAt, &spies.endsAt, &spies.status, &spies.error, &spies.signedIn})
            QCOMPARE(spy->count(), 0);
    }

    void refreshWithoutStoredUserOnlyClearsLoading()
    {
        SessionFixture f;
        QVERIFY(f.start());
        AccountSession session(*f.client);
        QTRY_VERIFY(!session.isLoading());
        auto checkout = start(session.openBilling({{"action", "portal"}})); // leaves an error behind
        QTRY_VERIFY(checkout->done);
        // openBilling without a stored session fails locally with this message.
        QCOMPARE(session.errorMessage(), std::optional<QString>("Auth session missing."));
        auto outcome = start(session.refresh());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!session.isLoading());
        // refresh() with no stored user neither clears nor replaces the earlier error, and sends
        // no request.
        QCOMPARE(session.errorMessage(), std::optional<QString>("Auth session missing."));
        QVERIFY(f.backend.requests().isEmpty());
    }

    void creditSumStopsAtTheLargestCount()
    {
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        // Adding 5 to the largest 64-bit count would overflow; the sum stops at the largest value
        // instead of wrapping, and no error is reported.
        f.backend.setTable("usage_events", QJsonArray{QJsonObject{{"credits_used", 9223372036854775807LL}},
                                                      QJsonObject{{"credits_used", 5}}});
        f.storeSession("user-access", "user-refresh", 3600);
        AccountSession session(*f.client);
        QTRY_VERIFY(!session.isLoading());
        QVERIFY(!session.errorMessage());
        QCOMPARE(session.creditsUsedThisMonth(), std::numeric_limits<qint64>::max());
    }

    void authEventsDriveTheAccount()
    {
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        // Requests of the initial load are cleared so the checks below see only the reload.
        f.backend.clearRequests();

        // A renewal reloads the account.
        f.backend.setTable("credit_wallets", QJsonArray{QJsonObject{{"balance", 77}}});
        // Only the auth client is called here; the account reload that follows is driven by the
        // renewal itself.
        auto renewal = start(f.auth().renewSession("user-refresh"));
        QTRY_VERIFY(renewal->done);
        // The reload finishes some time after the renewal completes, hence the polling compare.
        QTRY_COMPARE(f.session->creditBalance(), 77);
        QTRY_VERIFY(!f.session->isLoading());
        // The reload already uses the renewed access token.
        QCOMPARE(f.backend.requestsTo("/rest/v1/profiles").last().header("Authorization"),
                 QByteArray("Bearer renewed-access-1"));

        // A sign-out elsewhere (the backend declared the session gone) clears it, error text aside.
        f.backend.script("/auth/v1/token", Reply(400, R"({"error_code":"session_not_found","msg":"gone"})"));
        // A failed refresh first leaves an error text, to show that the later sign-out keeps it.
        f.backend.script("/rest/v1/profiles", Reply(500, R"({"message":"earlier failure"})"));
        auto failing = start(f.session->refresh());
        QTRY_VERIFY(failing->done);
        QCOMPARE(f.session->errorMessage(), std::optional<QString>("earlier failure"));
        // The token endpoint now rejects with session_not_found, and the renewal attempt makes the
        // session signed out.
        auto gone = start(f.auth().renewSession("renewed-refresh-1"));
        QTRY_VERIFY(gone->done);
        // The account is cleared after the auth event, asynchronously.
        QTRY_VERIFY(!f.session->isSignedIn());
        QVERIFY(!f.session->profile());
        QCOMPARE(f.session->creditBalance(), 0);
        QCOMPARE(f.session->monthlyUsage(), 0);
        QVERIFY(f.session->billingProducts().isEmpty());
        QCOMPARE(f.session->errorMessage(), std::optional<QString>("earlier failure"));
    }

    void usageHeaders_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<qint64>("balance");
        // Number of creditBalanceChanged emissions expected: zero both when the header is rejected
        // and when it repeats the loaded balance.
        QTest::addColumn<int>("balanceSignals");
        QTest::addColumn<qint64>("monthly");
        QTest::addColumn<qint64>("credits");

        const qint64 start = 120; // the loaded balance
        // The remaining-credits value must be an optional single sign followed by ASCII digits
        // that fit in 64 bits; a plus sign and leading zeros are fine, and any other form leaves
        // the balance untouched.
        QTest::newRow("plus sign") << Headers{{"X-Tavix-Remaining-Credits", "+42"}} << qint64(42) << 1 << qint64(17) << qint64(5);
        QTest::newRow("decimal point") << Headers{{"X-Tavix-Remaining-Credits", "4.2"}} << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("empty") << Headers{{"X-Tavix-Remaining-Credits", ""}} << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("lone minus") << Headers{{"X-Tavix-Remaining-Credits", "-"}} << start << 0 << qint64(17) << qint64(5);
        // Header names are matched regardless of letter case.
        QTest::newRow("negative") << Headers{{"x-tavix-remaining-credits", "-7"}} << qint64(-7) << 1 << qint64(17) << qint64(5);
        QTest::newRow("leading zeros") << Headers{{"X-Tavix-Remaining-Credits", "007"}} << qint64(7) << 1 << qint64(17) << qint64(5);
        // Equal to the loaded balance of 120, so nothing is announced.
        QTest::newRow("same value") << Headers{{"X-Tavix-Remaining-Credits", "120"}} << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("largest") << Headers{{"X-Tavix-Remaining-Credits", "9223372036854775807"}}
                                 << std::numeric_limits<qint64>::max() << 1 << qint64(17) << qint64(5);
        QTest::newRow("smallest") << Headers{{"X-Tavix-Remaining-Credits", "-9223372036854775808"}}
                                  << std::numeric_limits<qint64>::min() << 1 << qint64(17) << qint64(5);
        // One past the 64-bit maximum is rejected outright instead of being clamped.
        QTest::newRow("one past the largest") << Headers{{"X-Tavix-Remaining-Credits", "9223372036854775808"}}
                                              << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("far too many digits") << Headers{{"X-Tavix-Remaining-Credits", "99999999999999999999999"}}
                                             << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("trailing letters") << Headers{{"X-Tavix-Remaining-Credits", "42abc"}} << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("two signs") << Headers{{"X-Tavix-Remaining-Credits", "+-4"}} << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("inner blank") << Headers{{"X-Tavix-Remaining-Credits", "4 2"}} << start << 0 << qint64(17) << qint64(5);
        // Only ASCII digits count, as this row's non-ASCII digits show.
        QTest::newRow("Arabic-Indic digits") << Headers{{"X-Tavix-Remaining-Credits", "\xd9\xa4\xd9\xa2"}} << start << 0 << qint64(17) << qint64(5);
        // The usage-source header adds one to the monthly requests for subscription and one to
        // credits used for credits; the value must match in lower case exactly, and any other
        // value changes nothing.
        QTest::newRow("subscription") << Headers{{"X-Tavix-Usage-Source", "subscription"}} << start << 0 << qint64(18) << qint64(5);
        QTest::newRow("credits") << Headers{{"x-tavix-usage-source", "credits"}} << start << 0 << qint64(17) << qint64(6);
        QTest::newRow("source in capitals") << Headers{{"X-Tavix-Usage-Source", "Subscription"}} << start << 0 << qint64(17) << qint64(5);
        QTest::newRow("unknown source") << Headers{{"X-Tavix-Usage-Source", "free"}} << start << 0 << qint64(17) << qint64(5);
        // Both headers of one answer apply independently: the balance becomes 119 and credits used
        // goes from 5 to 6.
        QTest::newRow("both") << Headers{{"X-Tavix-Remaining-Credits", "119"}, {"X-Tavix-Usage-Source", "credits"}}
                              << qint64(119) << 1 << qint64(17) << qint64(6);
        QTest::newRow("none") << Headers{{"Content-Type", "text/event-stream"}} << start << 0 << qint64(17) << qint64(5);
    }
    void usageHeaders()
    {
        QFETCH(Headers, headers);
        QFETCH(qint64, balance);
        QFETCH(int, balanceSignals);
        QFETCH(qint64, monthly);
        QFETCH(qint64, credits);
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        const auto errorBefore = f.session->errorMessage();
        const auto resetsBefore = f.session->usageResetsAt();
        Spies spies(*f.session);

        // Applying headers changes only the three usage values, synchronously; loading, error,
        // reset date and profile stay as they were.
        f.session->applyUsageHeaders(headers);
        QCOMPARE(f.session->creditBalance(), balance);
        QCOMPARE(spies.creditBalance.count(), balanceSignals);
        QCOMPARE(f.session->monthlyUsage(), monthly);
        // 17 and 5 are the loaded monthly and credit counts, so a signal is expected exactly when
        // the row changes one of them.
        QCOMPARE(spies.monthlyUsage.count(), monthly == 17 ? 0 : 1);
        QCOMPARE(f.session->creditsUsedThisMonth(), credits);
        QCOMPARE(spies.creditsUsed.count(), credits == 5 ? 0 : 1);
        QCOMPARE(spies.loading.count() + spies.error.count() + spies.resetsAt.count() + spies.profile.count(), 0);
        QCOMPARE(f.session->errorMessage(), errorBefore);
        QCOMPARE(f.session->usageResetsAt(), resetsBefore);
        // The short wait gives any refresh the headers might start time to reach the backend; six
        // requests are those of the initial load.
        QTest::qWait(20);
        QCOMPARE(f.backend.requests().size(), 6); // no refresh started
    }

    void usageHeadersOfARealResponse()
    {
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        // Header names in lower and upper case, as a real HTTP reply may carry them.
        f.backend.script("/functions/v1/openai-proxy",
                         Reply(200, "data: [DONE]\n\n",
                               {{"Content-Type", "text/event-stream"}, {"x-tavix-remaining-credits", "+41"},
                                {"X-TAVIX-USAGE-SOURCE", "subscription"}}));
        QNetworkAccessManager network;
        QUrl url = f.backend.baseUrl();
        url.setPath("/functions/v1/openai-proxy");
        // A real QNetworkReply from the fixture's server exercises the overload that reads the
        // reply's own headers.
        QNetworkReply *reply = network.post(QNetworkRequest(url), QByteArray("{}"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        f.session->applyUsageHeaders(*reply);
        // +41 becomes 41, and the subscription source raises the monthly count from 17 to 18.
        QCOMPARE(f.session->creditBalance(), 41);
        QCOMPARE(f.session->monthlyUsage(), 18);
        reply->deleteLater();
    }

    void incrementsAnnounceEvenAtTheLargestCount()
    {
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        f.backend.setProcedureReply("my_usage_period", R"([{"period_start":"2027-01-05","requests_used":9223372036854775807}])");
        f.storeSession("user-access", "user-refresh", 3600);
        AccountSession session(*f.client);
        QTRY_VERIFY(!session.isLoading());
        QCOMPARE(session.monthlyUsage(), std::numeric_limits<qint64>::max());
        QSignalSpy spy(&session, &AccountSession::monthlyUsageChanged);
        // The increment saturates at the largest 64-bit count, yet monthlyUsageChanged still fires
        // once, whereas a remaining-credits header repeating the balance stays silent.
        session.applyUsageHeaders(Headers{{"X-Tavix-Usage-Source", "subscription"}});
        QCOMPARE(session.monthlyUsage(), std::numeric_limits<qint64>::max());
        QCOMPARE(spy.count(), 1);
    }

    void accountEmail()
    {
        SessionFixture f;
        QVERIFY(f.start());
        f.backend.fillAccount();
        // The profile row's email is empty, so the check below can show the profile's value taking
        // precedence.
        f.backend.setTable("profiles", QJsonArray{QJsonObject{{"id", TestBackend::userId}, {"email", ""},
                                                              {"role", "user"}, {"plan", "free"}}});
        f.storeSession("user-access", "user-refresh", 3600);
        AccountSession session(*f.client);
        QCOMPARE(session.accountEmail(), QStringLiteral("ada@example.com")); // no profile yet: the stored user's
        QTRY_VERIFY(session.profile());
        QCOMPARE(session.accountEmail(), QString()); // the profile's, even when empty
    }

    void signOut_data()
    {
        QTest::addColumn<Reply>("logout");
        QTest::addColumn<bool>("failed");
        // A 204 and a 401 both count as a completed logout; only a dropped connection leaves an
        // error, and the local sign-out still happens.
        QTest::newRow("accepted") << Reply(204, {}, {}) << false;
        QTest::newRow("401 counts as done") << Reply(401, R"({"msg":"invalid JWT"})") << false;
        QTest::newRow("no connection") << Reply::dropped() << true;
    }
    void signOut()
    {
        QFETCH(Reply, logout);
        QFETCH(bool, failed);
        SessionFixture f;
        QVERIFY(f.startSignedIn());
        QTRY_VERIFY(!f.session->isLoading());
        f.backend.script("/auth/v1/logout", logout);
        Spies spies(*f.session);
        auto outcome = start(f.session->signOut());
        // isWorking is on as soon as signOut() starts and off once it completes, two changes in
        // all.
        QVERIFY(f.session->isWorking());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!f.session->isWorking());
        QCOMPARE(spies.working.count(), 2);
        QVERIFY(!f.session->isSignedIn());
        // The stored session is removed from the keyring in every case, including when the logout
        // request fails.
        QVERIFY(!f.keyringSession());
        QVERIFY(!f.session->profile());
        QCOMPARE(f.session->creditBalance(), 0);
        QVERIFY(f.session->billingProducts().isEmpty());
        // An error is set only in the failed case, and then its text is not empty.
        QCOMPARE(f.session->errorMessage().has_value(), failed);
        if (failed)
            QVERIFY(!f.session->errorMessage()->isEmpty());
    }
};

// Creates a QCoreApplication; the tests need networking and the event loop, not a GUI.
QTEST_GUILESS_MAIN(TestAccountSession)
#include "tst_accountsession.moc"
