/*
 * Adds a builder for the VIP customers screen to the screen registry; each build makes a new
 * widget from the given container.
 */
#include "features/vip/ui/vip_screens.h"

#include "features/vip/ui/vip_customers_screen.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

void registerVipScreens()
{
    ScreenRegistry::add(QStringLiteral("VipCustomersScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new VipCustomersScreen(container);
                        });
}

} // namespace corvane
