#pragma once

#include <QString>

namespace corvane {

// Scope texts for preference keys and folder names: the account scope (the
// signed-in workspace) and the router scope (workspace and one router). Every
// character other than an ASCII letter, digit, `_` or `-` becomes `_`, so a
// scope is always safe inside a key or a path.
class AppDataScope
{
public:
    static inline const QString localFallback = QStringLiteral("local");
    static inline const QString routerFallback = QStringLiteral("unassigned");

    static QString safe(const QString &text, const QString &fallback = localFallback);
    static QString account(const QString &workspaceId);
    static QString router(const QString &workspaceId, const QString &routerKey);
};

} // namespace corvane
