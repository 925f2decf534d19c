#include "core/api/rest_body_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

QString textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return value.toString();
}

} // namespace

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
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &error);
        if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().first().toVariant();
    }
    return QString::fromUtf8(bytes);
}

QString RestBodyReader::extractMessage(const QVariant &body)
{
    if (!body.isValid() || body.isNull())
        return {};
    if (body.typeId() != QMetaType::QVariantMap)
        return textOf(body);
    const QVariantMap map = body.toMap();
    for (const char *key : {"message", "detail", "error"}) {
        const QVariant value = map.value(QLatin1String(key));
        if (value.isValid() && !value.isNull()) {
            const QString text = textOf(value);
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

} // namespace corvane
