/*
 * Reads and writes the fields of JSON records by shared rules. Readers fetch a value by key and
 * turn it into text with jsonText, which the time readers hand on to a parser; a gap gives the
 * caller's default or an empty optional. Writers go the other way and put an explicit null where a
 * value is absent.
 */
#include "core/json_record.h"

#include "core/json_text.h"
#include "core/routeros_time.h"

namespace corvane::json_record {

namespace {

bool isMissing(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

} // namespace

QString readText(const QJsonObject &json, QLatin1StringView key, const QString &fallback)
{
    const QJsonValue value = json.value(key);
    return isMissing(value) ? fallback : jsonText(value);
}

bool isPresent(const QJsonObject &json, QLatin1StringView key)
{
    return !isMissing(json.value(key));
}

std::optional<QString> readOptionalText(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (isMissing(value))
        return std::nullopt;
    return jsonText(value);
}

// There is no isMissing test here: a missing or null value counts as none through the blank text
// expected from jsonText.
std::optional<QString> readNonBlankText(const QJsonObject &json, QLatin1StringView key)
{
    const QString text = jsonText(json.value(key)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The position in `names` is the result, so their order must match the caller's numbering: with
// {"a", "b"} the text "b" gives 1. An unrecognised text gives `fallback`, just as a missing one
// does.
int readEnum(const QJsonObject &json, QLatin1StringView key, std::initializer_list<const char *> names, int fallback)
{
    const QJsonValue value = json.value(key);
    if (isMissing(value))
        return fallback;
    const QString text = jsonText(value);
    int index = 0;
    for (const char *name : names) {
        if (text == QLatin1String(name))
            return index;
        ++index;
    }
    return fallback;
}

std::optional<Timestamp> parseTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Timestamp::parse(trimmed);
}

std::optional<Timestamp> readOptionalTime(const QJsonObject &json, QLatin1StringView key)
{
    return parseTime(jsonText(json.value(key)));
}

// Unlike parseTime, this always converts the result to UTC.
std::optional<Timestamp> parseUtcTime(const QString &text)
{
    const auto parsed = parseIsoTime(text, UnzonedTime::local);
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc();
}

std::optional<Timestamp> readOptionalUtc(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (isMissing(value))
        return std::nullopt;
    return parseUtcTime(jsonText(value));
}

Timestamp readUtc(const QJsonObject &json, QLatin1StringView key)
{
    if (const auto time = readOptionalUtc(json, key))
        return *time;
    // An unreadable time also ends here, so reading the same record twice can give two different
    // times.
    return Timestamp::nowUtc();
}

QString utcText(Timestamp time)
{
    return time.toUtc().toIso8601();
}

QJsonValue optionalUtcValue(const std::optional<Timestamp> &time)
{
    return time ? QJsonValue(utcText(*time)) : QJsonValue(QJsonValue::Null);
}

// Keeps the time as it is, with no conversion to UTC, unlike optionalUtcValue.
QJsonValue optionalTimeValue(const std::optional<Timestamp> &time)
{
    return time ? QJsonValue(time->toIso8601()) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalTextValue(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonArray textArray(const QStringList &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

} // namespace corvane::json_record
