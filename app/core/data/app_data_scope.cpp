/*
 * Cleans workspace and router texts character by character and joins them into scope names, with a
 * fallback for blank input.
 */
#include "core/data/app_data_scope.h"

namespace corvane {

QString AppDataScope::safe(const QString &text, const QString &fallback)
{
    const QString trimmed = text.trimmed();
    QString result = trimmed.isEmpty() ? fallback : trimmed;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    return result.isEmpty() ? fallback : result;
}

QString AppDataScope::account(const QString &workspaceId)
{
    return safe(workspaceId);
}

QString AppDataScope::router(const QString &workspaceId, const QString &routerKey)
{
    // Workspace ` a.b ` is trimmed and filtered to `a_b`, so with a blank router key the scope is
    // `a_b_unassigned`.
    return safe(workspaceId) + QLatin1Char('_') + safe(routerKey, routerFallback);
}

} // namespace corvane
