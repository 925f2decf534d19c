/*
 * Connects the router pages to the screen registry in both directions: it registers factories for
 * three router screens, and it looks up the pages that the hub's menus open. Both work by name and
 * build a page only when its factory is called. The factories for the menus keep a plain pointer
 * to the provider container, so the container has to outlive them.
 */
#include "features/routers/ui/router_screens.h"

#include "core/providers/router_providers.h"
#include "features/routers/app_router_hub_backend.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/routers_providers.h"
#include "features/routers/ui/router_gateway_screen.h"
#include "features/routers/ui/router_hub_server_overlay.h"
#include "features/routers/ui/router_vpn_settings_screen.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

namespace {

// Returns an empty function when the name is not registered, which is how the hub knows to disable
// that menu entry. The check is made now and not when the menu opens, so a screen registered later
// is missed by destinations already built.
std::function<QWidget *()> registered(ProviderContainer &container, const QString &name, const QString &title)
{
    if (!ScreenRegistry::has(name))
        return {};
    ProviderContainer *owner = &container;
    return [owner, name, title] { return ScreenRegistry::make(name, *owner, title); };
}

} // namespace

RouterHubScreen::Destinations routerHubDestinations(ProviderContainer &container)
{
    ProviderContainer *owner = &container;
    RouterHubScreen::Destinations destinations;
    destinations.account = registered(container, QStringLiteral("AccountScreen"), QStringLiteral("الحساب"));
    destinations.vaultRecovery =
        registered(container, QStringLiteral("VaultRecoveryScreen"), QStringLiteral("استرداد خزنة الراوترات"));
    destinations.syncCenter =
        registered(container, QStringLiteral("SyncCenterScreen"), QStringLiteral("المزامنة والنسخ الاحتياطي"));
    // This page and the diagnostics page skip the has() check, so their factories are set whether
    // or not the names are registered.
    destinations.appearance = [owner] {
        return ScreenRegistry::make(QStringLiteral("AppearanceSettingsScreen"), *owner,
                                    QStringLiteral("تخصيص الواجهة"));
    };
    destinations.diagnostics = [owner] {
        return ScreenRegistry::make(QStringLiteral("DiagnosticsScreen"), *owner,
                                    QStringLiteral("التشخيص وسجل الاتصال"));
    };
    return destinations;
}

RouterHubServerOverlay *makeRouterSwitcher(ProviderContainer &container, bool popOnConnect)
{
    return new RouterHubServerOverlay(container, popOnConnect);
}

void registerRouterScreens()
{
    ScreenRegistry::add(QStringLiteral("RouterGatewayScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new RouterGatewayScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("RouterVpnSettingsScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new RouterVpnSettingsScreen(container);
                        });
    // This name yields the hub inside its pairing overlay, not a bare RouterHubScreen, so code
    // that looks up the page must not cast it to that class. Without a popOnConnect argument the
    // value is true; passing false keeps the option off.
    ScreenRegistry::add(
        QStringLiteral("RouterHubScreen"), [](ProviderContainer &container, const QVariantMap &arguments) -> QWidget * {
            return makeRouterSwitcher(container, arguments.value(QStringLiteral("popOnConnect"), true).toBool());
        });
}

} // namespace corvane
