/*
 * Builds the application's shared services on demand and wires them to one another. Builders fetch
 * their dependencies through ProviderRef, so reading one service can pull in those beneath it,
 * down to the plug-in registry that the root supplies. The sync controller works on the same
 * preferences, clock, database handle and cloud service that other providers hand out. The
 * background monitor and the metadata store depend on selected values, the workspace id and the
 * router key, instead of on whole controllers.
 */
#include "core/providers/providers.h"

#include "core/app_controller.h"
#include "core/auth/router_credential_vault.h"
#include "core/background/background_monitor_controller.h"
#include "core/build_settings.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/local_metadata_store.h"
#include "core/database/local_app_database.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/errors.h"
#include "core/providers/router_providers.h"
#include "core/providers/sync_controller_state.h"
#include "core/providers/sync_state_source.h"
#include "core/router/user_manager_catalog.h"
#include "core/storage/secure_connection_store.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/supabase_sync_service.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_settings_store.h"
#include "platform/app_directories.h"
#include "platform/method_channel.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"

namespace corvane {

// A null source and a blank id both come out as an empty string. Trimming keeps " w1 " and "w1"
// the same selection, so outer spaces alone do not count as another workspace.
QString workspaceIdOf(const std::shared_ptr<SyncStateSource> &sync)
{
    return sync ? sync->workspaceId().trimmed() : QString();
}

// With no app controller the key is the fixed word "unassigned", so a selection has a value to
// compare in that case too.
QString routerKeyOf(const std::shared_ptr<AppController> &app)
{
    return app ? app->routerKey() : QStringLiteral("unassigned");
}

// No registry can be made here. A read without the root's value ends in a StateError instead of
// giving a null registry to the builders below, which call plugin() on it without a check.
Provider<platform::PluginRegistry>
    pluginRegistryProvider("pluginRegistryProvider", [](ProviderRef &) -> std::shared_ptr<platform::PluginRegistry> {
        throw StateError(QStringLiteral("The platform plug-ins were not handed to the provider container."));
    });

Provider<platform::PreferencesStore> preferencesProvider("preferencesProvider", [](ProviderRef &ref) {
    auto store = ref.read(pluginRegistryProvider)->plugin<platform::PreferencesStore>();
    // Fails before the handler is attached, so this builder does not return a null store.
    if (!store)
        throw StateError(QStringLiteral("The preferences plug-in is not registered."));
    // A large file is written beside the window: a write that failed there
    // (its changes are tried again with the next one) is recorded, not lost
    // from view.
    store->setWriteFailureHandler([](const QString &error) {
        // Goes to the process-wide log directly and captures nothing, so the handler does not
        // depend on how long the container or its diagnostics provider lives.
        AppDiagnostics::instance().record(QStringLiteral("preferences"), QStringLiteral("PREFERENCES-WRITE-FAILED"),
                                          error, QString(), DiagnosticSeverity::error);
    });
    return store;
});

Provider<AppDataEvents> appDataEventsProvider("appDataEventsProvider",
                                              [](ProviderRef &) { return std::make_shared<AppDataEvents>(); });

Provider<AppDiagnostics> diagnosticsProvider("diagnosticsProvider", [](ProviderRef &ref) {
    AppDiagnostics &log = AppDiagnostics::instance();
    // The directories are optional here: without that plug-in the log is still returned, only no
    // directories are set on it.
    if (auto directories = ref.read(pluginRegistryProvider)->plugin<platform::AppDirectories>())
        log.setDirectories(directories);
    // The log outlives the container: it is the process's own.
    return std::shared_ptr<AppDiagnostics>(&log, [](AppDiagnostics *) {});
});

Provider<SecureConnectionStore> secureStoreProvider("secureStoreProvider", [](ProviderRef &ref) {
    return std::make_shared<SecureConnectionStore>(
        ref.read(pluginRegistryProvider)->plugin<platform::SecureKeyValueStore>());
});

Provider<platform::BinaryMessenger>
    hostMessengerProvider("hostMessengerProvider",
                          [](ProviderRef &) -> std::shared_ptr<platform::BinaryMessenger> { return nullptr; });

Provider<SyncController> syncControllerProvider("syncControllerProvider", [](ProviderRef &ref) {
    auto plugins = ref.read(pluginRegistryProvider);
    auto preferences = ref.read(preferencesProvider);
    auto directories = plugins->plugin<platform::AppDirectories>();
    auto secure = plugins->plugin<platform::SecureKeyValueStore>();
    // Both are needed below: the directories by the data bridge, the secure store by the vault and
    // the settings store. Checking now stops the build before the cloud service and the database
    // handle are asked for.
    if (!directories || !secure)
        throw StateError(QStringLiteral("The directories or secure storage plug-in is not registered."));
    auto clock = ref.read(clockProvider);
    const BuildSettings build = BuildSettings::current();

    // One cloud session for the whole application: the router gateway, the
    // relay tickets and the pairing scripts use the session this controller signs in.
    auto service = ref.read(supabaseSyncServiceProvider);
    SyncController::Dependencies deps;
    deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
    deps.service = service;
    deps.vault = std::make_shared<RouterCredentialVault>(secure);
    // The one connection to the local database that the registry and the
    // other data owners use too.
    auto database = ref.read(localDatabaseProvider);
    // Captures the handle, not an open database, so setting this up opens no file; that happens
    // inside the first get(). Holding the shared pointer also keeps the handle alive as long as
    // this function exists.
    deps.database = [database]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
        co_return co_await database->get();
    };
    deps.events = ref.read(appDataEventsProvider);
    deps.settingsStore = std::make_shared<SyncSettingsStore>(secure);
    deps.loginSecurity = std::make_shared<LoginSecurityService>(defaultCloudClientFactory(), clock);
    deps.secureStore = secure;
    deps.preferences = preferences;
    deps.directories = directories;
    deps.timers = std::make_shared<QtTimerFactory>();
    deps.defaultUrl = build.cloudUrl;
    deps.defaultPublishableKey = build.publishableKey;
    auto controller = std::make_shared<SyncController>(std::move(deps), clock);
    // Forwards the service's signal as the controller's own changed signal. Queued delivery lets
    // the code that emitted sessionLost return before listeners run and perhaps call back into the
    // service, and the connection ends when either object is destroyed.
    QObject::connect(service.get(), &SupabaseSyncService::sessionLost, controller.get(), &SyncController::changed,
                     Qt::QueuedConnection);
    return controller;
});

