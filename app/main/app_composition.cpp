#include "main/app_composition.h"

#include "core/data/sync_key_registry.h"
#include "core/providers/provider_container.h"
#include "core/providers/router_providers.h"
#include "features/accounting/accounting_providers.h"
#include "features/appearance/appearance_providers.h"
#include "features/dashboard/dashboard_providers.h"
#include "features/dashboard/notification_settings_controller.h"
#include "features/routers/routers_providers.h"
#include "features/vip/vip_providers.h"
#include "features/vouchers/vouchers_providers.h"

#include <utility>

namespace corvane {

namespace {

// The VIP reminders' view of the settings' owner.
class NotificationReminderSettings : public VipReminderSettingsSource
{
public:
    explicit NotificationReminderSettings(std::shared_ptr<NotificationSettingsController> owner)
        : m_owner(std::move(owner))
    {
        connect(m_owner.get(), &NotificationSettingsController::changed, this, &VipReminderSettingsSource::changed);
    }
    bool loading() const override { return m_owner->loading(); }
    VipReminderSettings settings() const override
    {
        const NotificationSettings &s = m_owner->settings();
        VipReminderSettings out;
        out.enabled = s.enabled;
        out.leadDays = s.leadDays;
        out.hour = s.hour;
        out.minute = s.minute;
        out.notifyOnRouterSyncError = s.notifyOnRouterSyncError;
        return out;
    }

private:
    std::shared_ptr<NotificationSettingsController> m_owner;
};

// Hands the dashboard's notification settings to the VIP expiry notifications,
// so saving them (switch, hour, lead days) reschedules the reminders at once.
// The root joins the two here: neither feature includes the other for it.
void feedNotificationSettingsToVip(ProviderContainer &container)
{
    container.overrideWith(vipReminderSettingsProvider, [](ProviderRef &ref) {
        // A new view for a new owner (another router scope), not on every change of the settings.
        ref.select(notificationSettingsProvider,
                   [](const std::shared_ptr<NotificationSettingsController> &c) { return c.get(); });
        return std::make_shared<NotificationReminderSettings>(ref.read(notificationSettingsProvider));
    });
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
    registerVouchersSyncKeys();
    registerVipSyncKeys();
    registerAccountingSyncKeys();
}

void composeFeatures(ProviderContainer &container)
{
    registerFeatures();
    feedVipInvoicesToAccounting(container);
    feedNotificationSettingsToVip(container);
    provideVipReminders(container);
    container.overrideWith(cloudSessionEndHooksProvider, [](ProviderRef &ref) {
        auto hooks = std::make_shared<CloudSessionEndHooks>();
        // One line per feature that must stop something before the cloud session ends.
        addRoutersSessionEndHooks(ref, *hooks);
        return hooks;
    });
}

} // namespace corvane
