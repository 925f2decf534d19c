/*
 * Registers a factory for the appearance settings screen that ignores the passed arguments and
 * gives the new widget no parent, leaving ownership to the caller.
 */
#include "features/appearance/ui/appearance_screens.h"

#include "features/appearance/ui/appearance_settings_screen.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

void registerAppearanceScreens()
{
    ScreenRegistry::add(QStringLiteral("AppearanceSettingsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new AppearanceSettingsScreen(container);
                        });
}

} // namespace corvane
