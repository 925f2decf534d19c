#pragma once

#include "core/api/router_relay_bridge.h"
#include "core/api/router_relay_config.h"
#include "core/api/routeros_client.h"
#include "core/lifetime_scope.h"

#include <functional>
#include <memory>

namespace corvane {

class AppDiagnostics;
class TimerFactory;

// The one way the application controls a router.
enum class RouterControlPath { relay };

// Whether a profile may be controlled at all: a confirmed control mode, the
// generation's only service (REST over HTTP for v7, the plain API for v6), a
// router id, and a ready cloud account with a workspace. Throws StateError
// with the reason otherwise.
RouterControlPath routerControlPathForProfile(const ConnectionProfile &profile, bool cloudReady,
                                              const QString &workspaceId);

// The profile of the inner client: the router's own, moved to 127.0.0.1 and
// the loopback listener's port, TLS off. Throws ArgumentError for a port
// outside 1..65535 and StateError for a profile that may not be controlled.
ConnectionProfile routerRelayLoopbackProfile(const ConnectionProfile &profile, int port);

// The only RouterOsClient that screens and services get. On first use it
// opens the loopback bridge and makes the inner client (the API client for
// transport api, the REST client for rest) against it; every operation is
// passed to that inner client, whose traffic reaches the router only through
// the bridge and the relay service.
class RelayRouterOsClient : public RouterOsClient
{
    Q_OBJECT
public:
    using InnerClientFactory = std::function<std::unique_ptr<RouterOsClient>(
        const ConnectionProfile &loopbackProfile, const QString &bridgeSecret, int routerPort)>;

    // Nothing is opened until the first operation. Throws ArgumentError when
    // a callback of the config is missing.
    RelayRouterOsClient(ConnectionProfile profile, RouterRelayConfig config, QObject *parent = nullptr);
    ~RelayRouterOsClient() override;

    // Where relay events are recorded (the application's log by default).
    void setDiagnostics(AppDiagnostics *diagnostics) { m_diagnostics = diagnostics; }
    // Timers of the bridges (the prelude wait).
    void setTimerFactory(std::shared_ptr<TimerFactory> timers) { m_timers = std::move(timers); }
    // Makes the inner client (RouterOsClient::forProfile by default).
    void setInnerClientFactory(InnerClientFactory factory) { m_innerFactory = std::move(factory); }

    ConnectionProfile profile() const override { return m_profile; }
    RouterApiConnectionSnapshot connectionState() const override;

    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap query = {}, QStringList properties = {}) override;
    QCoro::Task<QVariantMap> getOne(QString path) override;
    QCoro::Task<QVariantMap> create(QString path, QVariantMap fields) override;
    QCoro::Task<QVariantMap> update(QString path, QString id, QVariantMap fields) override;
    QCoro::Task<void> remove(QString path, QString id) override;
    QCoro::Task<QVariant> command(QString path, QVariantMap params = {}) override;
    std::unique_ptr<RouterWatch> watch(QString path, int intervalMs, QStringList properties = {},
                                       QVariantMap query = {}) override;
    QCoro::Task<QVariantMap> testConnection() override;
    QCoro::Task<void> close() override;

    // For tests and diagnostics: the loopback port (0 before opening) and the
    // sockets of the bridges that are still open.
    quint16 loopbackPort() const { return m_bridge ? m_bridge->port() : 0; }
    int openSocketCount() const { return m_bridge ? m_bridge->openSocketCount() : 0; }
    RouterOsClient *innerClient() const { return m_inner.get(); }

private:
    // The inner client, opened on first use. Opening is synchronous, so
    // concurrent operations always share one listener and one inner client.
    RouterOsClient *client();
    void open();

    ConnectionProfile m_profile;
    RouterRelayConfig m_config;
    AppDiagnostics *m_diagnostics = nullptr;
    std::shared_ptr<TimerFactory> m_timers;
    InnerClientFactory m_innerFactory;
    std::unique_ptr<RouterRelayBridge> m_bridge;
    std::unique_ptr<RouterOsClient> m_inner;
    QMetaObject::Connection m_innerStates;
    // Last: ended by close(), when nothing opens again.
    LifetimeScope m_scope;
};

} // namespace corvane
