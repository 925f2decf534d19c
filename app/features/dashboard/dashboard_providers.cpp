/*
 * Builds the two settings controllers for the current workspace and tells the sync registry how
 * their stored data is merged and labelled. Each factory selects the ids its controller depends
 * on, then hands over a function that awaits the database and the source of data events.
 * Registration is separate from the factories and shares with them only the key prefix and entity
 * types declared by the controllers.
 */
#include "features/dashboard/dashboard_providers.h"

#include "core/app_controller.h"
#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "features/dashboard/notification_settings_controller.h"
#include "features/dashboard/whatsapp_business_settings_controller.h"

namespace corvane {

namespace {

// Reads the provider now but awaits the database only when the returned function is called, so a
// controller can be built before the database is open. The function captures the database handle
// and not `ref`, which is valid for the factory call.
std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()> databaseFuture(ProviderRef &ref)
{
    auto database = ref.read(localDatabaseProvider);
    return [database]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return co_await database->get(); };
}

} // namespace

Provider<NotificationSettingsController>
    notificationSettingsProvider("notificationSettingsProvider", [](ProviderRef &ref) {
        const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
        const QString routerKey = ref.select(appControllerProvider, &routerKeyOf);
        // The scope is fixed when the controller is built; a change of either selected value is
        // met by building another controller, not by altering this one. The events arrive as a
        // plain pointer, which does not keep their source alive.
        return std::make_shared<NotificationSettingsController>(databaseFuture(ref), ref.read(preferencesProvider),
                                                                ref.read(appDataEventsProvider).get(),
                                                                AppDataScope::router(workspaceId, routerKey));
    });

Provider<WhatsAppBusinessSettingsController>
    whatsappBusinessSettingsProvider("whatsappBusinessSettingsProvider", [](ProviderRef &ref) {
        // The result is dropped on purpose: selecting the id is what ties the controller to the
        // workspace. Without this line the controller would outlast a change of workspace.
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
    // Settings merge field by field; the senders and their router
    // assignments entry by entry.
    using Collection = SyncMergeRule::Collection;
    // Names no collections, so the field by field rule covers this whole type.
    SyncMergeRule notifications;
    notifications.label = QStringLiteral("إعدادات الإشعارات");
    SyncMergeRule whatsapp;
    whatsapp.label = QStringLiteral("إعدادات WhatsApp Business");
    // List entries are told apart by their `id`, while a map has its keys and a set its values, so
    // those two name no field.
    whatsapp.collections = {
        {QStringLiteral("senders"),
         {Collection::Kind::list, QStringLiteral("id"), false, {}, {QStringLiteral("label")}}},
        {QStringLiteral("routerSenderIds"), {Collection::Kind::map, QString(), false, {}, {}}},
        {QStringLiteral("disabledRouterIds"), {Collection::Kind::set, QString(), false, {}, {}}},
    };
    monitoring.mergedTypes = {{NotificationSettingsController::entityType, notifications},
                              {WhatsAppBusinessSettingsController::entityType, whatsapp}};
    // Uses the same entity types and labels as the merge rules above, so a new type has to be
    // added to both.
    monitoring.kinds = {{NotificationSettingsController::entityType, notifications.label},
                        {WhatsAppBusinessSettingsController::entityType, whatsapp.label}};
    // Moves the description away, so it must be complete before this call.
    SyncKeyRegistry::add(std::move(monitoring));
}

} // namespace corvane