Provider<SyncStateSource>
    syncStateProvider("syncStateProvider", [](ProviderRef &ref) -> std::shared_ptr<SyncStateSource> {
        return std::make_shared<SyncControllerState>(ref.read(syncControllerProvider));
    });

// The factory gets the container itself because it looks up the cloud services when a client is
// made, not now. The log is passed as a reference taken from a temporary pointer; the default
// diagnostics provider allows this because its object belongs to the process.
Provider<AppController> appControllerProvider("appControllerProvider", [](ProviderRef &ref) {
    // Every router connection goes through the relay, with the cloud session's tickets.
    return std::make_shared<AppController>(ref.read(secureStoreProvider), routerRelayClientFactory(ref.container()),
                                           *ref.read(diagnosticsProvider));
});

// The selected values are dropped on purpose: the two calls only register what this provider
// depends on. Without them a switch from one workspace or router to another would leave the old
// monitor in place.
Provider<BackgroundMonitorController> backgroundMonitorProvider("backgroundMonitorProvider", [](ProviderRef &ref) {
    ref.select(syncStateProvider, &workspaceIdOf);
    ref.select(appControllerProvider, &routerKeyOf);
    return std::make_shared<BackgroundMonitorController>();
});

Provider<LocalMetadataStore> localMetadataStoreProvider("localMetadataStoreProvider", [](ProviderRef &ref) {
    // Selected and not just read, because the store is built for exactly one workspace id and has
    // to be replaced when that id changes. The events object goes in as a bare pointer, so its
    // ownership stays with its provider.
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    return std::make_shared<LocalMetadataStore>(ref.read(preferencesProvider), ref.read(appDataEventsProvider).get(),
                                                workspaceId, ref.read(clockProvider));
});

Provider<UserManagerCatalog> userManagerCatalogProvider("userManagerCatalogProvider", [](ProviderRef &ref) {
    return std::make_shared<UserManagerCatalog>(ref.read(localMetadataStoreProvider));
});

} // namespace corvane
