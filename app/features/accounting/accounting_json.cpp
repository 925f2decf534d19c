/*
 * Reads the amounts, id lists and integers of a stored record's JSON, treating a missing field and
 * a null one alike, and refusing an amount or a list of another JSON type instead of guessing a
 * value for it.
 */
#include "features/accounting/accounting_json.h"

#include "core/json_text.h"
#include "features/accounting/accounting_errors.h"

namespace corvane::accounting_json {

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
        // An element that is not a string goes through jsonText instead of being refused. The
        // order of the array and its duplicates are kept.
        const QString text = element.isString() ? element.toString() : jsonText(element);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

} // namespace corvane::accounting_json
