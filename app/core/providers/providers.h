#pragma once

#include "core/providers/provider_container.h"

namespace corvane::platform {
class BinaryMessenger;
class PluginRegistry;
class PreferencesStore;
} // namespace corvane::platform

namespace corvane {

class AppController;
class AppDataEvents;
class AppDiagnostics;
class BackgroundMonitorController;
class LocalMetadataStore;
class SecureConnectionStore;
class SyncController;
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
// The host's channels to the window (focus restore); none when the app runs
// without a host (tests).
extern Provider<platform::BinaryMessenger> hostMessengerProvider;
// The cloud account and its sync; built once per run, on the platform's
// stores, the local database and the built-in cloud project.
extern Provider<SyncController> syncControllerProvider;
// The sync controller's state as the gate and the shell read it.
extern Provider<SyncStateSource> syncStateProvider;
// The active router connection; built once per run.
extern Provider<AppController> appControllerProvider;
// Rebuilt when the workspace id or the router key changes.
extern Provider<BackgroundMonitorController> backgroundMonitorProvider;
// The local metadata of the workspace's router connections; rebuilt when the workspace id changes.
extern Provider<LocalMetadataStore> localMetadataStoreProvider;
// The profile catalogue, over the metadata store it was made with.
extern Provider<UserManagerCatalog> userManagerCatalogProvider;

// The selections that scope other providers.
QString workspaceIdOf(const std::shared_ptr<SyncStateSource> &sync);
QString routerKeyOf(const std::shared_ptr<AppController> &app);

} // namespace corvane
