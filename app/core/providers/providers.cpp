#include "providers.h"

#include "core/errors.h"
#include "core/providers/sync_state_source.h"
#include "core/sync/app_data_events.h"
#include "features/appearance/appearance_controller.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"

namespace corvane {

QString workspaceIdOf(const std::shared_ptr<SyncStateSource> &sync)
{
    return sync ? sync->workspaceId().trimmed() : QString();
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

Provider<SyncStateSource> syncStateProvider("syncStateProvider", [](ProviderRef &) -> std::shared_ptr<SyncStateSource> {
    return std::make_shared<SignedOutSyncState>();
});

Provider<AppearanceController> appearanceControllerProvider("appearanceControllerProvider", [](ProviderRef &ref) {
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    return std::make_shared<AppearanceController>(ref.read(preferencesProvider), ref.read(appDataEventsProvider).get(),
                                                  workspaceId);
});

} // namespace corvane
