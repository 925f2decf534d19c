#include "main/app_composition.h"

#include "core/providers/provider_container.h"
#include "core/providers/router_providers.h"
#include "core/sync/sync_key_registry.h"
#include "features/appearance/appearance_providers.h"
#include "features/routers/routers_providers.h"
#include "features/vip/vip_providers.h"
#include "features/vouchers/vouchers_providers.h"

#include <utility>

namespace corvane {

namespace {

// The keys the sync bridge carries for parts of the application that have no
// feature folder yet: devices that used them keep their data across sign-ins
// and devices. Each moves into its feature's own registration when the
// feature arrives.
void registerPendingFeatureSyncKeys()
{
    SyncedPreferences monitoring;
    monitoring.owner = QStringLiteral("monitoring");
    monitoring.routerScopedPrefixes = {QStringLiteral("cv_notification_settings_v1_"),
                                       QStringLiteral("cv_monitor_enabled_v1_"),
                                       QStringLiteral("cv_monitor_interval_v1_")};
    SyncKeyRegistry::add(std::move(monitoring));
}

} // namespace

void registerFeatures()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    // One line per feature.
    registerAppearanceSyncKeys();
    registerPendingFeatureSyncKeys();
    registerVouchersSyncKeys();
    registerVipSyncKeys();
}

void composeFeatures(ProviderContainer &container)
{
    registerFeatures();
    container.overrideWith(cloudSessionEndHooksProvider, [](ProviderRef &ref) {
        auto hooks = std::make_shared<CloudSessionEndHooks>();
        // One line per feature that must stop something before the cloud session ends.
        addRoutersSessionEndHooks(ref, *hooks);
        return hooks;
    });
}

} // namespace corvane
