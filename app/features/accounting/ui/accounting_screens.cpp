/*
 * Fills the ScreenRegistry with one factory per accounting screen, keyed by a string name. Each
 * factory builds its screen on the heap from the container it is handed and returns it as a plain
 * QWidget pointer. The two sales point screens that need a subject also read its id from the
 * argument map; the others ignore that map.
 */
#include "features/accounting/ui/accounting_screens.h"

#include "features/accounting/ui/accounting_workspace_screen.h"
#include "features/accounting/ui/sales_point_workspace_screen.h"
#include "features/accounting/ui/sales_point_statement_screen.h"
#include "features/accounting/ui/sales_points_hub_screen.h"
#include "features/accounting/ui/accounting_inventory_screen.h"
#include "features/accounting/ui/accounting_overview_screen.h"
#include "features/accounting/ui/accounting_reports_screen.h"
#include "widgets/ui/screen_registry.h"

namespace corvane {

// Registering builds no screen: the lambdas capture nothing and run later, with the container and
// arguments passed at that time.
void registerAccountingScreens()
{
    ScreenRegistry::add(QStringLiteral("AccountingWorkspaceScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            // No parent is passed here, so whoever calls the factory has to give
                            // the widget a parent or delete it. The same holds for the factories
                            // below.
                            return new AccountingWorkspaceScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("SalesPointsHubScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new SalesPointsHubScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("SalesPointEntryScreen"),
                        [](ProviderContainer &container, const QVariantMap &arguments) -> QWidget * {
                            // A map without "salesPointId" gives an invalid QVariant, whose
                            // toString() is an empty string, so the screen is still built, with an
                            // empty id. The key is case-sensitive and must match what the opener
                            // puts in the map.
                            return new SalesPointEntryScreen(container, arguments.value("salesPointId").toString());
                        });
    ScreenRegistry::add(QStringLiteral("SalesPointStatementScreen"),
                        [](ProviderContainer &container, const QVariantMap &arguments) -> QWidget * {
                            return new SalesPointStatementScreen(container, arguments.value("salesPointId").toString());
                        });
    ScreenRegistry::add(QStringLiteral("AccountingOverviewScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new AccountingOverviewScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("AccountingReportsRouteScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new AccountingReportsRouteScreen(container);
                        });
    ScreenRegistry::add(QStringLiteral("AccountingInventoryScreen"),
                        [](ProviderContainer &container, const QVariantMap &) -> QWidget * {
                            return new AccountingInventoryScreen(container);
                        });
}

} // namespace corvane
