#pragma once

#include "provider_container.h"

namespace corvane::platform {
class PluginRegistry;
class PreferencesStore;
} // namespace corvane::platform

namespace corvane {

class AppController;
class AppDataEvents;
class AppDiagnostics;
class AppearanceController;
class BackgroundMonitorController;
class LocalMetadataStore;
class RouterLiveDashboardController;
class SecureConnectionStore;
class SyncStateSource;
class UserManagerCatalog;

// The platform plug-ins the host registered; the root supplies them with
// `overrideWithValue` before the first read.
extern Provider<platform::PluginRegistry> pluginRegistryProvider;
extern Provider<platform::PreferencesStore> preferencesProvider;
extern Provider<AppDataEvents> appDataEventsProvider;
// The diagnostics log of the run, writing under the application-support folder.
extern Provider<AppDiagnostics> diagnosticsProvider;
extern Provider<SecureConnectionStore> secureStoreProvider;
// The sync controller's state as the gate and the shell read it.
extern Provider<SyncStateSource> syncStateProvider;
// The active router connection; built once per run.
extern Provider<AppController> appControllerProvider;
// One per workspace id; rebuilt when it changes.
extern Provider<AppearanceController> appearanceControllerProvider;
// Rebuilt when the workspace id or the router key changes.
extern Provider<BackgroundMonitorController> backgroundMonitorProvider;
// The live view of the active router client; made again (the old one disposed)
// whenever the client changes. Without a client its read fails with a state error.
extern Provider<RouterLiveDashboardController> liveRouterDashboardProvider;
// The local metadata of the workspace's router connections; rebuilt when the workspace id changes.
extern Provider<LocalMetadataStore> localMetadataStoreProvider;
// The profile catalogue, over the metadata store it was made with.
extern Provider<UserManagerCatalog> userManagerCatalogProvider;

// The selections that scope other providers.
QString workspaceIdOf(const std::shared_ptr<SyncStateSource> &sync);
QString routerKeyOf(const std::shared_ptr<AppController> &app);

} // namespace corvane
