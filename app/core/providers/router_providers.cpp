/*
 * Supplies what a router connection rests on: the clock, the cloud session, the local database,
 * the router registry, the relay endpoint and the capability cache. routerRelayClientFactory()
 * brings these together: for a profile it checks the account state, then returns a relay client
 * whose callbacks ask the cloud for tickets and capabilities. Those callbacks do not own the cloud
 * service or the cache, so a client can outlive both. The live view is built on whichever client
 * the app controller currently holds.
 */
#include "core/providers/router_providers.h"

#include "core/api/router_relay_capability_cache.h"
#include "core/api/router_relay_client.h"
#include "core/api/router_relay_config.h"
#include "core/build_settings.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "core/providers/router_relay_callbacks.h"
#include "core/providers/sync_state_source.h"
#include "core/router/router_control_service.h"
#include "core/router/router_live_dashboard_controller.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/supabase_sync_service.h"
#include "platform/app_directories.h"
#include "platform/plugin_registry.h"
#include "platform/secure_key_value_store.h"

#include <QDir>
#include <QPointer>

namespace corvane {

LocalDatabaseHandle::LocalDatabaseHandle(QString path, std::shared_ptr<CorrectedClock> clock)
    : m_path(std::move(path))
    , m_clock(std::move(clock))
{}

// The first call opens the file and hands its stored correction to the clock before any caller
// receives the database; later calls return the same object. If opening throws, nothing is stored
// and the next call tries again.
QCoro::Task<std::shared_ptr<LocalAppDatabase>> LocalDatabaseHandle::get()
{
    // Opening is synchronous, so two early callers share one connection.
    if (!m_database) {
        m_database = LocalAppDatabase::openNow(m_path, m_clock);
        if (m_clock)
            m_clock->restore(m_database->clockCorrectionMs());
    }
    std::shared_ptr<LocalAppDatabase> database = m_database;
    co_return database;
}

// Closes explicitly because callers of get() may hold shared pointers of their own, so dropping
// this one would not end the connection. A second call finds nothing to close.
void LocalDatabaseHandle::dispose()
{
    if (m_database)
        m_database->close();
    m_database.reset();
}

// Each hook finishes before the next starts. A hook that throws ends the run: with three hooks, a
// failure in the second means the third is not called. One added during a run waits for the next
// run, since the loop goes over the copy.
QCoro::Task<void> CloudSessionEndHooks::run() const
{
    // A copy: a hook may outlive the list it came from.
    const std::vector<Hook> hooks = m_hooks;
    for (const auto &hook : hooks)
        co_await hook();
}

RouterRelayEndpoint RouterRelayEndpoint::fromBuildSettings()
{
    const BuildSettings &settings = BuildSettings::current();
    return {settings.relayHost, settings.relayPort, RouterRelayConfig::routerRelayTlsConfiguration()};
}

namespace {

// A coroutine of its own, so that the cache stays alive while it loads.
QCoro::Task<std::optional<QString>> cachedCapability(std::shared_ptr<RouterRelayCapabilityCache> cache,
                                                     QPointer<SupabaseSyncService> cloud, QString routerId,
                                                     QString workspaceId)
{
    // The cloud service is only guarded, not owned: if it is gone by now, data() gives null and
    // the lookup goes on with an empty session id.
    co_return co_await loadRouterRelayCapability(cache.get(), cloud.data(), routerId, workspaceId);
}

// Takes the refused value by copy, because the client's callback receives it as a reference that
// may not last until this coroutine finishes.
QCoro::Task<std::optional<QString>> renewedCapability(std::shared_ptr<RouterRelayCapabilityCache> cache,
                                                      QPointer<SupabaseSyncService> cloud, QString routerId,
                                                      QString workspaceId, QString refused)
{
    co_return co_await replaceRefusedRouterRelayCapability(cache.get(), cloud.data(), routerId, workspaceId, refused);
}

// A coroutine of its own, so that the hooks stay alive while they run.
QCoro::Task<void> runSessionEndHooks(std::shared_ptr<const CloudSessionEndHooks> hooks)
{
    co_await hooks->run();
}

QString databasePath(ProviderRef &ref)
{
    const auto directories = ref.read(pluginRegistryProvider)->plugin<platform::AppDirectories>();
    if (!directories)
        throw StateError(QStringLiteral("The application directories plug-in is not registered."));
    // Only joins the path and creates nothing on disk: a support folder of /data/app gives
    // /data/app/database/corvane.sqlite3.
    return QDir(directories->applicationSupportDir()).filePath(QStringLiteral("database/corvane.sqlite3"));
}

} // namespace

Provider<CloudSessionEndHooks> cloudSessionEndHooksProvider("cloudSessionEndHooksProvider", [](ProviderRef &) {
    return std::make_shared<CloudSessionEndHooks>();
});

// The program's one clock: everything that stamps or judges a time reads it.
Provider<CorrectedClock> clockProvider("clockProvider",
                                       [](ProviderRef &) { return std::make_shared<CorrectedClock>(); });

Provider<SupabaseSyncService> supabaseSyncServiceProvider("supabaseSyncServiceProvider", [](ProviderRef &ref) {
    // The service shares the list itself, so hooks added after the service was built still run
    // when a session ends. The const pointer lets it run them but not add to them.
    std::shared_ptr<const CloudSessionEndHooks> hooks = ref.read(cloudSessionEndHooksProvider);
    auto diagnostics = ref.read(diagnosticsProvider);
    auto sessionLost = [hooks]() { return runSessionEndHooks(hooks); };
    auto onError = [diagnostics](std::exception_ptr error) {
        const QString text = failureMessage(error);
        diagnostics->record(QStringLiteral("cloud"), QStringLiteral("CLOUD-SESSION-LOST"), text, QString(),
                            DiagnosticSeverity::warning);
    };
    return std::make_shared<SupabaseSyncService>(sessionLost, onError, defaultCloudClientFactory(),
                                                 ref.read(clockProvider));
});

Provider<LocalDatabaseHandle> localDatabaseProvider("localDatabaseProvider", [](ProviderRef &ref) {
    // The path is worked out now, so a missing directories plug-in fails here and not at the first
    // opening of the file.
    return std::make_shared<LocalDatabaseHandle>(databasePath(ref), ref.read(clockProvider));
});

Provider<RouterRelayEndpoint> routerRelayEndpointProvider("routerRelayEndpointProvider", [](ProviderRef &) {
    return std::make_shared<RouterRelayEndpoint>(RouterRelayEndpoint::fromBuildSettings());
});

Provider<RouterRelayCapabilityCache>
    routerRelayCapabilityCacheProvider("routerRelayCapabilityCacheProvider", [](ProviderRef &ref) {
        auto cloud = ref.read(supabaseSyncServiceProvider);
        // The loader turns this bare pointer into a guarded one, so the cache does not keep the
        // cloud service alive.
        return std::make_shared<RouterRelayCapabilityCache>(routerRelayCapabilityLoader(cloud.get()),
                                                            ref.read(clockProvider));
    });

Provider<RouterRegistryController> routerRegistryProvider("routerRegistryProvider", [](ProviderRef &ref) {
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    auto database = ref.read(localDatabaseProvider);
    // Weak, so that the registry does not keep the database handle alive. Once its last owner is
    // gone, a call ends in a StateError.
    std::weak_ptr<LocalDatabaseHandle> weak = database;
    auto access = [weak]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
        auto handle = weak.lock();
        if (!handle)
            throw StateError(QStringLiteral("قاعدة البيانات المحلية مغلقة."));
        // The local shared pointer keeps the handle in existence until get() has finished.
        co_return co_await handle->get();
    };
    // The workspace id is returned by reference to the copy inside the function object, so that
    // reference is valid only as long as the function object is.
    return std::make_shared<RouterRegistryController>(
        access, ref.read(pluginRegistryProvider)->plugin<platform::SecureKeyValueStore>(),
        ref.read(appDataEventsProvider).get(), [workspaceId]() -> const QString & { return workspaceId; },
        ref.read(clockProvider));
});

