#pragma once

#include "core/api/router_relay_capability_cache.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

class SupabaseSyncService;

// The cloud side of a relay connection: a one-time ticket for one router, and
// the capabilities of a workspace's routers.

// Asks the cloud for a relay ticket: 64 lower-case hexadecimal digits.
QCoro::Task<QString> issueRouterRelayTicket(SupabaseSyncService *cloud, QString workspaceId, QString routerId);

// The loader of the relay capability cache: the raw reply of the cloud.
RouterRelayCapabilityCache::Loader routerRelayCapabilityLoader(SupabaseSyncService *cloud);

// The cached capability of a router for the current cloud session, none when
// there is none (the relay client then asks for a ticket).
QCoro::Task<std::optional<QString>> loadRouterRelayCapability(RouterRelayCapabilityCache *cache,
                                                              SupabaseSyncService *cloud, QString routerId,
                                                              QString workspaceId);

// The capability that replaces one the relay refused, for the current cloud
// session; none when there is none (the relay client then asks for a ticket).
QCoro::Task<std::optional<QString>> replaceRefusedRouterRelayCapability(RouterRelayCapabilityCache *cache,
                                                                        SupabaseSyncService *cloud, QString routerId,
                                                                        QString workspaceId, QString refused);

} // namespace corvane
