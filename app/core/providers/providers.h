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
class SecureConnectionStore;
class SyncStateSource;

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

// The selections that scope other providers.
QString workspaceIdOf(const std::shared_ptr<SyncStateSource> &sync);
QString routerKeyOf(const std::shared_ptr<AppController> &app);

} // namespace corvane
