#include "features/dashboard/dashboard_providers.h"

#include "core/app_controller.h"
#include "core/errors.h"
#include "core/providers/providers.h"
#include "features/dashboard/router_live_dashboard_controller.h"

namespace corvane {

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

} // namespace corvane
