#pragma once

#include "core/api/router_row.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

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
    // asList(decode(bytes, contentType)), the usual listing read in one pass.
    static QList<QVariantMap> readList(const QByteArray &bytes, const QByteArray &contentType);
    // The rows of a listing whose body is a JSON array or object; none for
    // any other body (empty, cut short, not JSON), which holds no listing.
    // With maxDecodedBytes (not negative) the rows may take at most that much
    // memory (see RestRowScanner); past it `tooLarge` is set and none given.
    static std::optional<QList<RouterRow>> readListStrict(const QByteArray &bytes, qint64 maxDecodedBytes = -1,
                                                          bool *tooLarge = nullptr);
    // decode() for a success body: none when a body is there but is no JSON.
    static std::optional<QVariant> decodeStrict(const QByteArray &bytes, const QByteArray &contentType);
    // An object, or the first element of an array when that is an object.
    static QVariantMap asMap(const QVariant &body);
    // The reason an error body gives. RouterOS puts the reason in "detail"
    // and only the HTTP reason phrase in "message": the detail, with the
    // message before it only when that says more than a reason phrase; else
    // "message", else "error". A body that is no object gives its text form.
    // The text is clipped to kRouterTextLimit characters.
    static QString extractMessage(const QVariant &body);
    // The body's "detail" text (empty when it has none).
    static QString detailOf(const QVariant &body);
    // True for a standard HTTP reason phrase ("Bad Request", "Not Found", ...).
    static bool isReasonPhrase(const QString &text);
    // The body as it may be kept with an error: texts clipped, an array or a
    // long text reduced to its clipped text form.
    static QVariant clippedErrorBody(const QVariant &body);
};

} // namespace corvane