Provider<RouterControlCloudService> routerControlCloudProvider("routerControlCloudProvider", [](ProviderRef &ref) {
    return std::make_shared<RouterControlCloudService>(ref.read(supabaseSyncServiceProvider).get());
});

// The path check inside is called only for its refusal; its result is not used. It has to stay
// ahead of the configuration so that a refused profile leaves with an exception and no client is
// built.
AppController::ClientFactory routerRelayClientFactory(ProviderContainer &container)
{
    // The factory can be kept longer than the container; the guard turns a late call into a
    // StateError instead of a use of a dead object.
    QPointer<ProviderContainer> guard(&container);
    return [guard](const ConnectionProfile &profile) -> std::shared_ptr<RouterOsClient> {
        if (!guard)
            throw StateError(QStringLiteral("Supabase غير متصل."));
        // Read at each call, so every new client is made against the session and settings of that
        // moment.
        auto cloud = guard->read(supabaseSyncServiceProvider);
        const bool ready = cloud->isReady();
        if (ready && !cloud->hasSettings())
            throw StateError(QStringLiteral("إعدادات Supabase غير متاحة."));
        // Without a ready account the workspace id is left empty and the settings are not touched.
        const QString workspaceId = ready ? cloud->settings().workspaceId.trimmed() : QString();
        const QString routerId = profile.routerId().value_or(QString()).trimmed();
        // A profile that may not be controlled through the relay (or no ready
        // account to vouch for it) gets no client at all.
        routerControlPathForProfile(profile, ready, workspaceId);
        const RouterRelayEndpoint endpoint = *guard->read(routerRelayEndpointProvider);
        // The client stores the callbacks below, so they hold a guarded and a weak reference.
        // Strong ones would tie the life of the cloud service and the cache to that of each
        // client.
        QPointer<SupabaseSyncService> service = cloud.get();
        std::weak_ptr<RouterRelayCapabilityCache> cache = guard->read(routerRelayCapabilityCacheProvider);

        RouterRelayConfig config;
        config.relayHost = endpoint.host;
        config.relayPort = endpoint.port;
        config.tls = endpoint.tls;
        config.clock = guard->read(clockProvider);
        config.workspaceId = workspaceId;
        config.routerId = routerId;
        // The ids are copied, which binds the client to its router for good: one made for
        // workspace w1 and router r1 goes on asking for w1 and r1 tickets after the account moves
        // to another workspace.
        config.issueTicket = [service, workspaceId, routerId]() {
            return issueRouterRelayTicket(service.data(), workspaceId, routerId);
        };
        // The cache is locked on each call and the resulting shared pointer is passed into the
        // coroutine, which holds it through the load. If the cache is gone, the result is no
        // capability, not an error.
        config.loadCapability = [service, cache, workspaceId, routerId]() {
            return cachedCapability(cache.lock(), service, routerId, workspaceId);
        };
        config.capabilityRefused = [service, cache, workspaceId, routerId](const QString &refused) {
            return renewedCapability(cache.lock(), service, routerId, workspaceId, refused);
        };
        // The configuration is moved away here, so every field and callback must be set before
        // this line.
        auto client = std::make_shared<RelayRouterOsClient>(profile, std::move(config));
        client->setDiagnostics(guard->read(diagnosticsProvider).get());
        return client;
    };
}

Provider<RouterLiveDashboardController>
    liveRouterDashboardProvider("liveRouterDashboardProvider", [](ProviderRef &ref) {
        // The bare pointer serves only as an identity to compare, so the view is remade when the
        // client object differs. The owning pointer is read separately below, since the view has
        // to keep its client alive.
        RouterOsClient *active = ref.select(appControllerProvider, [](const std::shared_ptr<AppController> &app) {
            return app ? app->client().get() : nullptr;
        });
        auto client = active ? ref.read(appControllerProvider)->client() : nullptr;
        if (!client)
            throw StateError(QStringLiteral("لا يوجد راوتر نشط لبدء المراقبة الحية."));
        return std::make_shared<RouterLiveDashboardController>(std::move(client), ref.read(clockProvider));
    });

} // namespace corvane
