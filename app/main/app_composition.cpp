#include "main/app_composition.h"

#include "core/providers/provider_container.h"
#include "core/providers/router_providers.h"
#include "core/sync/sync_key_registry.h"
#include "features/appearance/appearance_providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/routers/routers_providers.h"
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
    SyncedPreferences vip;
    vip.owner = QStringLiteral("vip");
    vip.runtimePrefixes = {QStringLiteral("vip_")};
    vip.routerScopedPrefixes = {QStringLiteral("vip_customers_v2_"), QStringLiteral("vip_message_pre_expiry_v2_"),
                                QStringLiteral("vip_message_expiry_day_v2_")};
    // The first-generation customer list and messages.
    vip.recordLists = {SyncedRecordList{
        QStringLiteral("vip_customers_v1"),
        QStringLiteral("vip_customer"),
        QStringLiteral("vip_settings"),
        QStringLiteral("messages"),
        {{QStringLiteral("preExpiryMessage"), QStringLiteral("vip_message_pre_expiry")},
         {QStringLiteral("expiryMessage"), QStringLiteral("vip_message_expiry_day")}},
    }};
    SyncKeyRegistry::add(std::move(vip));
}

} // namespace

void registerFeatures()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    // One line per feature.
    registerAppearanceSyncKeys();
    registerDashboardSyncKeys();
    registerPendingFeatureSyncKeys();
    registerVouchersSyncKeys();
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
