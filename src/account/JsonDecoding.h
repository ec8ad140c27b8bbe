#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// Strict decoding of the backend's JSON: a required field that is missing, null or of the wrong
// JSON type throws BackendError(decoding); an optional field is none when missing or null, and
// throws when it has the wrong type. Numbers in quotes are strings, not numbers.
namespace JsonDecoding {

// Parses a whole reply body; any JSON value may be at the top, null included.
QJsonValue parse(const QByteArray &body);

QJsonObject object(const QJsonValue &value, const char *what);

QString requiredString(const QJsonObject &object, const char *key);
std::optional<QString> optionalString(const QJsonObject &object, const char *key);
// A JSON number holding a whole number in the signed 64-bit range.
qint64 requiredInt(const QJsonObject &object, const char *key);
std::optional<qint64> optionalInt(const QJsonObject &object, const char *key);
double requiredNumber(const QJsonObject &object, const char *key);
std::optional<double> optionalNumber(const QJsonObject &object, const char *key);
// A string in the canonical 8-4-4-4-12 form, either case, without braces.
QUuid requiredUuid(const QJsonObject &object, const char *key);

// An internet date and time: full date, "T", full time with colons, optional fractional seconds,
// then "Z" or a signed offset "+hh:mm". Anything else gives none.
std::optional<QDateTime> parseInternetDateTime(const QString &text);
// The same, for a required field.
QDateTime requiredDateTime(const QJsonObject &object, const char *key);

// The canonical upper-case text of a UUID, without braces.
QString canonicalUuidText(const QUuid &uuid);

} // namespace JsonDecoding
