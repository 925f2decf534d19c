/*
 * Asks the cloud for relay tickets and capabilities on behalf of a relay client. A ticket is
 * requested anew on each call and checked before it is returned, while capabilities go through the
 * cache, whose loader is made here. Without a connected cloud client, ticket requests and loads
 * throw; a missing cache just gives no capability.
 */
#include "core/providers/router_relay_callbacks.h"

#include "core/errors.h"
#include "core/sync/supabase_sync_service.h"

#include <QPointer>
#include <QRegularExpression>

namespace corvane {

// The ids are copied because the coroutine outlives the call that starts it. The bare service
// pointer is used only up to the start of the request, not after the wait.
QCoro::Task<QString> issueRouterRelayTicket(SupabaseSyncService *cloud, QString workspaceId, QString routerId)
{
    if (!cloud || !cloud->clientOrNull())
        throw StateError(QStringLiteral("Supabase غير متصل."));
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), workspaceId);
    params.insert(QStringLiteral("p_router_id"), routerId);
    const QJsonValue reply = co_await cloud->clientOrNull()->rpc(QStringLiteral("issue_router_relay_ticket"), params);
    // A reply that is not an object, or has no text ticket, becomes an empty string and fails the
    // pattern below.
    const QJsonValue ticketValue = reply.toObject().value(QStringLiteral("ticket"));
    const QString ticket = ticketValue.isString() ? ticketValue.toString().trimmed() : QString();
    // Exactly 64 lowercase hex digits: 63 digits or a capital A are refused. The earlier trim
    // matters too, as $ would also match before a final line break.
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    if (!shape.match(ticket).hasMatch())
        throw StateError(QStringLiteral("تعذر إصدار تذكرة Relay صالحة."));
    co_return ticket;
}

namespace {

// A coroutine of its own (not a capturing lambda), so that its state lives in its frame.
QCoro::Task<QJsonValue> loadCapabilities(QPointer<SupabaseSyncService> cloud, QString workspaceId)
{
    // Checked at load time, since the service may have gone or disconnected after the loader was
    // made.
    if (!cloud || !cloud->clientOrNull())
        throw StateError(QStringLiteral("Supabase غير متصل."));
    QJsonObject params;
    params.insert(QStringLiteral("p_workspace_id"), workspaceId);
    co_return co_await cloud->clientOrNull()->rpc(QStringLiteral("issue_router_relay_capabilities"), params);
}

} // namespace

RouterRelayCapabilityCache::Loader routerRelayCapabilityLoader(SupabaseSyncService *cloud)
{
    QPointer<SupabaseSyncService> guard(cloud);
    return [guard](const QString &workspaceId) { return loadCapabilities(guard, workspaceId); };
}

QCoro::Task<std::optional<QString>> loadRouterRelayCapability(RouterRelayCapabilityCache *cache,
                                                              SupabaseSyncService *cloud, QString routerId,
                                                              QString workspaceId)
{
    if (!cache)
        co_return std::nullopt;
    // No service or no session gives an empty id; the lookup still goes ahead.
    const QString sessionId = cloud ? cloud->currentSessionId().value_or(QString()) : QString();
    co_return co_await cache->capabilityFor(routerId, sessionId, workspaceId);
}

QCoro::Task<std::optional<QString>> replaceRefusedRouterRelayCapability(RouterRelayCapabilityCache *cache,
                                                                        SupabaseSyncService *cloud, QString routerId,
                                                                        QString workspaceId, QString refused)
{
    // Returns before the service is consulted, as there is nothing in which to replace the refused
    // capability.
    if (!cache)
        co_return std::nullopt;
    const QString sessionId = cloud ? cloud->currentSessionId().value_or(QString()) : QString();
    co_return co_await cache->replaceRefused(routerId, sessionId, workspaceId, refused);
}

} // namespace corvane
