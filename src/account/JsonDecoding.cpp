/*
 * Reads JSON replies into typed values and turns each wrong shape into BackendError(decoding),
 * with a sentence naming the key. parse accepts any top-level JSON value, and object checks that a
 * value is an object. The required and optional readers share one rule: a missing, null or
 * undefined value counts as absent. A required key that is absent fails as missing and an optional
 * one yields none, while a present value of the wrong type fails in both.
 */
#include "account/JsonDecoding.h"

#include "account/BackendError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace JsonDecoding {

namespace {

QString quoted(const char *key)
{
    return QStringLiteral("“%1”").arg(QLatin1String(key));
}

// Marked noreturn so callers can go on after fail() without returning a value.
[[noreturn]] void fail(const QString &detail)
{
    throw BackendError::decoding(detail);
}

// The value under `key`, or none when it is missing or null.
std::optional<QJsonValue> present(const QJsonObject &object, const char *key)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

QJsonValue required(const QJsonObject &object, const char *key)
{
    auto value = present(object, key);
    if (!value)
        fail(QStringLiteral("%1 is missing").arg(quoted(key)));
    return *value;
}

QString asString(const QJsonValue &value, const char *key)
{
    if (!value.isString())
        fail(QStringLiteral("%1 is not a text").arg(quoted(key)));
    return value.toString();
}

// Example: 3 gives 3 under both fallbacks and passes; 1.5 gives 0 and 1 and fails, as does a
// number beyond 64 bits.
qint64 asInt(const QJsonValue &value, const char *key)
{
    // toInteger() gives its fallback for anything that is not a whole number within 64 bits: two
    // different fallbacks tell such a value from a real one.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        fail(QStringLiteral("%1 is not a whole number").arg(quoted(key)));
    return value.toInteger(0);
}

double asNumber(const QJsonValue &value, const char *key)
{
    if (!value.isDouble())
        fail(QStringLiteral("%1 is not a number").arg(quoted(key)));
    return value.toDouble();
}

} // namespace

QJsonValue parse(const QByteArray &body)
{
    // QJsonDocument only takes objects and arrays at the top: wrap the body so that null and
    // other plain values parse too.
    QJsonParseError error;
    // Examples: "null" becomes "[null\n]", one element, giving Null; an empty body becomes an
    // empty array and "1,2" an array of two, and both fail.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "\n]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        fail(QStringLiteral("it is not valid JSON"));
    return document.array().first();
}

QJsonObject object(const QJsonValue &value, const char *what)
{
    // The sentence names the thing described rather than a key, as in "the session is not a JSON
    // object".
    if (!value.isObject())
        fail(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return value.toObject();
}

QString requiredString(const QJsonObject &object, const char *key)
{
    return asString(required(object, key), key);
}

std::optional<QString> optionalString(const QJsonObject &object, const char *key)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    return asString(*value, key);
}

qint64 requiredInt(const QJsonObject &object, const char *key)
{
    return asInt(required(object, key), key);
}

std::optional<qint64> optionalInt(const QJsonObject &object, const char *key)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    return asInt(*value, key);
}

double requiredNumber(const QJsonObject &object, const char *key)
{
    return asNumber(required(object, key), key);
}

std::optional<double> optionalNumber(const QJsonObject &object, const char *key)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    return asNumber(*value, key);
}

QUuid requiredUuid(const QJsonObject &object, const char *key)
{
    // The pattern admits only the 8-4-4-4-12 hexadecimal form without braces, in either case, so
    // QUuid::fromString sees no other spelling.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = asString(required(object, key), key);
    if (!canonical.match(text).hasMatch())
        fail(QStringLiteral("%1 is not a UUID").arg(quoted(key)));
    return QUuid::fromString(text);
}

std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    // Groups 1 to 6 are the date and time, 7 the fraction, 8 a "Z", and 9 to 11 the offset's sign,
    // hours and minutes.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    // QDate rejects days that don't exist, such as February 30; a second of 60 is refused too.
    if (!date.isValid() || number(4) > 23 || number(5) > 59 || number(6) > 59)
        return std::nullopt;
    // Milliseconds are the clock's precision: further digits are dropped.
    const int msec = match.capturedLength(7) ? match.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
    // The fraction enters the time here: ".5" gives 500 ms and ".123456" gives 123 ms.
    const QTime time(number(4), number(5), number(6), msec);
    int offsetSeconds = 0;
    // Without a "Z" the offset groups must have matched, since the pattern requires one or the
    // other.
    if (!match.capturedLength(8)) {
        if (number(10) > 23 || number(11) > 59)
            return std::nullopt;
        offsetSeconds = (number(10) * 3600 + number(11) * 60) * (match.captured(9) == u"-" ? -1 : 1);
    }
    // The written clock time is taken as UTC and shifted back by the offset: "12:00:00+02:00"
    // gives 10:00 UTC and "12:00:00-05:30" gives 17:30 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

QDateTime requiredDateTime(const QJsonObject &object, const char *key)
{
    const auto parsed = parseInternetDateTime(asString(required(object, key), key));
    if (!parsed)
        fail(QStringLiteral("%1 is not a date and time").arg(quoted(key)));
    return *parsed;
}

QString canonicalUuidText(const QUuid &uuid)
{
    // Upper-case without braces, a spelling requiredUuid accepts again.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace JsonDecoding
