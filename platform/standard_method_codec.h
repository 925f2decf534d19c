#pragma once

#include "platform/platform_export.h"

#include <QByteArray>
#include <QCborValue>
#include <QString>

#include <optional>

namespace corvane::platform {

struct MethodCall
{
    QString method;
    QCborValue argument;
};

// What a method call came back with. An empty reply on the wire is
// NotImplemented.
struct MethodResult
{
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QCborValue value;
    QString errorCode;
    QString errorMessage;

    static MethodResult success(QCborValue v) { return {Kind::Success, std::move(v), {}, {}}; }
    static MethodResult error(QString code, QString message)
    {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }
};

// The method codec that the host and the app speak over a channel. A call is
// the CBOR array [method, argument]; a success reply [0, value]; an error
// reply [1, code, message]; a not-implemented reply is the empty message.
class CORVANE_PLATFORM_EXPORT StandardMethodCodec
{
public:
    static QByteArray encodeMethodCall(const MethodCall &call);
    static std::optional<MethodCall> decodeMethodCall(const QByteArray &message);
    static QByteArray encodeResult(const MethodResult &result);
    // A reply that cannot be read decodes as an error result with the code
    // "bad-reply".
    static MethodResult decodeResult(const QByteArray &reply);
};

} // namespace corvane::platform
