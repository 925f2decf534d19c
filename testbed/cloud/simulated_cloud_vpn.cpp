/*
 * Answers three cloud RPCs about VPN use in a workspace: listing its management devices, listing
 * its per-router VPN switches, and setting one switch. handleVpnRpc settles the name first, then
 * the caller's rights, then the arguments, and changes state after the last check has passed. The
 * switches sit in one map under a combined workspace and router key, and deviceVpnSelected reads
 * them back for the list.
 */
#include "testbed/cloud/simulated_cloud.h"

#include <QJsonDocument>

namespace corvane::testbed {

namespace {

// QJsonDocument takes an array or object as its root, so a bare boolean is written by hand. Any
// other kind of value, null included, comes out as "false".
HttpResponse vpnAnswer(int status, const QJsonValue &value)
{
    QByteArray body;
    if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else
        body = value.toBool() ? "true" : "false";
    return HttpResponse::json(status, body);
}

HttpResponse refusal(int status, const QString &code, const QString &message)
{
    return vpnAnswer(
        status, QJsonObject{{"code", code}, {"message", message}, {"details", QJsonValue()}, {"hint", QJsonValue()}});
}

QString selectionKey(const QString &workspaceId, const QString &routerId)
{
    return workspaceId + QLatin1Char('/') + routerId;
}

} // namespace

void SimulatedCloud::addVpnDevice(const QString &workspaceId, const QString &name, const QString &tunnelIp)
{
    // The subscript creates an empty array for a workspace's first device, and the reference makes
    // the append change the stored array.
    QJsonArray &devices = m_vpnDevices[workspaceId];
    devices.append(QJsonObject{{"id", newId()},
                               {"workspace_id", workspaceId},
                               {"name", name},
                               {"tunnel_ip", tunnelIp},
                               {"created_at", ts(now())}});
}

bool SimulatedCloud::deviceVpnSelected(const QString &workspaceId, const QString &routerId) const
{
    // A router whose switch was never set reads as off, so the list can show it without a stored
    // entry.
    return m_deviceVpnSelections.value(selectionKey(workspaceId, routerId), false);
}

std::optional<HttpResponse> SimulatedCloud::handleVpnRpc(const QString &name, const QJsonObject &params,
                                                         const Caller &caller)
{
    const bool list = name == QLatin1String("list_router_device_vpn_selections");
    const bool set = name == QLatin1String("set_router_device_vpn");
    const bool devices = name == QLatin1String("list_vpn_management_devices");
    // No value means the name is not one of these RPCs, which differs from a refusal.
    if (!list && !set && !devices)
        return std::nullopt;
    const QString workspaceId = params.value(QLatin1String("p_workspace_id")).toString();
    if (set ? !canWrite(caller, workspaceId) : !canRead(caller, workspaceId))
        return refusal(403, QStringLiteral("42501"), QStringLiteral("workspace access denied"));
    if (devices)
        return vpnAnswer(200, m_vpnDevices.value(workspaceId));
    if (list) {
        QJsonArray rows;
        for (const RouterControl &router : std::as_const(m_routers))
            if (router.workspaceId == workspaceId)
                rows.append(QJsonObject{{"router_id", router.routerId},
                                        {"device_vpn_enabled", deviceVpnSelected(workspaceId, router.routerId)}});
        return vpnAnswer(200, rows);
    }
    const QString routerId = params.value(QLatin1String("p_router_id")).toString();
    const QJsonValue enabled = params.value(QLatin1String("p_enabled"));
    if (!findRouter(workspaceId, routerId))
        return refusal(400, QStringLiteral("P0002"), QStringLiteral("router is not registered in this workspace"));
    // A missing or non-boolean value is refused here, since toBool() would quietly turn it into
    // false and switch the router off.
    if (!enabled.isBool())
        return refusal(400, QStringLiteral("22023"), QStringLiteral("p_enabled must be a boolean"));
    m_deviceVpnSelections.insert(selectionKey(workspaceId, routerId), enabled.toBool());
    return vpnAnswer(200, enabled.toBool());
}

} // namespace corvane::testbed
