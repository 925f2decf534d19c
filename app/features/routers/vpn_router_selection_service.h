#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace corvane {

// Whether a registered router is selected for device VPN access: a choice of
// the workspace, read and written through two RPCs of the cloud project. It
// keeps no state between calls.
class VpnRouterSelectionService
{
public:
    using Rpc = std::function<QCoro::Task<QJsonValue>(QString name, QJsonObject params)>;
    // Throws when the caller's context (router, workspace, account, connection) changed.
    using EnsureCurrent = std::function<void()>;

    VpnRouterSelectionService(QString workspaceId, Rpc rpc, EnsureCurrent ensureCurrent);

    // list_router_device_vpn_selections: exactly one row for the router with
    // a JSON boolean, else "Registered router VPN selection is unavailable."
    QCoro::Task<bool> selected(QString routerId);
    // set_router_device_vpn: the answer must be the same JSON boolean, else
    // "VPN selection was not confirmed by the server."
    QCoro::Task<void> setSelected(QString routerId, bool enabled);

    // Both ids, trimmed, must be non-empty ("VPN selection requires a
    // workspace and registered router.").
    void validate(const QString &routerId) const;

private:
    QString m_workspaceId;
    Rpc m_rpc;
    EnsureCurrent m_ensureCurrent;
};

} // namespace corvane
