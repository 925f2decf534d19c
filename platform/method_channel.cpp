/*
 * Routes encoded messages by channel name to handlers in the same process, with method calls
 * layered on top. invokeMethod() encodes and sends a call; the handler installed by
 * setMethodCallHandler() decodes it, runs the callback and replies with the encoded result.
 */
#include "platform/method_channel.h"

namespace corvane::platform {

void LocalBinaryMessenger::send(const QString &channel, const QByteArray &message, const Reply &reply)
{
    // The copy keeps the function alive if the handler replaces or removes itself while running.
    const auto handler = m_handlers.value(channel);
    if (!handler) {
        if (reply)
            reply({});
        return;
    }
    // A no-op replaces a null reply, so handlers may call it without a check.
    handler(message, reply ? reply : Reply([](const QByteArray &) {}));
}

void LocalBinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    if (handler)
        m_handlers.emplace(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

MethodChannel::MethodChannel(BinaryMessenger *messenger, QString name)
    : m_messenger(messenger)
    , m_name(std::move(name))
{}

MethodChannel::~MethodChannel()
{
    // A channel used just for sending leaves a handler set by another object under its name alone.
    // The messenger must outlive a channel that has a handler.
    if (m_handlerSet && m_messenger)
        m_messenger->setMessageHandler(m_name, nullptr);
}

void MethodChannel::invokeMethod(const QString &method, const QCborValue &argument,
                                 const std::function<void(const MethodResult &)> &onResult) const
{
    const QByteArray message = StandardMethodCodec::encodeMethodCall({method, argument});
    // The callback is captured by value because the reply may come after this call has returned.
    m_messenger->send(m_name, message, [onResult](const QByteArray &reply) {
        if (onResult)
            onResult(StandardMethodCodec::decodeResult(reply));
    });
}

void MethodChannel::setMethodCallHandler(CallHandler handler)
{
    if (!handler) {
        m_messenger->setMessageHandler(m_name, nullptr);
        m_handlerSet = false;
        return;
    }
    m_handlerSet = true;
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray &message, const BinaryMessenger::Reply &reply) {
            const auto call = StandardMethodCodec::decodeMethodCall(message);
            reply(call ? StandardMethodCodec::encodeResult(handler(*call)) : QByteArray());
        });
}

} // namespace corvane::platform
