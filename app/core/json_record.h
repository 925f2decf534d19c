#pragma once

#include "core/timestamp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace corvane::json_record {

// The field rules every stored record (kept in files and exchanged with cloud
// peers) shares. Readers are lenient: a missing or null value gives the
// field's default, any other value is read through its text form (jsonText),
// so an id stored as a number reads as the same text as one stored as a string.

// The text form of the value; `fallback` when the key is missing or null.
QString readText(const QJsonObject &json, QLatin1StringView key, const QString &fallback = {});
// Whether the key holds a value other than null.
bool isPresent(const QJsonObject &json, QLatin1StringView key);
// The text form; none when the key is missing or null.
std::optional<QString> readOptionalText(const QJsonObject &json, QLatin1StringView key);
// The trimmed text form; none when it is blank or the key is missing or null.
std::optional<QString> readNonBlankText(const QJsonObject &json, QLatin1StringView key);
// The index of the name equal (exactly) to the value's text; `fallback` otherwise.
int readEnum(const QJsonObject &json, QLatin1StringView key, std::initializer_list<const char *> names, int fallback);

// A date-time text as Timestamp::parse reads it (surrounding blanks ignored),
// local or UTC as written; none when blank or unreadable.
std::optional<Timestamp> parseTime(const QString &text);
// The value's text read by parseTime; none when missing or null.
std::optional<Timestamp> readOptionalTime(const QJsonObject &json, QLatin1StringView key);
// An ISO-8601 date-time text read to an instant in UTC, an unzoned text as
// local time; none when it does not read.
std::optional<Timestamp> parseUtcTime(const QString &text);
// The value's text read by parseUtcTime; none when missing, null or unreadable.
std::optional<Timestamp> readOptionalUtc(const QJsonObject &json, QLatin1StringView key);
// The same with the time of reading as default.
Timestamp readUtc(const QJsonObject &json, QLatin1StringView key);

// "2025-03-01T09:05:00.000Z", microseconds only when not zero.
QString utcText(Timestamp time);
// utcText, or null for none.
QJsonValue optionalUtcValue(const std::optional<Timestamp> &time);
// The time in ISO-8601 as it is (local times without a zone), or null for none.
QJsonValue optionalTimeValue(const std::optional<Timestamp> &time);
// The text, or null for none.
QJsonValue optionalTextValue(const std::optional<QString> &text);
QJsonArray textArray(const QStringList &texts);

// A text is blank when it is empty after trimming.
inline bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace corvane::json_record
