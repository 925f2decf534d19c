/*
 * Registers a factory under the name "DiagnosticsScreen"; it ignores the argument map and returns
 * a new screen without a parent, for the caller to place.
 */
#include "features/diagnostics/ui/diagnostics_screens.h"

#include "features/diagnostics/ui/diagnostics_screen.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

void registerDiagnosticsScreens()
{
    ScreenRegistry::add(QStringLiteral("DiagnosticsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new DiagnosticsScreen(container);
                        });
}

} // namespace corvane
