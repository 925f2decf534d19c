#include "main/ui/app_screens.h"

#include "features/diagnostics/ui/diagnostics_screen.h"
#include "features/routers/ui/router_screens.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

void registerAppScreens()
{
    ScreenRegistry::add(QStringLiteral("DiagnosticsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new DiagnosticsScreen(container);
                        });
    registerRouterScreens();
}

} // namespace corvane
