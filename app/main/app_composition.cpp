#include "main/app_composition.h"

#include "core/providers/provider_container.h"
#include "core/providers/router_providers.h"
#include "core/data/sync_key_registry.h"
#include "features/appearance/appearance_providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/routers/routers_providers.h"
#include "features/vip/vip_providers.h"
#include "features/vouchers/vouchers_providers.h"

#include <utility>

namespace corvane {

void registerFeatures()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    // One line per feature.
    registerAppearanceSyncKeys();
    registerDashboardSyncKeys();
    registerVouchersSyncKeys();
    registerVipSyncKeys();
}

void composeFeatures(ProviderContainer &container)
{
    registerFeatures();
    feedVipInvoicesToAccounting(container);
    feedNotificationSettingsToVip(container);
    container.overrideWith(cloudSessionEndHooksProvider, [](ProviderRef &ref) {
        auto hooks = std::make_shared<CloudSessionEndHooks>();
        // One line per feature that must stop something before the cloud session ends.
        addRoutersSessionEndHooks(ref, *hooks);
        return hooks;
    });
}

} // namespace corvane
