/*
 * Turns the bytes of a REST reply into rows, maps or values, and error bodies into a short text.
 * Listings first go to RestRowScanner, and a body it does not take falls back to the general JSON
 * reader. The strict readers report a body they cannot read as nullopt, while decode falls back to
 * plain text. The error functions work on an already decoded body and clip the text they return.
 */
#include "core/api/rest_body_reader.h"

#include "core/api/rest_row_scanner.h"
#include "core/api/router_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace corvane {

namespace {

// QVariant::toString gives an empty string for maps and lists, so these are written as compact
// JSON instead.
QString textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return value.toString();
}

} // namespace

// Elements that are no objects are skipped without an error: [{"a":1}, 3, {"b":2}] gives two rows.
QList<QVariantMap> RestBodyReader::asList(const QVariant &body)
{
    QList<QVariantMap> rows;
    if (body.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : body.toList()) {
            if (element.typeId() == QMetaType::QVariantMap)
                rows.append(element.toMap());
        }
    } else if (body.typeId() == QMetaType::QVariantMap) {
        rows.append(body.toMap());
    }
    return rows;
}

QList<QVariantMap> RestBodyReader::readList(const QByteArray &bytes, const QByteArray &contentType)
{
    if (std::optional<QList<RouterRow>> rows = RestRowScanner::scan(bytes))
        return toMaps(*rows);
    return asList(decode(bytes, contentType));
}

// An empty array gives an empty list, which is not the same as nullopt. tooLarge is set to true
// but never reset, so the caller must start it at false; when it stays false, nullopt means the
// body was no listing.
std::optional<QList<RouterRow>> RestBodyReader::readListStrict(const QByteArray &bytes, qint64 maxDecodedBytes,
                                                               bool *tooLarge)
{
    bool overBudget = false;
    if (std::optional<QList<RouterRow>> rows = RestRowScanner::scan(bytes, maxDecodedBytes, &overBudget))
        return rows;
    // The general reader holds the whole document and then its values: some
    // eight times the body, so a body that is no flat listing is read only
    // when that fits as well.
    if (overBudget || (maxDecodedBytes >= 0 && qint64(bytes.size()) * 8 > maxDecodedBytes)) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (doc.isArray())
        return RouterRow::fromMaps(asList(doc.array().toVariantList()));
    if (doc.isObject())
        return QList<RouterRow>{RouterRow(doc.object().toVariantMap())};
    return std::nullopt;
}

std::optional<QVariant> RestBodyReader::decodeStrict(const QByteArray &bytes, const QByteArray &contentType)
{
    // A blank body is a success without a value: the optional is set and holds an invalid
    // QVariant. decode differs, giving a body of spaces back as text.
    if (bytes.trimmed().isEmpty())
        return QVariant();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError)
        return doc.isArray() ? QVariant(doc.array().toVariantList()) : QVariant(doc.object().toVariantMap());
    // A scalar JSON value (RouterOS answers some commands with one).
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &error);
    // The brackets make a lone value parseable: 42 becomes [42] and gives 42. The size test
    // refuses "1,2", which would parse as two elements. A missing content type is accepted here,
    // though decode requires one naming json.
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1 &&
        (contentType.isEmpty() || contentType.contains("json")))
        return wrapped.array().first().toVariant();
    return std::nullopt;
}

// Looks at the first element alone: an array that starts with a number gives an empty map even if
// an object follows.
QVariantMap RestBodyReader::asMap(const QVariant &body)
{
    if (body.typeId() == QMetaType::QVariantMap)
        return body.toMap();
    if (body.typeId() == QMetaType::QVariantList) {
        const QVariantList list = body.toList();
        if (!list.isEmpty() && list.first().typeId() == QMetaType::QVariantMap)
            return list.first().toMap();
    }
    return {};
}

QVariant RestBodyReader::decode(const QByteArray &bytes, const QByteArray &contentType)
{
    if (bytes.isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (doc.isArray())
            return doc.array().toVariantList();
        if (doc.isObject())
            return doc.object().toVariantMap();
    }
    // A scalar JSON value (RouterOS answers some commands with one).
    if (contentType.contains("json")) {
        // Tried just for a JSON content type, so 42 sent as text/plain stays the string "42".
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &error);
        if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().first().toVariant();
    }
    return QString::fromUtf8(bytes);
}

QString RestBodyReader::detailOf(const QVariant &body)
{
    if (body.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant detail = body.toMap().value(QStringLiteral("detail"));
    // isNull covers both a missing key and a JSON null, so neither shows up as text.
    return detail.isNull() ? QString() : textOf(detail);
}

bool RestBodyReader::isReasonPhrase(const QString &text)
{
    static const QStringList phrases = {
        QStringLiteral("OK"),
        QStringLiteral("Bad Request"),
        QStringLiteral("Unauthorized"),
        QStringLiteral("Forbidden"),
        QStringLiteral("Not Found"),
        QStringLiteral("Method Not Allowed"),
        QStringLiteral("Not Acceptable"),
        QStringLiteral("Request Timeout"),
        QStringLiteral("Conflict"),
        QStringLiteral("Payload Too Large"),
        QStringLiteral("Unprocessable Entity"),
        QStringLiteral("Too Many Requests"),
        QStringLiteral("Internal Server Error"),
        QStringLiteral("Not Implemented"),
        QStringLiteral("Bad Gateway"),
        QStringLiteral("Service Unavailable"),
        QStringLiteral("Gateway Timeout"),
    };
    // The whole trimmed text must match, in any letter case: " not found " is a phrase, "Not
    // Found: user" is not.
    const QString trimmed = text.trimmed();
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const QString &p) { return trimmed.compare(p, Qt::CaseInsensitive) == 0; });
}

QString RestBodyReader::extractMessage(const QVariant &body)
{
    if (!body.isValid() || body.isNull())
        return {};
    if (body.typeId() != QMetaType::QVariantMap)
        return clippedRouterText(textOf(body));
    const QVariantMap map = body.toMap();
    auto field = [&map](const char *key) {
        const QVariant value = map.value(QLatin1String(key));
        return value.isValid() && !value.isNull() ? textOf(value).trimmed() : QString();
    };
    const QString detail = field("detail");
    const QString message = field("message");
    if (!detail.isEmpty()) {
        // "Bad Request" with the detail "unknown parameter" gives the detail alone, while
        // "failure" with "no such item" gives "failure: no such item". A message the detail
        // already contains is left out so that it is not said twice.
        if (message.isEmpty() || isReasonPhrase(message) || detail.contains(message))
            return clippedRouterText(detail);
        return clippedRouterText(message + QStringLiteral(": ") + detail);
    }
    if (!message.isEmpty())
        return clippedRouterText(message);
    // With neither detail nor message this is the last choice; a body without "error" gives an
    // empty text.
    return clippedRouterText(field("error"));
}

// Clips one level deep: nested maps and lists become clipped JSON text, so no deep structure is
// kept. Numbers, booleans and nulls pass through with their types.
QVariant RestBodyReader::clippedErrorBody(const QVariant &body)
{
    if (body.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = body.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->typeId() == QMetaType::QString)
                *it = clippedRouterText(it->toString());
            else if (it->typeId() == QMetaType::QVariantMap || it->typeId() == QMetaType::QVariantList)
                *it = clippedRouterText(textOf(*it));
        }
        return map;
    }
    if (body.typeId() == QMetaType::QVariantList)
        return clippedRouterText(textOf(body));
    if (body.typeId() == QMetaType::QString)
        return clippedRouterText(body.toString());
    return body;
}

} // namespace corvane
