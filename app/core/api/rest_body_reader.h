#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace corvane {

// Reads the bodies of RouterOS REST replies.
class RestBodyReader
{
public:
    // JSON (object, array or, with a JSON content type, a scalar) when it
    // parses as such, else the body's text; nothing for an empty body.
    static QVariant decode(const QByteArray &bytes, const QByteArray &contentType);
    // The objects of an array, or an object alone; anything else gives none.
    static QList<QVariantMap> asList(const QVariant &body);
    // An object, or the first element of an array when that is an object.
    static QVariantMap asMap(const QVariant &body);
    // The body's "message", else "detail", else "error"; a body that is no
    // object gives its text form.
    static QString extractMessage(const QVariant &body);
};

} // namespace corvane
