#include "features/dashboard/dashboard_providers.h"

#include "core/app_controller.h"
#include "core/data/app_data_scope.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/data/app_data_events.h"
#include "core/data/sync_key_registry.h"
#include "features/dashboard/notification_settings_controller.h"
#include "features/dashboard/router_live_dashboard_controller.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"
#include "features/vip/vip_providers.h"

namespace corvane {

namespace {

std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()> databaseFuture(ProviderRef &ref)
{
    auto database = ref.read(localDatabaseProvider);
    return [database]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return co_await database->get(); };
}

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

} // namespace

void feedNotificationSettingsToVip(ProviderContainer &container)
{
    container.overrideWith(vipReminderSettingsProvider, [](ProviderRef &ref) {
        // A new view for a new owner (another router scope), not on every change of the settings.
        ref.select(notificationSettingsProvider,
                   [](const std::shared_ptr<NotificationSettingsController> &c) { return c.get(); });
        return std::make_shared<NotificationReminderSettings>(ref.read(notificationSettingsProvider));
    });
}

Provider<RouterLiveDashboardController>
    liveRouterDashboardProvider("liveRouterDashboardProvider", [](ProviderRef &ref) {
        RouterOsClient *active = ref.select(appControllerProvider, [](const std::shared_ptr<AppController> &app) {
            return app ? app->client().get() : nullptr;
        });
        auto client = active ? ref.read(appControllerProvider)->client() : nullptr;
        if (!client)
            throw StateError(QStringLiteral("لا يوجد راوتر نشط لبدء المراقبة الحية."));
        return std::make_shared<RouterLiveDashboardController>(std::move(client));
    });

Provider<NotificationSettingsController>
    notificationSettingsProvider("notificationSettingsProvider", [](ProviderRef &ref) {
        const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
        const QString routerKey = ref.select(appControllerProvider, &routerKeyOf);
        return std::make_shared<NotificationSettingsController>(databaseFuture(ref), ref.read(preferencesProvider),
                                                                ref.read(appDataEventsProvider).get(),
                                                                AppDataScope::router(workspaceId, routerKey));
    });

Provider<WhatsAppBusinessSettingsController>
    whatsappBusinessSettingsProvider("whatsappBusinessSettingsProvider", [](ProviderRef &ref) {
        ref.select(syncStateProvider, &workspaceIdOf);
        return std::make_shared<WhatsAppBusinessSettingsController>(databaseFuture(ref),
                                                                    ref.read(appDataEventsProvider).get());
    });

void registerDashboardSyncKeys()
{
    SyncedPreferences monitoring;
    monitoring.owner = QStringLiteral("monitoring");
    monitoring.routerScopedPrefixes = {NotificationSettingsController::keyPrefix,
                                       QStringLiteral("cv_monitor_enabled_v1_"),
                                       QStringLiteral("cv_monitor_interval_v1_")};
    SyncKeyRegistry::add(std::move(monitoring));
}

} // namespace corvane
