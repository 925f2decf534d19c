#include "features/accounting/accounting_json.h"

#include "core/router/routeros_time.h"
#include "core/json_text.h"
#include "features/accounting/accounting_errors.h"

namespace corvane::accounting_json {

QString readText(const QJsonObject &json, QLatin1StringView key, const QString &fallback)
{
    const QJsonValue value = json.value(key);
    if (value.isNull() || value.isUndefined())
        return fallback;
    if (value.isString())
        return value.toString();
    return jsonText(value);
}

qint64 readInt(const QJsonObject &json, QLatin1StringView key)
{
    return Money::readInt(json.value(key), 0);
}

Money readAmount(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isNull() || value.isUndefined())
        return Money::fromJson(QJsonObject());
    if (!value.isObject())
        accounting_errors::type(QStringLiteral("the amount \"%1\" is not a JSON object").arg(key));
    return Money::fromJson(value.toObject());
}

std::optional<Timestamp> parseAccountingTime(const QString &text)
{
    const auto parsed = parseIsoTime(text, UnzonedTime::local);
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc();
}

std::optional<Timestamp> readOptionalUtc(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return parseAccountingTime(value.isString() ? value.toString() : jsonText(value));
}

Timestamp readUtc(const QJsonObject &json, QLatin1StringView key)
{
    if (const auto time = readOptionalUtc(json, key))
        return *time;
    return Timestamp::nowUtc();
}

QStringList readIdList(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isArray())
        accounting_errors::type(QStringLiteral("\"%1\" is not a JSON array").arg(key));
    QStringList out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue &element : array) {
        const QString text = element.isString() ? element.toString() : jsonText(element);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

int readEnum(const QJsonObject &json, QLatin1StringView key, std::initializer_list<const char *> names, int fallback)
{
    const QJsonValue value = json.value(key);
    if (value.isNull() || value.isUndefined())
        return fallback;
    const QString text = value.isString() ? value.toString() : jsonText(value);
    int index = 0;
    for (const char *name : names) {
        if (text == QLatin1String(name))
            return index;
        ++index;
    }
    return fallback;
}

QString utcText(Timestamp time)
{
    return time.toUtc().toIso8601();
}

QJsonValue optionalUtcValue(const std::optional<Timestamp> &time)
{
    return time ? QJsonValue(utcText(*time)) : QJsonValue(QJsonValue::Null);
}

QJsonArray idArray(const QStringList &ids)
{
    QJsonArray array;
    for (const QString &id : ids)
        array.append(id);
    return array;
}

} // namespace corvane::accounting_json
