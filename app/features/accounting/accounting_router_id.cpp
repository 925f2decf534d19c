/*
 * Settles the stock's router key by trying its sources in order; a blank active id counts as none,
 * so the connection's host and port decide.
 */
#include "features/accounting/accounting_router_id.h"

#include "core/app_controller.h"

namespace corvane {

QString accountingStockRouterId(const AppController &app)
{
    if (app.activeRouterId() && !app.activeRouterId()->trimmed().isEmpty())
        return app.activeRouterId()->trimmed();
    if (app.profile())
        return QStringLiteral("legacy:") + app.profile()->host() + QStringLiteral(":") +
               QString::number(app.profile()->port());
    return {};
}

} // namespace corvane
