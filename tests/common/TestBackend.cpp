/*
 * Fakes the backend's auth, REST, procedure and billing endpoints behind a local test server.
 * Every request goes through handle(), which parks it while its path is held and otherwise lets
 * reply() answer it. reply() first uses the replies queued per path with script(). Without one, it
 * falls back to built-in answers: session JSON for token grants, the rows and procedure replies
 * kept in m_tables and m_procedures, a billing link, and 404 for anything else. release() lifts a
 * hold and answers the parked requests.
 */
#include "common/TestBackend.h"

#include "platform/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>

TestBackend::TestBackend(QObject *parent) : QObject(parent)
{
    // Every request the server receives is routed to handle(); the responder is moved in so the
    // request can be parked and answered later.
    m_server.setHandler([this](const TestHttpRequest &request, std::shared_ptr<TestHttpResponder> responder) {
        handle(request, std::move(responder));
    });
}

QList<TestHttpRequest> TestBackend::requestsTo(const QString &path) const
{
    QList<TestHttpRequest> matching;
    for (const TestHttpRequest &request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

QStringList TestBackend::restPaths() const
{
    QStringList paths;
    for (const TestHttpRequest &request : requests()) {
        // Strips the nine-character "/rest/v1/" prefix, so "/rest/v1/profiles" is listed as
        // "profiles" and a procedure call as "rpc/my_usage_period".
        if (request.path.startsWith(u"/rest/v1/"))
            paths.append(request.path.mid(9));
    }
    return paths;
}

void TestBackend::script(const QString &path, Reply reply)
{
    // Replies for a path are queued in the order scripted, and reply() uses them first in, first
    // out.
    m_scripts[path].append(std::move(reply));
}

void TestBackend::release(const QString &path)
{
    // The hold is lifted first, so later requests to this path go straight to reply() instead of
    // being parked.
    m_held.remove(path);
    // The queue is swapped out before the loop. Requests for other paths are appended back in
    // their original order, while those for this path are answered in arrival order.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[request, responder] : waiting) {
        if (request.path == path)
            reply(request, responder);
        else
            m_waiting.append({request, responder});
    }
}

int TestBackend::renewalCount() const
{
    int count = 0;
    // Counts from the recorded requests, so refresh grants answered by a script are counted too;
    // m_renewals only advances on the built-in reply.
    for (const TestHttpRequest &request : requestsTo(QStringLiteral("/auth/v1/token"))) {
        if (request.queryValue(QStringLiteral("grant_type")) == u"refresh_token")
            ++count;
    }
    return count;
}

// expiresAt is truncated to whole seconds for expires_at, while expires_in stays a fixed 3600; for
// example, 1800003600.7 becomes 1800003600.
QByteArray TestBackend::sessionJson(const QString &accessToken, const QString &refreshToken, double expiresAt,
                                    const QString &email)
{
    const QJsonObject user{
        {"id", QString::fromLatin1(userId)},
        {"aud", "authenticated"},
        {"role", "authenticated"},
        {"email", email},
        {"phone", ""},
        {"created_at", "2026-01-02T03:04:05.678901Z"},
        {"updated_at", "2026-02-03T04:05:06Z"},
        {"app_metadata", QJsonObject{{"provider", "google"}}},
        {"user_metadata", QJsonObject{}},
        {"is_anonymous", false},
    };
    const QJsonObject session{
        {"access_token", accessToken}, {"token_type", "bearer"}, {"expires_in", 3600},
        {"expires_at", qint64(expiresAt)}, {"refresh_token", refreshToken}, {"user", user},
    };
    return QJsonDocument(session).toJson(QJsonDocument::Compact);
}

void TestBackend::fillAccount()
{
    setTable(QStringLiteral("profiles"),
             QJsonArray{QJsonObject{{"id", QString::fromLatin1(userId)},
                                    {"email", QString::fromLatin1(userEmail)},
                                    {"display_name", "Ada"},
                                    {"role", "user"},
                                    {"plan", "pro"}}});
    setTable(QStringLiteral("credit_wallets"), QJsonArray{QJsonObject{{"balance", 120}}});
    setProcedureReply(QStringLiteral("my_usage_period"),
                      R"([{"period_start":"2027-01-05","resets_at":"2027-02-05T00:00:00.000Z",)"
                      R"("renews_at":"2027-02-05T00:00:00Z","ends_at":"2027-03-01","status":"active",)"
                      R"("requests_used":17}])");
    setTable(QStringLiteral("subscriptions"), QJsonArray{QJsonObject{{"created_at", "2027-01-05T10:11:12.5+00:00"}}});
    setTable(QStringLiteral("usage_events"),
             QJsonArray{QJsonObject{{"credits_used", 2}}, QJsonObject{{"credits_used", 3}}});
    setTable(QStringLiteral("billing_products"),
             QJsonArray{QJsonObject{{"polar_product_id", "prod_credits"},
                                    {"kind", "credits"},
                                    {"plan", QJsonValue::Null},
                                    {"credit_amount", 100},
                                    {"display_name", "100 credits"}},
                        QJsonObject{{"polar_product_id", "prod_pro"},
                                    {"kind", "subscription"},
                                    {"plan", "pro"},
                                    {"display_name", "Pro"}}});
}

void TestBackend::handle(const TestHttpRequest &request, std::shared_ptr<TestHttpResponder> responder)
{
    // A held path parks the request with its responder until release() names that path.
    if (m_held.contains(request.path)) {
        m_waiting.append({request, std::move(responder)});
        return;
    }
    reply(request, responder);
}

// Precedence is drop, then raw bytes, then a status reply; an empty raw means there is no raw
// reply.
void TestBackend::send(const std::shared_ptr<TestHttpResponder> &responder, const Reply &reply)
{
    if (reply.drop)
        responder->drop();
    else if (!reply.raw.isEmpty())
        responder->respondRaw(reply.raw);
    else
        responder->respond(reply.status, reply.body, reply.headers);
}

void TestBackend::reply(const TestHttpRequest &request, const std::shared_ptr<TestHttpResponder> &responder)
{
    auto scripted = m_scripts.find(request.path);
    if (scripted != m_scripts.end() && !scripted->isEmpty()) {
        // A repeating reply stays at the front and is copied on each use, so it answers every
        // later request to the path and shadows any replies queued behind it.
        const Reply next = scripted->first().repeat ? scripted->first() : scripted->takeFirst();
        // A reply with pieces is streamed: the status and headers go out now, the pieces follow,
        // and m_lastStream keeps the latest streaming responder.
        if (next.pieces) {
            m_lastStream = responder;
            responder->begin(next.status, next.headers);
            responder->stream(next.pieces);
            return;
        }
        send(responder, next);
        return;
    }

    const QString &path = request.path;
    // Read from the installed Clock, so under a MockClock the built-in sessions expire one hour
    // after mock time.
    const double now = Clock::instance().nowSeconds();
    if (path == u"/auth/v1/token") {
        const QString grant = request.queryValue(QStringLiteral("grant_type"));
        if (grant == u"refresh_token") {
            // Each renewal gets numbered tokens: the first refresh returns renewed-access-1 and
            // renewed-refresh-1, and the second returns the -2 pair.
            ++m_renewals;
            send(responder, {200, sessionJson(QStringLiteral("renewed-access-%1").arg(m_renewals),
                                              QStringLiteral("renewed-refresh-%1").arg(m_renewals), now + 3600)});
        } else if (grant == u"id_token") {
            send(responder, {200, sessionJson(QStringLiteral("google-access"), QStringLiteral("google-refresh"),
                                              now + 3600)});
        } else {
            send(responder, {400, R"({"error":"unsupported_grant_type","error_description":"Unsupported grant type"})"});
        }
        return;
    }
    if (path == u"/auth/v1/logout") {
        send(responder, {204, {}, {}});
        return;
    }
    if (path.startsWith(u"/rest/v1/rpc/")) {
        // mid(13) drops "/rest/v1/rpc/"; a procedure with no stored reply answers an empty JSON
        // array.
        send(responder, {200, m_procedures.value(path.mid(13), "[]")});
        return;
    }
    if (path.startsWith(u"/rest/v1/")) {
        // A table never set reads as an empty array.
        const QJsonArray rows = m_tables.value(path.mid(9));
        // The single-object Accept header demands exactly one row. Zero rows or two rows give a
        // 406 with the row count in its details.
        if (request.header("Accept") == "application/vnd.pgrst.object+json") {
            if (rows.size() != 1) {
                send(responder, {406, QStringLiteral(R"({"code":"PGRST116","message":"Cannot coerce the result to a )"
                                                     R"(single JSON object","details":"The result contains %1 rows",)"
                                                     R"("hint":null})")
                                          .arg(rows.size())
                                          .toUtf8()});
            } else {
                send(responder, {200, QJsonDocument(rows.first().toObject()).toJson(QJsonDocument::Compact)});
            }
        } else {
            send(responder, {200, QJsonDocument(rows).toJson(QJsonDocument::Compact)});
        }
        return;
    }
    if (path == u"/functions/v1/polar-billing") {
        send(responder, {200, R"({"url":"https://polar.example/checkout/cs_123"})"});
        return;
    }
    // Any path not matched above gets a 404.
    send(responder, {404, R"({"message":"not found"})"});
}
