/*
 * Turns method calls and their results into CBOR bytes and back, with no state kept between calls.
 * Each decoder checks the parser's error and the array's shape before it trusts an element, so
 * malformed input ends as nullopt for a call and as a "bad-reply" error for a result.
 */
#include "platform/standard_method_codec.h"

#include <QCborArray>

namespace corvane::platform {

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    QCborArray array;
    array.append(call.method);
    array.append(call.argument);
    return QCborValue(array).toCbor();
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray &message)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(message, &error);
    if (error.error != QCborError::NoError || !value.isArray())
        return std::nullopt;
    const QCborArray array = value.toArray();
    // The argument may be left out: a one-element array such as ["ping"] decodes with an undefined
    // QCborValue as its argument, while an empty array or one of three elements is refused.
    if (array.size() < 1 || array.size() > 2 || !array.at(0).isString())
        return std::nullopt;
    return MethodCall{array.at(0).toString(), array.size() > 1 ? array.at(1) : QCborValue()};
}

QByteArray StandardMethodCodec::encodeResult(const MethodResult &result)
{
    QCborArray array;
    switch (result.kind) {
    // Returns before the array is encoded: even an empty CBOR array takes a byte, and decodeResult
    // tells this kind by a length of zero.
    case MethodResult::Kind::NotImplemented: return {};
    case MethodResult::Kind::Success:
        array.append(0);
        array.append(result.value);
        break;
    case MethodResult::Kind::Error:
        array.append(1);
        array.append(result.errorCode);
        array.append(result.errorMessage);
        break;
    }
    return QCborValue(array).toCbor();
}

MethodResult StandardMethodCodec::decodeResult(const QByteArray &reply)
{
    if (reply.isEmpty())
        return MethodResult::notImplemented();
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(reply, &error);
    const QCborArray array = value.toArray();
    if (error.error != QCborError::NoError || !value.isArray() || array.isEmpty() || !array.at(0).isInteger())
        return MethodResult::error(QStringLiteral("bad-reply"), QStringLiteral("The reply could not be decoded."));
    // The length must match the tag, so [0] and [0, 1, 2] both fall through to "bad-reply".
    if (array.at(0).toInteger() == 0 && array.size() == 2)
        return MethodResult::success(array.at(1));
    if (array.at(0).toInteger() == 1 && array.size() == 3)
        return MethodResult::error(array.at(1).toString(), array.at(2).toString());
    return MethodResult::error(QStringLiteral("bad-reply"), QStringLiteral("The reply could not be decoded."));
}

} // namespace corvane::platform
