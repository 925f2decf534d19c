/*
 * Builds the voucher controller for the current workspace and router, and declares to the sync
 * registry which stored voucher data takes part in syncing and how it merges. The two run at
 * different times: registerFeatures makes the declaration once per process during startup, while
 * the provider builds a controller later, from whatever workspace and router are current then.
 */
#include "features/vouchers/vouchers_providers.h"

#include "core/app_controller.h"
#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/data/sync_key_registry.h"
#include "core/corrected_clock.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "features/vouchers/voucher_archive_paths.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "platform/app_directories.h"
#include "platform/plugin_registry.h"

namespace corvane {

Provider<VoucherStudioController> voucherStudioProvider("voucherStudioProvider", [](ProviderRef &ref) {
    // Only the two selected keys cause a rebuild; other changes in the sync state or the app
    // controller leave the controller, and what it holds, in place.
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    const QString routerKey = ref.select(appControllerProvider, &routerKeyOf);
    QString documents;
    // Without an AppDirectories plugin the path stays empty and the controller is still built.
    if (auto directories = ref.read(pluginRegistryProvider)->plugin<platform::AppDirectories>())
        documents = directories->documentsDir();
    // The scope is made from the same two keys that were selected above, so it cannot lag behind
    // the workspace id passed beside it. The event source goes in as a raw pointer, which gives
    // the controller no ownership of it.
    return std::make_shared<VoucherStudioController>(
        ref.read(preferencesProvider), documents, workspaceId, ref.read(appDataEventsProvider).get(),
        AppDataScope::router(workspaceId, routerKey), ref.read(clockProvider));
});

void registerVouchersSyncKeys()
{
    SyncedPreferences vouchers;
    vouchers.owner = QStringLiteral("vouchers");
    vouchers.runtimePrefixes = {QStringLiteral("voucher_")};
    vouchers.routerScopedPrefixes = {
        QStringLiteral("voucher_selected_template_v4_"),
        QStringLiteral("voucher_printed_users_v4_"),
        QStringLiteral("voucher_print_logs_v4_"),
        QStringLiteral("voucher_profile_templates_v4_"),
    };
    // The older print log keeps the PDFs' local paths to itself.
    vouchers.localOnlyFields = {{QStringLiteral("voucher_print_logs_v3"), {QStringLiteral("filePath")}}};
    vouchers.fileLists = {SyncedFileList{
        QStringLiteral("voucher_custom_templates_v4_"),
        QStringLiteral("voucher_custom_templates_v3"),
        QStringLiteral("voucher_template"),
        QStringLiteral("voucher_templates"),
        QStringLiteral("templates"),
        [](const QString &documentsDir, const QString &accountScope, const QString &storedPath) {
            // The callback gets the scope before the path, but resolveTemplateFile takes the path
            // first; both are strings, so a swap would still compile.
            return VoucherArchivePaths(documentsDir).resolveTemplateFile(storedPath, accountScope);
        },
    }};
    // Lists kept per router that every device adds to: merged entry by entry.
    using Collection = SyncMergeRule::Collection;
    const auto listOf = [](const QString &label, const QString &nameField) {
        SyncMergeRule rule;
        rule.label = label;
        rule.collections.insert(QStringLiteral("value"),
                                {Collection::Kind::list, QStringLiteral("id"), true, {}, {nameField}});
        return rule;
    };
    // A set has no id or name field, unlike the lists above, because its entries are plain values.
    SyncMergeRule printed;
    printed.label = QStringLiteral("الكروت المطبوعة");
    printed.collections.insert(QStringLiteral("value"), {Collection::Kind::set, QString(), false, {}, {}});
    SyncMergeRule profileTemplates;
    profileTemplates.label = QStringLiteral("قوالب الباقات");
    profileTemplates.collections.insert(QStringLiteral("value"), {Collection::Kind::map, QString(), true, {}, {}});
    vouchers.mergedPreferences = {
        {QStringLiteral("voucher_print_logs_v4_"),
         listOf(QStringLiteral("سجل الطباعة"), QStringLiteral("templateName"))},
        {QStringLiteral("voucher_created_batches_v1_"),
         listOf(QStringLiteral("دفعات الكروت المنشأة"), QStringLiteral("batchTag"))},
        {QStringLiteral("voucher_printed_users_v4_"), printed},
        {QStringLiteral("voucher_profile_templates_v4_"), profileTemplates},
    };
    // A template merges field by field.
    vouchers.mergedTypes = {{QStringLiteral("voucher_template"), SyncMergeRule{}}};
    // The same type string appears in the file list and in mergedTypes, so the three must be
    // renamed together.
    vouchers.kinds = {{QStringLiteral("voucher_template"), QStringLiteral("قوالب الكروت")}};
    SyncKeyRegistry::add(std::move(vouchers));
}

} // namespace corvane
