#pragma once

#include "core/json_record.h"
#include "features/accounting/money.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace corvane::accounting_json {

// The reading and writing rules that every stored accounting record shares:
// the generic field rules of every stored record (texts, enums, dates), and
// the accounting amounts, id lists and integers.
using namespace json_record;

// The tolerant integer reader (Money::readInt with fallback 0).
qint64 readInt(const QJsonObject &json, QLatin1StringView key);
// An amount: an object, or missing / null read as an empty object (so the
// read fails with the empty-code error); any other type fails (type error).
Money readAmount(const QJsonObject &json, QLatin1StringView key);
// A list of texts: an array, or missing / null read as empty; elements turned
// into their text, empty ones dropped. Any other type fails (type error).
QStringList readIdList(const QJsonObject &json, QLatin1StringView key);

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

} // namespace corvane::accounting_json
