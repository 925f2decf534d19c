#pragma once

#include "core/api/router_row.h"
#include "core/models/connection_profile.h"
#include "core/timestamp.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

// Connection states of a router client, in the order screens label them.
enum class RouterApiConnectionState {
    disconnected,
    connecting,
    tlsHandshake,
    authenticating,
    ready,
    degraded,
    reconnecting,
    authenticationFailed,
    certificateFailed,
};

// "RouterApiConnectionState." + the value's name.
QString routerApiConnectionStateText(RouterApiConnectionState state);
// The value's name alone ("ready").
QString routerApiConnectionStateName(RouterApiConnectionState state);

// A client's connection state with its message and code (either may be absent).
struct RouterApiConnectionSnapshot
{
    RouterApiConnectionState state = RouterApiConnectionState::disconnected;
    std::optional<QString> message;
    std::optional<QString> code;

    bool operator==(const RouterApiConnectionSnapshot &other) const = default;
};

// One row delivered by a watch. Its receiver stamps it by the program's clock.
struct RouterApiLiveEvent
{
    QString path;
    QVariantMap row;
    bool fromPoll = false;
};

// A running watch. Destroying it cancels the watch. Delivery begins on the
// next turn of the event loop, so connect to the signals right after `watch`
// returns. A failed poll arrives as `failed` and the watch goes on; `finished`
// is the end of the stream (after it nothing more arrives).
class RouterWatch : public QObject
{
    Q_OBJECT
public:
    explicit RouterWatch(QObject *parent = nullptr)
        : QObject(parent)
    {}
    ~RouterWatch() override = default;

    bool isClosed() const { return m_closed; }

    // For implementations (and wrappers that forward another watch).
    void deliver(const RouterApiLiveEvent &event)
    {
        if (!m_closed)
            Q_EMIT liveEvent(event);
    }
    void deliverError(std::exception_ptr error)
    {
        if (!m_closed)
            Q_EMIT failed(error);
    }
    void finish()
    {
        if (m_closed)
            return;
        m_closed = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void liveEvent(const corvane::RouterApiLiveEvent &event);
    void failed(std::exception_ptr error);
    void finished();

private:
    bool m_closed = false;
};

// Every router operation of the application goes through this interface, in
// RouterOS v7 terms: paths are v7 menu paths ("/user-manager/user",
// "/system/resource"), rows are attribute names to values (RouterRow). Router
// failures are thrown as RouterOsException; other errors pass unchanged.
//
// Booleans in the fields of create, update and command are sent as "yes" /
// "no". A query or property list that is empty counts as not given.
class RouterOsClient : public QObject
{
    Q_OBJECT
public:
    explicit RouterOsClient(QObject *parent = nullptr)
        : QObject(parent)
    {}
    ~RouterOsClient() override = default;

    virtual ConnectionProfile profile() const = 0;
    virtual RouterApiConnectionSnapshot connectionState() const = 0;

    virtual QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap query = {}, QStringList properties = {}) = 0;
    // The first row of `list(path)`, or an empty map.
    virtual QCoro::Task<QVariantMap> getOne(QString path) = 0;
    virtual QCoro::Task<QVariantMap> create(QString path, QVariantMap fields) = 0;
    virtual QCoro::Task<QVariantMap> update(QString path, QString id, QVariantMap fields) = 0;
    // Removes the row `id` ("delete" in RouterOS terms).
    virtual QCoro::Task<void> remove(QString path, QString id) = 0;
    // Runs a command such as "/user-manager/session/close-session".
    virtual QCoro::Task<QVariant> command(QString path, QVariantMap params = {}) = 0;
    // The menu's rows as they change, until the returned watch is destroyed.
    virtual std::unique_ptr<RouterWatch> watch(QString path, int intervalMs, QStringList properties = {},
                                               QVariantMap query = {}) = 0;
    // The /system/resource row, or an empty map.
    virtual QCoro::Task<QVariantMap> testConnection() = 0;
    // Releases connections, timers and watches. After it no operation succeeds.
    virtual QCoro::Task<void> close() = 0;

    // The inner client for a loopback profile made by the relay client: the API
    // client for transport api, else the REST client. Throws ArgumentError
    // ("Invalid loopback relay authorization") unless the host is exactly
    // 127.0.0.1, TLS is off and the secret is 64 lower-case hex digits.
    // `routerPort` is the router's own port, used only in messages.
    static std::unique_ptr<RouterOsClient> forProfile(const ConnectionProfile &profile, const QString &bridgeSecret,
                                                      int routerPort);

Q_SIGNALS:
    // The connection-state stream: every new snapshot, in order.
    void connectionStateChanged(const corvane::RouterApiConnectionSnapshot &snapshot);
    // The state stream has ended (the client was closed).
    void connectionStatesClosed();
};

// Checks the loopback profile and bridge secret that every inner client must be made with.
void requireLoopbackRelayAuthorization(const ConnectionProfile &profile, const QString &bridgeSecret);

} // namespace corvane

Q_DECLARE_METATYPE(corvane::RouterApiConnectionSnapshot)
Q_DECLARE_METATYPE(corvane::RouterApiLiveEvent)
