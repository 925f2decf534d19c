#include "features/vouchers/vouchers_providers.h"

#include "core/app_controller.h"
#include "core/data/app_data_scope.h"
#include "core/providers/providers.h"
#include "core/sync/app_data_events.h"
#include "features/vouchers/voucher_studio_controller.h"
#include "platform/app_directories.h"
#include "platform/plugin_registry.h"

namespace corvane {

Provider<VoucherStudioController> voucherStudioProvider("voucherStudioProvider", [](ProviderRef &ref) {
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    const QString routerKey = ref.select(appControllerProvider, &routerKeyOf);
    QString documents;
    if (auto directories = ref.read(pluginRegistryProvider)->plugin<platform::AppDirectories>())
        documents = directories->documentsDir();
    return std::make_shared<VoucherStudioController>(ref.read(preferencesProvider), documents, workspaceId,
                                                     ref.read(appDataEventsProvider).get(),
                                                     AppDataScope::router(workspaceId, routerKey));
});

} // namespace corvane
