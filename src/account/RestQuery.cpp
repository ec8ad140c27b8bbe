/*
 * Builds a database REST request from chained calls and sends it. The builders append (name,
 * value) pairs to m_items in call order: select, column=op.value, order and limit. fetchBodyOf
 * puts those pairs into a URL under /rest/v1/ and adds the session token when one can be had. It
 * resends a read on 503 or 520, and turns any other unsuccessful reply into a
 * BackendError(database) that carries the server's message.
 */
#include "account/RestQuery.h"

#include "account/BackendAuthClient.h"
#include "account/BackendClient.h"
#include "platform/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace {

// The quote toggles before the space check, so quote characters are kept: `id, "full name"`
// becomes `id,"full name"`.
QString withoutWhitespaceOutsideQuotes(const QString &list)
{
    QString out;
    bool quoted = false;
    for (const QChar c : list) {
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        out += c;
    }
    return out;
}

// Takes the string field "message" when the body is a JSON object; any other body gives the status
// and the raw body text, such as "Status Code: 500 Body: oops".
QString databaseErrorDescription(const HttpReply &reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (document.isObject()) {
        const QJsonValue message = document.object().value(QLatin1String("message"));
        if (message.isString())
            return message.toString();
    }
    return QStringLiteral("Status Code: %1 Body: %2").arg(reply.status).arg(QString::fromUtf8(reply.body));
}

} // namespace

RestQuery::RestQuery(BackendClient &client, QByteArray method, QString path)
    : m_client(&client), m_method(std::move(method)), m_path(std::move(path))
{
}

RestQuery &RestQuery::columns(const QString &list)
{
    m_items.append({QStringLiteral("select"), withoutWhitespaceOutsideQuotes(list)});
    return *this;
}

RestQuery &RestQuery::filter(const QString &column, const char *op, const RestValue &value)
{
    // equals("id", 5) appends ("id", "eq.5"); a UUID value goes in its upper-case canonical text.
    m_items.append({column, QLatin1String(op) + u'.' + value.text()});
    return *this;
}

RestQuery &RestQuery::equals(const QString &column, const RestValue &value)
{
    return filter(column, "eq", value);
}

RestQuery &RestQuery::greaterThan(const QString &column, const RestValue &value)
{
    return filter(column, "gt", value);
}

RestQuery &RestQuery::atLeast(const QString &column, const RestValue &value)
{
    return filter(column, "gte", value);
}

RestQuery &RestQuery::orderBy(const QString &column, bool ascending)
{
    const QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc")) + QStringLiteral(".nullslast");
    // A later ordering joins the first order item, so that item keeps its place: ordering by a
    // ascending, then b descending, gives order=a.asc.nullslast,b.desc.nullslast.
    for (auto &item : m_items) {
        if (item.first == u"order") {
            item.second += u',' + term;
            return *this;
        }
    }
    m_items.append({QStringLiteral("order"), term});
    return *this;
}

RestQuery &RestQuery::maxRows(qint64 count)
{
    m_items.append({QStringLiteral("limit"), QString::number(count)});
    return *this;
}

RestQuery &RestQuery::singleObject()
{
    m_singleObject = true;
    return *this;
}

// The query is taken by value, so the coroutine frame holds its own copy and the caller's query
// may go away while the request is out.
QCoro::Task<QByteArray> RestQuery::fetchBodyOf(RestQuery query)
{
    BackendClient &client = *query.m_client;
    HttpHeaders headers{
        {"Content-Type", "application/json"},
        {"Accept", query.m_singleObject ? "application/vnd.pgrst.object+json" : "application/json"},
    };
    try {
        const BackendSession session = co_await client.auth().validSession();
        headers.emplace_back("Authorization", "Bearer " + session.accessToken.toUtf8());
    } catch (const std::exception &) {
        // Without a session the request goes out with the publishable key as bearer.
    }

    HttpCall call;
    call.method = query.m_method;
    call.url = client.endpoint(QStringLiteral("/rest/v1/") + query.m_path, BackendClient::encodeQuery(query.m_items));
    call.headers = headers;
    // Only GET and HEAD are sent again: they change nothing on the server, whereas repeating a
    // write could apply it twice.
    const bool retryable = query.m_method == "GET" || query.m_method == "HEAD";

    HttpReply reply = co_await client.send(call);
    // At most maxRetries further sends, waiting 1, 2 and then 4 seconds (1 << (retry - 1), capped
    // at 30).
    for (int retry = 1; retryable && retry <= maxRetries && (reply.status == 503 || reply.status == 520); ++retry) {
        co_await Clock::instance().sleep(std::chrono::seconds(std::min(1 << (retry - 1), 30)));
        // Each retry copies the first call, so every resend carries exactly one X-Retry-Count
        // header with its own number.
        HttpCall again = call;
        again.headers.emplace_back("X-Retry-Count", QByteArray::number(retry));
        reply = co_await client.send(std::move(again));
    }
    if (!reply.isSuccess())
        throw BackendError(BackendError::Kind::database, databaseErrorDescription(reply), reply.status);
    co_return reply.body;
}
