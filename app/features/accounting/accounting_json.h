#pragma once

#include "core/timestamp.h"
#include "features/accounting/money.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace corvane::accounting_json {

// The reading and writing rules that every stored accounting record shares.

// The text form of the value; `fallback` when the key is missing or null.
QString readText(const QJsonObject &json, QLatin1StringView key, const QString &fallback = {});
// The tolerant integer reader (Money::readInt with fallback 0).
qint64 readInt(const QJsonObject &json, QLatin1StringView key);
// An amount: an object, or missing / null read as an empty object (so the
// read fails with the empty-code error); any other type fails (type error).
Money readAmount(const QJsonObject &json, QLatin1StringView key);
// An ISO-8601 date-time converted to UTC; none when missing, null or unreadable.
std::optional<Timestamp> readOptionalUtc(const QJsonObject &json, QLatin1StringView key);
// The same with the time of reading as default.
Timestamp readUtc(const QJsonObject &json, QLatin1StringView key);
// A list of texts: an array, or missing / null read as empty; elements turned
// into their text, empty ones dropped. Any other type fails (type error).
QStringList readIdList(const QJsonObject &json, QLatin1StringView key);
// The index of the stored name equal (exactly) to the value's text; `fallback` otherwise.
int readEnum(const QJsonObject &json, QLatin1StringView key, std::initializer_list<const char *> names, int fallback);

// The accounting form of a date-time text: ISO-8601 read to an instant, an
// unzoned text as local time.
std::optional<Timestamp> parseAccountingTime(const QString &text);

// "2025-03-01T09:05:00.000Z", microseconds only when not zero.
QString utcText(Timestamp time);
QJsonValue optionalUtcValue(const std::optional<Timestamp> &time);
QJsonArray idArray(const QStringList &ids);

// A stored integer narrowed to int; values beyond int stay beyond every
// checked range (they become the nearest int limit), so the checks refuse them.
inline int clampedInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

// A text is blank when it is empty after trimming.
inline bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace corvane::accounting_json
