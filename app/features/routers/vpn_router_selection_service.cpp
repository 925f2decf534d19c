/*
 * Reads and sets one router's device VPN choice for the workspace given at construction. Both
 * calls run in the same order: check the ids, check the caller's context, await the RPC, check the
 * context again, and only then judge the answer. Answers are taken strictly, so anything other
 * than the expected JSON boolean becomes an error rather than a default.
 */
#include "features/routers/vpn_router_selection_service.h"

#include "core/errors.h"

#include <QJsonArray>

namespace corvane {

VpnRouterSelectionService::VpnRouterSelectionService(QString workspaceId, Rpc rpc, EnsureCurrent ensureCurrent)
    : m_workspaceId(std::move(workspaceId))
    , m_rpc(std::move(rpc))
    , m_ensureCurrent(std::move(ensureCurrent))
{}

void VpnRouterSelectionService::validate(const QString &routerId) const
{
    if (m_workspaceId.trimmed().isEmpty() || routerId.trimmed().isEmpty())
        throw StateError(QStringLiteral("VPN selection requires a workspace and registered router."));
}

QCoro::Task<bool> VpnRouterSelectionService::selected(QString routerId)
{
    validate(routerId);
    m_ensureCurrent();
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), m_workspaceId);
    const QJsonValue result = co_await m_rpc(QStringLiteral("list_router_device_vpn_selections"), params);
    // The context may have changed during the wait. Throwing here keeps an answer for the old one
    // from being used.
    m_ensureCurrent();
    if (!result.isArray())
        throw StateError(QStringLiteral("Invalid VPN selection response."));
    QList<QJsonObject> rows;
    for (const QJsonValue &entry : result.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonValue id = entry.toObject().value(QStringLiteral("router_id"));
        if (id.isString() && id.toString() == routerId)
            rows.append(entry.toObject());
    }
    // No match and several matches both give a null value, which is not a boolean. A duplicate row
    // is therefore refused instead of the first one winning.
    const QJsonValue enabled =
        rows.size() == 1 ? rows.first().value(QStringLiteral("device_vpn_enabled")) : QJsonValue();
    if (!enabled.isBool())
        throw StateError(QStringLiteral("Registered router VPN selection is unavailable."));
    co_return enabled.toBool();
}

QCoro::Task<void> VpnRouterSelectionService::setSelected(QString routerId, bool enabled)
{
    validate(routerId);
    m_ensureCurrent();
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), m_workspaceId);
    params.insert(QStringLiteral("p_router_id"), routerId);
    params.insert(QStringLiteral("p_enabled"), enabled);
    const QJsonValue result = co_await m_rpc(QStringLiteral("set_router_device_vpn"), params);
    // A throw here does not undo the write; the server may already have stored the new choice.
    m_ensureCurrent();
    // The server must echo the requested value: after asking for false, false is success, while
    // null or the text "false" is not.
    if (!result.isBool() || result.toBool() != enabled)
        throw StateError(QStringLiteral("VPN selection was not confirmed by the server."));
}

} // namespace corvane
