// Database queries: exactly what goes out for each chained call (items, order, encoding, headers),
// how replies and errors come back, and the retries of a busy server.
#include "account/AccountRecords.h"
#include "account/RestQuery.h"
#include "common/AccountTestFixture.h"

#include <QtTest>

using Reply = TestBackend::Reply;
using Items = QList<QPair<QString, QString>>;

namespace {

// Minimal row type for the typed fetches. Decoding takes the value as an object labelled "the row"
// and requires a text "name". Other keys such as "extra" are ignored. A name of another type fails
// the whole reply, as the "a row of the wrong type" case expects.
struct Row
{
    QString name;
    static Row decode(const QJsonValue &value)
    {
        return {JsonDecoding::requiredString(JsonDecoding::object(value, "the row"), "name")};
    }
};

} // namespace

// Each test builds its own AccountTestFixture and drives queries through f.client against the
// fixture's backend. It then compares the requests that backend recorded and the outcome returned
// by start(...), polled until done.
class TestRestQuery : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a builder lambda with two expectations: the query items it must produce, in
    // call order, and the exact percent-encoded query string that goes out.
    void queryItemsInCallOrder_data()
    {
        QTest::addColumn<std::function<void(RestQuery &)>>("build");
        QTest::addColumn<Items>("items");
        QTest::addColumn<QByteArray>("rawQuery");

        // Spaces, tabs and newlines around column names are dropped. The commas of the select list
        // are then encoded as %2C.
        QTest::newRow("blanks in the column list") << std::function<void(RestQuery &)>([](RestQuery &q) {
            q.columns(" id, email ,\tdisplay_name,\n role ");
        }) << Items{{"select", "id,email,display_name,role"}}
                                                   << QByteArray("select=id%2Cemail%2Cdisplay_name%2Crole");
        // Only blanks outside double quotes are removed: "full name" keeps its inner space, sent
        // as %20, and its quotes become %22.
        QTest::newRow("blanks inside double quotes stay")
            << std::function<void(RestQuery &)>([](RestQuery &q) { q.columns(R"(id, "full name" ,plan)"); })
            << Items{{"select", R"(id,"full name",plan)"}}
            << QByteArray("select=id%2C%22full%20name%22%2Cplan");
        // The UUID is written in upper case without braces and booleans as true or false. Integers
        // are written in decimal, including -9000000000, which is below the 32-bit range. Each
        // value gets an eq., gt. or gte. prefix, and the items keep call order.
        QTest::newRow("filters of every kind")
            << std::function<void(RestQuery &)>([](RestQuery &q) {
                   q.equals("id", QUuid("{6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718}"))
                       .equals("active", true)
                       .equals("hidden", false)
                       .greaterThan("credits_used", 0)
                       .atLeast("count", qint64(-9'000'000'000))
                       .equals("name", "Ada Lovelace");
               })
            << Items{{"id", "eq.6F1C2B3A-9D8E-4F70-A1B2-C3D4E5F60718"},
                     {"active", "eq.true"},
                     {"hidden", "eq.false"},
                     {"credits_used", "gt.0"},
                     {"count", "gte.-9000000000"},
                     {"name", "eq.Ada Lovelace"}}
            << QByteArray("id=eq.6F1C2B3A-9D8E-4F70-A1B2-C3D4E5F60718&active=eq.true&hidden=eq.false&"
                          "credits_used=gt.0&count=gte.-9000000000&name=eq.Ada%20Lovelace");
        // Two filters on one column are not merged; both created_at items stay, in call order.
        // orderBy with false gives desc.nullslast. In the raw bytes, ':' becomes %3A and '+'
        // becomes %2B.
        QTest::newRow("two filters on one column, order, limit")
            << std::function<void(RestQuery &)>([](RestQuery &q) {
                   q.atLeast("created_at", "2027-01-01T00:00:00Z")
                       .atLeast("created_at", "2027-01-05T10:11:12.5+00:00")
                       .orderBy("created_at", false)
                       .maxRows(1);
               })
            << Items{{"created_at", "gte.2027-01-01T00:00:00Z"},
                     {"created_at", "gte.2027-01-05T10:11:12.5+00:00"},
                     {"order", "created_at.desc.nullslast"},
                     {"limit", "1"}}
            << QByteArray("created_at=gte.2027-01-01T00%3A00%3A00Z&created_at=gte.2027-01-05T10%3A11%3A12.5%"
                          "2B00%3A00&"
                          "order=created_at.desc.nullslast&limit=1");
        // A second orderBy extends the existing order item with a comma instead of adding another.
        // So order still precedes limit, even though maxRows was called between the two.
        QTest::newRow("a further ordering joins the first")
            << std::function<void(RestQuery &)>([](RestQuery &q) {
                   q.orderBy("plan", true).maxRows(5).orderBy("polar_product_id", false);
               })
            << Items{{"order", "plan.asc.nullslast,polar_product_id.desc.nullslast"}, {"limit", "5"}}
            << QByteArray("order=plan.asc.nullslast%2Cpolar_product_id.desc.nullslast&limit=5");
        // Of the listed characters, only / ? ~ - . _ go out unescaped. The é goes out as its UTF-8
        // bytes %C3%A9, and % itself as %25.
        QTest::newRow("reserved characters are escaped, / and ? are not")
            << std::function<void(RestQuery &)>(
                   [](RestQuery &q) { q.equals("note", ":#[]@!$&'()*+,;= /?~-._é%"); })
            << Items{{"note", "eq.:#[]@!$&'()*+,;= /?~-._é%"}}
            << QByteArray("note=eq.%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20/?~-._%C3%A9%25");
    }
    // Items are checked twice: as queryItems() reports them before sending, and as the backend
    // parsed them from the single request, alongside the raw bytes.
    void queryItemsInCallOrder()
    {
        QFETCH(std::function<void(RestQuery &)>, build);
        QFETCH(Items, items);
        QFETCH(QByteArray, rawQuery);
        AccountTestFixture f;
        QVERIFY(f.start());
        RestQuery query = f.client->query("profiles");
        build(query);
        QCOMPARE(query.queryItems(), items);

        // The outcome's content is not checked; the fetch is only awaited so that exactly one
        // request is recorded.
        auto outcome = start(query.fetchBody());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(f.backend.requests().size(), 1);
        QCOMPARE(f.backend.requests().first().rawQuery, rawQuery);
        QCOMPARE(f.backend.requests().first().query, items);
    }

    // The three rows cover signed out or in with a list, and signed in with singleObject.
    void headersWithAndWithoutSession_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("single");
        QTest::newRow("signed out, list") << false << false;
        QTest::newRow("signed in, list") << true << false;
        QTest::newRow("signed in, single object") << true << true;
    }
    // Apikey is always the publishable key. Authorization carries the user's access token when a
    // session is stored, otherwise the publishable key. Accept switches to the object media type
    // only for singleObject.
    void headersWithAndWithoutSession()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, single);
        AccountTestFixture f;
        QVERIFY(f.start());
        // With 3600 s left the session is used as is; the single-request check confirms that no
        // renewal call goes out first.
        if (signedIn)
            f.storeSession("user-access", "user-refresh", 3600);
        f.backend.setTable("profiles", QJsonArray{QJsonObject{{"name", "Ada"}}});
        RestQuery query = f.client->query("profiles").columns("name");
        if (single)
            query.singleObject();
        auto outcome = start(query.fetchBody());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->error);

        QCOMPARE(f.backend.requests().size(), 1);
        const TestHttpRequest &request = f.backend.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/rest/v1/profiles"));
        QCOMPARE(request.header("Apikey"), QByteArray("test-publishable-key"));
        QCOMPARE(request.header("Authorization"),
                 signedIn ? QByteArray("Bearer user-access") : QByteArray("Bearer test-publishable-key"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"),
                 single ? QByteArray("application/vnd.pgrst.object+json") : QByteArray("application/json"));
        // The header's name is the failure message, so a failing run shows which unexpected header
        // was sent.
        for (const char *absent :
             {"Prefer", "Accept-Profile", "Content-Profile", "X-Supabase-Api-Version", "X-Retry-Count"})
            QVERIFY2(!request.hasHeader(absent), absent);
    }

    // With only 12 s left, the session is renewed first. The token request is recorded first, and
    // the query carries the access token the backend issued, "renewed-access-1".
    void expiringSessionIsRenewedBeforeTheQuery()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("old-access", "old-refresh", 12);
        auto outcome = start(f.client->query("profiles").fetchBody());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(f.backend.requests().size(), 2);
        QCOMPARE(f.backend.requests().at(0).path, QStringLiteral("/auth/v1/token"));
        QCOMPARE(f.backend.requests().at(1).header("Authorization"), QByteArray("Bearer renewed-access-1"));
    }

    // A renewal answered with 500 does not fail the query. It still succeeds, sent with the
    // publishable key rather than the old access token.
    void failedRenewalFallsBackToThePublishableKey()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("old-access", "old-refresh", 12);
        f.backend.script("/auth/v1/token", Reply(500, R"({"msg":"down"})"));
        auto outcome = start(f.client->query("profiles").fetchBody());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QCOMPARE(f.backend.requests().last().header("Authorization"),
                 QByteArray("Bearer test-publishable-key"));
    }

    // A procedure call is a POST to /rest/v1/rpc/<name> with no query string and an empty body,
    // yet it keeps the JSON content type and the user's bearer. A "null" reply decodes to an empty
    // optional.
    void procedureCallIsAPostWithoutBody()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("user-access", "user-refresh", 3600);
        f.backend.setProcedureReply("my_usage_period", "null");
        auto outcome = start(f.client->callProcedure("my_usage_period").fetch<std::optional<QList<Row>>>());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->error);
        QVERIFY(!*outcome->value);
        const TestHttpRequest &request = f.backend.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/rest/v1/rpc/my_usage_period"));
        QVERIFY(request.rawQuery.isEmpty());
        QVERIFY(request.body.isEmpty());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer user-access"));
    }

    // Each row gives a scripted reply, the names decoded on success, and the expected error text;
    // an empty error means success.
    void repliesAndErrors_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("names"); // the decoded rows, when the call succeeds
        QTest::addColumn<QString>("error");
        QTest::newRow("rows") << Reply(200, R"([{"name":"a","extra":1},{"name":"b"}])")
                              << QStringList{"a", "b"} << QString();
        QTest::newRow("no rows") << Reply(200, "[]") << QStringList{} << QString();
        // For a JSON error object with "message", that message alone becomes the error text; code,
        // details and hint are dropped.
        QTest::newRow("error with message")
            << Reply(
                   400,
                   R"({"code":"42703","details":null,"hint":null,"message":"column profiles.nam does not exist"})")
            << QStringList{} << "column profiles.nam does not exist";
        // A body that is not JSON, or an object without "message", falls back to "Status Code: N
        // Body: " followed by the raw body.
        QTest::newRow("error without JSON") << Reply(502, "<html>Bad gateway</html>") << QStringList{}
                                            << "Status Code: 502 Body: <html>Bad gateway</html>";
        QTest::newRow("error object without message") << Reply(401, R"({"code":"PGRST301"})") << QStringList{}
                                                      << R"(Status Code: 401 Body: {"code":"PGRST301"})";
        // For 200 replies that cannot be decoded, the text names the reason after "The server’s
        // reply couldn’t be read:". The reasons are a non-list, a null, invalid JSON, or one bad
        // row, even when earlier rows were fine.
        QTest::newRow("an object where a list belongs")
            << Reply(200, R"({"name":"a"})") << QStringList{}
            << "The server’s reply couldn’t be read: expected a list.";
        QTest::newRow("a row of the wrong type")
            << Reply(200, R"([{"name":"a"},{"name":7}])") << QStringList{}
            << "The server’s reply couldn’t be read: “name” is not a text.";
        QTest::newRow("null where a list belongs")
            << Reply(200, "null") << QStringList{} << "The server’s reply couldn’t be read: expected a list.";
        QTest::newRow("truncated")
            << Reply(200, "[{\"name\":\"a\"},{\"na") /* unbalanced: moc cannot read it as a raw string */
            << QStringList{} << "The server’s reply couldn’t be read: it is not valid JSON.";
        // The body is 9 × 1024 × 1024 + 2 = 9437186 bytes of valid JSON, yet it fails with the
        // size message rather than a decoding one.
        QTest::newRow("too large") << Reply(200, "[" + QByteArray(9 * 1024 * 1024, ' ') + "]")
                                   << QStringList{} << "The server’s reply is too large.";
    }
    void repliesAndErrors()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.backend.script("/rest/v1/things", reply);
        auto outcome = start(f.client->query("things").fetch<QList<Row>>());
        // The wait allows 20 s instead of QTRY's default 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QCOMPARE(outcome->errorText(), error);
        if (error.isEmpty()) {
            QStringList decoded;
            // Rows are read only when no error is expected, because value is set only on success.
            for (const Row &row : *outcome->value)
                decoded.append(row.name);
            QCOMPARE(decoded, names);
        }
    }

    // singleObject requires exactly one row: zero rows and two rows give the same error text.
    void singleObjectNeedsExactlyOneRow_data()
    {
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("one row") << QJsonArray{QJsonObject{{"name", "only"}}} << QString();
        QTest::newRow("no row") << QJsonArray{} << "Cannot coerce the result to a single JSON object";
        QTest::newRow("two rows") << QJsonArray{QJsonObject{{"name", "a"}}, QJsonObject{{"name", "b"}}}
                                  << "Cannot coerce the result to a single JSON object";
    }
    void singleObjectNeedsExactlyOneRow()
    {
        QFETCH(QJsonArray, rows);
        QFETCH(QString, error);
        AccountTestFixture f;
        QVERIFY(f.start());
        f.backend.setTable("things", rows);
        // fetch<Row> decodes the single object itself, not a list around it.
        auto outcome = start(f.client->query("things").singleObject().fetch<Row>());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), error);
        if (error.isEmpty())
            QCOMPARE((*outcome->value).name, QStringLiteral("only"));
    }

    // 503 and 520 are retried and 500 is not. A request count equal to the number of scripted
    // statuses means all attempts failed. Four 503s give four requests and then the last error, so
    // at most three retries follow the first request.
    void busyServerIsRetried_data()
    {
        QTest::addColumn<QList<int>>("statuses"); // the scripted answers before the default one
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        QTest::newRow("503 four times")
            << QList<int>{503, 503, 503, 503} << 4 << "Status Code: 503 Body: busy";
        QTest::newRow("520 then success") << QList<int>{520} << 2 << QString();
        QTest::newRow("503, 520, 503, then success") << QList<int>{503, 520, 503} << 4 << QString();
        QTest::newRow("500 is not retried") << QList<int>{500} << 1 << "Status Code: 500 Body: busy";
    }
    void busyServerIsRetried()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, requests);
        QFETCH(QString, error);
        AccountTestFixture f;
        QVERIFY(f.start());
        for (int status : statuses)
            f.backend.script("/rest/v1/things", Reply(status, "busy", {{"Content-Type", "text/plain"}}));

        auto outcome = start(f.client->query("things").columns("name").fetchBody());
        // Each retry waits 1, 2 and 4 s on the clock: nothing is sent again before its time.
        const QList<int> waits{1000, 2000, 4000};
        // For retry r, the loop waits until r requests have arrived and the client sleeps on the
        // fake clock. It advances one millisecond short of the wait and checks that nothing new
        // was sent, then gives the last millisecond. Example: r = 2 advances 1999 ms, still sees 2
        // requests, then 1 ms releases the third.
        for (int retry = 1; retry < requests; ++retry) {
            QTRY_COMPARE(f.backend.requests().size(), retry);
            QTRY_COMPARE(f.clock.sleeperCount(), 1);
            f.clock.advance(std::chrono::milliseconds(waits[retry - 1] - 1));
            QTest::qWait(20);
            QCOMPARE(f.backend.requests().size(), retry);
            f.clock.advance(std::chrono::milliseconds(1));
        }
        QTRY_VERIFY(outcome->done);
        QCOMPARE(f.backend.requests().size(), requests);
        QCOMPARE(outcome->errorText(), error);
        // Every attempt repeats the same query. The first has no X-Retry-Count; the n-th retry
        // sends n.
        for (int n = 0; n < requests; ++n) {
            const TestHttpRequest &request = f.backend.requests().at(n);
            QCOMPARE(request.header("X-Retry-Count"), n == 0 ? QByteArray() : QByteArray::number(n));
            QCOMPARE(request.rawQuery, QByteArray("select=name"));
        }
    }

    void redirectsAreNotFollowed()
    {
        // Following one would carry the bearer token to wherever the reply points.
        AccountTestFixture f;
        QVERIFY(f.start());
        f.storeSession("user-access", "user-refresh", 3600);
        // The 302 points back at the same backend. Its own status and body become the error text,
        // and no request to /elsewhere follows.
        f.backend.script(
            "/rest/v1/things",
            Reply(302, "moved", {{"Location", f.backend.baseUrl().toString().toUtf8() + "/elsewhere"}}));
        auto outcome = start(f.client->query("things").fetchBody());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), QStringLiteral("Status Code: 302 Body: moved"));
        // The short wait gives any follow-up request time to reach the backend before the count is
        // checked.
        QTest::qWait(20);
        QCOMPARE(f.backend.requests().size(), 1);
    }

    // The backend holds the request unanswered. Destroying the client while it is held must end
    // the outcome with a transport error instead of leaving it pending.
    void requestsStillOutEndWhenTheClientGoes()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.backend.hold("/rest/v1/things");
        auto outcome = start(f.client->query("things").fetchBody());
        QTRY_COMPARE(f.backend.heldCount(), 1);
        f.client.reset();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorKind, BackendError::Kind::transport);
    }

    // A procedure answered with 503 fails at once with its "busy" message. There is one request
    // and no sleeper on the clock, unlike the table query retried above.
    void procedureIsNeverRetried()
    {
        AccountTestFixture f;
        QVERIFY(f.start());
        f.backend.script("/rest/v1/rpc/my_usage_period", Reply(503, R"({"message":"busy"})"));
        auto outcome = start(f.client->callProcedure("my_usage_period").fetchBody());
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->errorText(), QStringLiteral("busy"));
        QCOMPARE(f.backend.requests().size(), 1);
        QCOMPARE(f.clock.sleeperCount(), 0);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestRestQuery)
#include "tst_restquery.moc"
