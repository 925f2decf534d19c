#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The secure-storage keys under which the registry and the credential vault
// keep the active router and the router passwords of one scope (a workspace
// id, or "local" while none is signed in).
class RouterSecretKeys
{
public:
    static inline const QString localScope = QStringLiteral("local");

    // The scope of a workspace id or database namespace: without surrounding
    // blanks, "local" when that is empty.
    static QString scope(const QString &workspaceOrNamespace);

    // "cv_active_router_<scope>".
    static QString activeRouter(const QString &scope);
    // "cv_router_password_<scope>_<routerId>"; none when the id does not have
    // the form of a registry id, so that a router id taken from a synced record
    // can never name another key.
    static std::optional<QString> password(const QString &scope, const QString &routerId);
};

} // namespace corvane
