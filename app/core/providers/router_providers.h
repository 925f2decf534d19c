#pragma once

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class CorrectedClock;
class LocalAppDatabase;
class RouterControlCloudService;
class RouterLiveDashboardController;
class RouterRegistryController;
class RouterRelayCapabilityCache;
class SupabaseSyncService;

// The local database, opened on first use and closed with the container.
class LocalDatabaseHandle
{
public:
    // `clock` stamps the file's times; it starts with the correction the file kept.
    LocalDatabaseHandle(QString path, std::shared_ptr<CorrectedClock> clock);
    QCoro::Task<std::shared_ptr<LocalAppDatabase>> get();
    void dispose();

private:
    QString m_path;
    std::shared_ptr<CorrectedClock> m_clock;
    std::shared_ptr<LocalAppDatabase> m_database;
};

// Where the relay service listens and which certificates it may present.
struct RouterRelayEndpoint
{
    QString host;
    int port = 9443;
    QSslConfiguration tls;

    // The built-in settings (overridable by the environment).
    static RouterRelayEndpoint fromBuildSettings();
};

// What must stop before the cloud session closes or loses its sign-in (a
// session that leans on it): run one after another, in the order added. The
// root adds the features' parts (see `overrideWith`); none by default.
class CloudSessionEndHooks
{
public:
    using Hook = std::function<QCoro::Task<void>()>;
    void add(Hook hook) { m_hooks.push_back(std::move(hook)); }
    std::size_t size() const { return m_hooks.size(); }
    QCoro::Task<void> run() const;

private:
    std::vector<Hook> m_hooks;
};

extern Provider<CloudSessionEndHooks> cloudSessionEndHooksProvider;
// The cloud service; it runs the session end hooks before a session ends.
extern Provider<SupabaseSyncService> supabaseSyncServiceProvider;
// The program's one clock, corrected by the cloud's answers (the cloud
// session's): everything that stamps or judges a time reads it.
extern Provider<CorrectedClock> clockProvider;
extern Provider<LocalDatabaseHandle> localDatabaseProvider;
extern Provider<RouterRelayEndpoint> routerRelayEndpointProvider;
extern Provider<RouterRelayCapabilityCache> routerRelayCapabilityCacheProvider;
// The workspace's routers; rebuilt when the workspace id changes.
extern Provider<RouterRegistryController> routerRegistryProvider;
extern Provider<RouterControlCloudService> routerControlCloudProvider;
// The live view of the active router client; made again (the old one disposed)
// whenever the client changes. Without a client its read fails with a state error.
extern Provider<RouterLiveDashboardController> liveRouterDashboardProvider;

// The app controller's client factory: a relay client for the profile's
// router in the signed-in workspace, with tickets and capabilities from the cloud.
AppController::ClientFactory routerRelayClientFactory(ProviderContainer &container);

} // namespace corvane
