#pragma once

#include "core/api/routeros_client.h"
#include "core/errors.h"
#include "core/lifetime_scope.h"
#include "core/models/connection_profile.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppDiagnostics;
class SecureConnectionStore;

// "REST HTTP", "REST HTTPS", "API" or "API-SSL".
QString connectionModeLabel(RouterOsConnectionMode mode);

// The failure of work that needs a connected router while none is:
// "لا يوجد اتصال نشط.".
StateError noActiveConnection();

// The connected router: its client and the profile it was made for.
struct ActiveConnection
{
    std::shared_ptr<RouterOsClient> client;
    ConnectionProfile profile;
};

// Owns the application's one active router connection: the profile, the
// client made for it, what the router reported when it connected, the last
// connection error and the client's live connection state. Every step is
// recorded in the diagnostics log.
class AppController : public QObject
{
    Q_OBJECT
public:
    // Makes the client for a profile; may throw (a profile that may not be
    // controlled, no cloud workspace).
    using ClientFactory = std::function<std::shared_ptr<RouterOsClient>(const ConnectionProfile &profile)>;

    AppController(std::shared_ptr<SecureConnectionStore> store, ClientFactory clientFactory,
                  AppDiagnostics &diagnostics, QObject *parent = nullptr);
    ~AppController() override;

    bool busy() const { return m_busy; }
    const std::optional<ConnectionProfile> &profile() const { return m_profile; }
    const std::shared_ptr<RouterOsClient> &client() const { return m_client; }
    const std::optional<QVariantMap> &routerInfo() const { return m_routerInfo; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const std::optional<QString> &lastErrorCode() const { return m_lastErrorCode; }
    // The kind of the last connect failure (unknown when there is none).
    FailureKind lastErrorKind() const { return m_lastErrorKind; }
    const std::optional<QString> &activeRouterId() const { return m_activeRouterId; }
    const std::optional<QString> &activeRouterName() const { return m_activeRouterName; }
    const RouterApiConnectionSnapshot &connectionState() const { return m_connectionState; }
    const ClientFactory &clientFactory() const { return m_clientFactory; }
    // The connected router's client, or its client and profile; both throw
    // `noActiveConnection()` while no router is connected.
    std::shared_ptr<RouterOsClient> requireActiveClient() const;
    ActiveConnection requireActiveConnection() const;

    // The key under which router-scoped data is kept: the active router id,
    // else the profile's host, else "unassigned".
    QString routerKey() const;

    // True when the router answered and its client is now the active one.
    // Never throws: a failure sets lastError and lastErrorCode.
    QCoro::Task<bool> connect(ConnectionProfile profile, QString routerId, QString routerName);
    // Closes the client; with `forget` the saved profile is deleted too.
    QCoro::Task<void> disconnect(bool forget = false);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> restore();
    void subscribe(const std::shared_ptr<RouterOsClient> &client);
    void onSnapshot(const RouterApiConnectionSnapshot &snapshot);
    void notify();

    std::shared_ptr<SecureConnectionStore> m_store;
    ClientFactory m_clientFactory;
    AppDiagnostics &m_diagnostics;

    bool m_busy = true;
    std::optional<ConnectionProfile> m_profile;
    std::shared_ptr<RouterOsClient> m_client;
    std::optional<QVariantMap> m_routerInfo;
    std::optional<QString> m_lastError;
    std::optional<QString> m_lastErrorCode;
    FailureKind m_lastErrorKind = FailureKind::unknown;
    std::optional<QString> m_activeRouterId;
    std::optional<QString> m_activeRouterName;
    RouterApiConnectionSnapshot m_connectionState;
    QMetaObject::Connection m_subscription;
    // Last: ends the tasks of a controller that goes first.
    LifetimeScope m_scope;
};

} // namespace corvane
