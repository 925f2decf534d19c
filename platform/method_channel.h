#pragma once

#include "platform/platform_export.h"
#include "platform/standard_method_codec.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace corvane::platform {

// Carries encoded messages between the app and the host on named channels.
// Both sides run on the UI thread; a handler answers exactly once, through the
// reply callback, before or after it returns.
class CORVANE_PLATFORM_EXPORT BinaryMessenger
{
public:
    using Reply = std::function<void(const QByteArray &reply)>;
    using Handler = std::function<void(const QByteArray &message, const Reply &reply)>;

    virtual ~BinaryMessenger() = default;
    // An unknown channel answers with the empty (not implemented) reply.
    virtual void send(const QString &channel, const QByteArray &message, const Reply &reply) = 0;
    // A null handler removes the channel's handler.
    virtual void setMessageHandler(const QString &channel, Handler handler) = 0;
};

// The messenger of one process: the host owns it and hands it to the app.
class CORVANE_PLATFORM_EXPORT LocalBinaryMessenger : public BinaryMessenger
{
public:
    void send(const QString &channel, const QByteArray &message, const Reply &reply) override;
    void setMessageHandler(const QString &channel, Handler handler) override;

private:
    QHash<QString, Handler> m_handlers;
};

// A named channel that encodes calls with the standard method codec.
class CORVANE_PLATFORM_EXPORT MethodChannel
{
public:
    using CallHandler = std::function<MethodResult(const MethodCall &call)>;

    MethodChannel(BinaryMessenger *messenger, QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const QString &name() const { return m_name; }
    void invokeMethod(const QString &method, const QCborValue &argument,
                      const std::function<void(const MethodResult &)> &onResult) const;
    // Installs the handler that answers calls arriving on this channel. A
    // message that is no method call gets the not-implemented answer.
    void setMethodCallHandler(CallHandler handler);

private:
    BinaryMessenger *m_messenger;
    QString m_name;
    bool m_handlerSet = false;
};

} // namespace corvane::platform
