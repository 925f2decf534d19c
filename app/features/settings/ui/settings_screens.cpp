/*
 * Registers, under the name "MoreScreen", a factory that builds a new screen over the given
 * container and ignores the passed map.
 */
#include "features/settings/ui/settings_screens.h"

#include "features/settings/ui/more_screen.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

void registerSettingsScreens()
{
    ScreenRegistry::add(
        QStringLiteral("MoreScreen"),
        [](ProviderContainer &container, const QVariantMap &) -> QWidget * { return new MoreScreen(container); });
}

} // namespace corvane
