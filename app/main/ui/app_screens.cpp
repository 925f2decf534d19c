/*
 * Fills the screen registry by calling each feature's registration in turn. initialiseApplication
 * runs this as its last step, before the host entry point creates CorvaneApp, whose rebuild then
 * asks ScreenRegistry for pages such as "AccountAuthScreen" by name.
 */
#include "main/ui/app_screens.h"

#include "features/account/ui/account_auth_screen.h"
#include "features/accounting/ui/accounting_screens.h"
#include "features/appearance/ui/appearance_screens.h"
#include "features/dashboard/ui/dashboard_screens.h"
#include "features/diagnostics/ui/diagnostics_screens.h"
#include "features/routers/ui/router_screens.h"
#include "features/settings/ui/settings_screens.h"
#include "features/resources/ui/resource_screen.h"
#include "features/router_settings/ui/user_manager_settings_screen.h"
#include "features/sessions/ui/sessions_screen.h"
#include "features/tools/ui/tools_screen.h"
#include "features/users/ui/users_screen.h"
#include "features/vip/ui/vip_screens.h"
#include "features/vouchers/ui/voucher_center_screen.h"

namespace corvane {

void registerAppScreens()
{
    // One line per feature: each one registers every screen it has.
    registerAccountScreens();
    registerAccountingScreens();
    registerAppearanceScreens();
    registerDashboardScreens();
    registerDiagnosticsScreens();
    registerRouterScreens();
    registerResourceScreens();
    registerRouterSettingsScreens();
    registerSettingsScreens();
    // Sessions, tools, users and vouchers register through a static member of their screen class,
    // so their includes name that class's header.
    SessionsScreen::registerScreen();
    ToolsScreen::registerScreen();
    UsersScreen::registerScreen();
    VoucherCenterScreen::registerScreens();
    registerVipScreens();
}

} // namespace corvane
