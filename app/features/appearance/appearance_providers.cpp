/*
 * Supplies the appearance controller of the current workspace and hands the sync registry the key
 * prefixes of this feature. The provider selects only the workspace id from the sync state, so
 * that other changes there leave the controller in place.
 */
#include "features/appearance/appearance_providers.h"

#include "core/data/sync_key_registry.h"
#include "core/providers/providers.h"
#include "core/providers/sync_state_source.h"
#include "features/appearance/appearance_controller.h"

namespace corvane {

Provider<AppearanceController> appearanceControllerProvider("appearanceControllerProvider", [](ProviderRef &ref) {
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    // The events object is passed as a raw pointer that the controller does not own; it holds it
    // in a QPointer.
    return std::make_shared<AppearanceController>(ref.read(preferencesProvider), ref.read(appDataEventsProvider).get(),
                                                  workspaceId);
});

void registerAppearanceSyncKeys()
{
    SyncedPreferences keys;
    keys.owner = QStringLiteral("appearance");
    // This prefix also matches the seven longer ones listed next.
    keys.runtimePrefixes = {QStringLiteral("appearance_")};
    keys.accountScopedPrefixes = {
        QStringLiteral("appearance_accent_v6_"),        QStringLiteral("appearance_theme_v6_"),
        QStringLiteral("appearance_compact_v6_"),       QStringLiteral("appearance_surface_v6_"),
        QStringLiteral("appearance_radius_v6_"),        QStringLiteral("appearance_charts_v6_"),
        QStringLiteral("appearance_color_metrics_v6_"),
    };
    SyncKeyRegistry::add(std::move(keys));
}

} // namespace corvane
