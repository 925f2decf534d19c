#include "providers.h"

#include "core/app_controller.h"
#include "core/background/background_monitor_controller.h"
#include "core/data/local_metadata_store.h"
#include "core/data/user_manager_catalog.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "core/providers/sync_state_source.h"
#include "core/storage/secure_connection_store.h"
#include "core/sync/app_data_events.h"
#include "features/appearance/appearance_controller.h"
#include "features/dashboard/router_live_dashboard_controller.h"
#include "platform/app_directories.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"

namespace corvane {

QString workspaceIdOf(const std::shared_ptr<SyncStateSource> &sync)
{
    return sync ? sync->workspaceId().trimmed() : QString();
}

QString routerKeyOf(const std::shared_ptr<AppController> &app)
{
    return app ? app->routerKey() : QStringLiteral("unassigned");
}

Provider<platform::PluginRegistry>
    pluginRegistryProvider("pluginRegistryProvider", [](ProviderRef &) -> std::shared_ptr<platform::PluginRegistry> {
        throw StateError(QStringLiteral("The platform plug-ins were not handed to the provider container."));
    });

Provider<platform::PreferencesStore> preferencesProvider("preferencesProvider", [](ProviderRef &ref) {
    auto store = ref.read(pluginRegistryProvider)->plugin<platform::PreferencesStore>();
    if (!store)
        throw StateError(QStringLiteral("The preferences plug-in is not registered."));
    return store;
});

Provider<AppDataEvents> appDataEventsProvider("appDataEventsProvider",
                                              [](ProviderRef &) { return std::make_shared<AppDataEvents>(); });

Provider<AppDiagnostics> diagnosticsProvider("diagnosticsProvider", [](ProviderRef &ref) {
    AppDiagnostics &log = AppDiagnostics::instance();
    if (auto directories = ref.read(pluginRegistryProvider)->plugin<platform::AppDirectories>())
        log.setDirectories(directories);
    // The log outlives the container: it is the process's own.
    return std::shared_ptr<AppDiagnostics>(&log, [](AppDiagnostics *) {});
});

Provider<SecureConnectionStore> secureStoreProvider("secureStoreProvider", [](ProviderRef &ref) {
    return std::make_shared<SecureConnectionStore>(
        ref.read(pluginRegistryProvider)->plugin<platform::SecureKeyValueStore>());
});

Provider<SyncStateSource> syncStateProvider("syncStateProvider", [](ProviderRef &) -> std::shared_ptr<SyncStateSource> {
    return std::make_shared<SignedOutSyncState>();
});

Provider<AppController> appControllerProvider("appControllerProvider", [](ProviderRef &ref) {
    // Every router connection goes through the relay, whose client needs the
    // cloud session; until the cloud wiring is in, a connect fails plainly.
    AppController::ClientFactory factory = [](const ConnectionProfile &) -> std::shared_ptr<RouterOsClient> {
        throw StateError(QStringLiteral("إعدادات Supabase غير متاحة."));
    };
    return std::make_shared<AppController>(ref.read(secureStoreProvider), std::move(factory),
                                           *ref.read(diagnosticsProvider));
});

Provider<AppearanceController> appearanceControllerProvider("appearanceControllerProvider", [](ProviderRef &ref) {
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    return std::make_shared<AppearanceController>(ref.read(preferencesProvider), ref.read(appDataEventsProvider).get(),
                                                  workspaceId);
});

Provider<BackgroundMonitorController> backgroundMonitorProvider("backgroundMonitorProvider", [](ProviderRef &ref) {
    ref.select(syncStateProvider, &workspaceIdOf);
    ref.select(appControllerProvider, &routerKeyOf);
    return std::make_shared<BackgroundMonitorController>();
});

Provider<RouterLiveDashboardController>
    liveRouterDashboardProvider("liveRouterDashboardProvider", [](ProviderRef &ref) {
        RouterOsClient *active = ref.select(appControllerProvider, [](const std::shared_ptr<AppController> &app) {
            return app ? app->client().get() : nullptr;
        });
        auto client = active ? ref.read(appControllerProvider)->client() : nullptr;
        if (!client)
            throw StateError(QStringLiteral("لا يوجد راوتر نشط لبدء المراقبة الحية."));
        return std::make_shared<RouterLiveDashboardController>(std::move(client));
    });

Provider<LocalMetadataStore> localMetadataStoreProvider("localMetadataStoreProvider", [](ProviderRef &ref) {
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    return std::make_shared<LocalMetadataStore>(ref.read(preferencesProvider), ref.read(appDataEventsProvider).get(),
                                                workspaceId);
});

Provider<UserManagerCatalog> userManagerCatalogProvider("userManagerCatalogProvider", [](ProviderRef &ref) {
    return std::make_shared<UserManagerCatalog>(ref.read(localMetadataStoreProvider));
});

} // namespace corvane
