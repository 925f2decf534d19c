#pragma once

#include "provider_container.h"

namespace corvane::platform {
class PluginRegistry;
class PreferencesStore;
} // namespace corvane::platform

namespace corvane {

class AppDataEvents;
class AppearanceController;
class SyncStateSource;

// The platform plug-ins the host registered; the root supplies them with
// `overrideWithValue` before the first read.
extern Provider<platform::PluginRegistry> pluginRegistryProvider;
extern Provider<platform::PreferencesStore> preferencesProvider;
extern Provider<AppDataEvents> appDataEventsProvider;
// The sync controller's state as the gate and the shell read it.
extern Provider<SyncStateSource> syncStateProvider;
// One per workspace id; rebuilt when it changes.
extern Provider<AppearanceController> appearanceControllerProvider;

// The selections of the sync state that scope other providers.
QString workspaceIdOf(const std::shared_ptr<SyncStateSource> &sync);

} // namespace corvane
