#pragma once

#include "account/BackendError.h"
#include "account/JsonDecoding.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <optional>
#include <type_traits>
#include <variant>

class BackendClient;

// A filter value: UUID (sent in canonical upper-case form), text, integer or flag.
class RestValue
{
public:
    RestValue(const QUuid &uuid) : m_text(JsonDecoding::canonicalUuidText(uuid)) {}
    RestValue(const QString &text) : m_text(text) {}
    RestValue(const char *text) : m_text(QString::fromUtf8(text)) {}
    RestValue(int number) : m_text(QString::number(number)) {}
    RestValue(qint64 number) : m_text(QString::number(number)) {}
    RestValue(bool flag) : m_text(flag ? QStringLiteral("true") : QStringLiteral("false")) {}

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

namespace RestDecoding {

// A record type R decodes from one JSON value with `static R decode(const QJsonValue &)`; a
// QList<R> from an array; a std::optional<QList<R>> from an array or null.
template<typename T>
struct Decoder
{
    static T decode(const QJsonValue &value) { return T::decode(value); }
};

template<typename R>
struct Decoder<QList<R>>
{
    static QList<R> decode(const QJsonValue &value)
    {
        if (!value.isArray())
            throw BackendError::decoding(QStringLiteral("expected a list"));
        QList<R> rows;
        const QJsonArray array = value.toArray();
        rows.reserve(array.size());
        for (const QJsonValue &row : array)
            rows.append(Decoder<R>::decode(row));
        return rows;
    }
};

template<typename R>
struct Decoder<std::optional<QList<R>>>
{
    static std::optional<QList<R>> decode(const QJsonValue &value)
    {
        if (value.isNull())
            return std::nullopt;
        return Decoder<QList<R>>::decode(value);
    }
};

} // namespace RestDecoding

// A request to the database REST API, built by chaining and sent by fetch(). Query items go out
// in the order of the calls.
class RestQuery
{
public:
    RestQuery(BackendClient &client, QByteArray method, QString path);

    // "select": the column list without any whitespace outside double quotes.
    RestQuery &columns(const QString &list);
    RestQuery &equals(const QString &column, const RestValue &value);
    RestQuery &greaterThan(const QString &column, const RestValue &value);
    RestQuery &atLeast(const QString &column, const RestValue &value);
    // "order" = column.asc|desc.nullslast; a further ordering joins the same item after ",".
    RestQuery &orderBy(const QString &column, bool ascending);
    RestQuery &maxRows(qint64 count);
    // Asks for exactly one row as an object; zero or several rows fail the call.
    RestQuery &singleObject();

    // Sends the request (with the current session's token when there is one) and decodes the reply.
    // Throws BackendError.
    template<typename T>
    QCoro::Task<T> fetch() const
    {
        return fetchAs<T>(*this);
    }

    // The reply body of a successful request. Throws BackendError.
    QCoro::Task<QByteArray> fetchBody() const { return fetchBodyOf(*this); }

    const QList<QPair<QString, QString>> &queryItems() const { return m_items; }

    static constexpr int maxRetries = 3;

private:
    template<typename T>
    static QCoro::Task<T> fetchAs(RestQuery query)
    {
        const QByteArray body = co_await fetchBodyOf(std::move(query));
        co_return RestDecoding::Decoder<T>::decode(JsonDecoding::parse(body));
    }
    static QCoro::Task<QByteArray> fetchBodyOf(RestQuery query);
    RestQuery &filter(const QString &column, const char *op, const RestValue &value);

    BackendClient *m_client;
    QByteArray m_method;
    QString m_path;
    QList<QPair<QString, QString>> m_items;
    bool m_singleObject = false;
};
