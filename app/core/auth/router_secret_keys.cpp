/*
 * Builds the secure-storage key strings; activeRouter and password insert the scope exactly as
 * given, so a caller must run an id through scope first for " ws1 " and "ws1" to reach one entry.
 */
#include "core/auth/router_secret_keys.h"

#include "core/models/managed_router.h"

namespace corvane {

QString RouterSecretKeys::scope(const QString &workspaceOrNamespace)
{
    const QString trimmed = workspaceOrNamespace.trimmed();
    return trimmed.isEmpty() ? localScope : trimmed;
}

QString RouterSecretKeys::activeRouter(const QString &scope)
{
    return QStringLiteral("cv_active_router_") + scope;
}

std::optional<QString> RouterSecretKeys::password(const QString &scope, const QString &routerId)
{
    if (!ManagedRouter::isRegistryId(routerId))
        return std::nullopt;
    return QStringLiteral("cv_router_password_") + scope + QLatin1Char('_') + routerId;
}

} // namespace corvane
