#pragma once

#include "core/api/router_relay_client.h"
#include "core/diagnostics/app_diagnostics.h"
#include "models/connection_profile.h"
#include "testbed/relay/relay_grants.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QCoroTask>

namespace corvane::bench {

// The simulated v7 and v6 routers behind the simulated relay, on loopback,
// with the relay settings a client needs to reach them as the app does.
struct RelayPeers
{
    inline static const QString workspace = QStringLiteral("5b0e4c1e-8f5a-4d7e-9a51-0c2f3b6d7e81");
    inline static const QString routerId = QStringLiteral("7d7d7d7d-0000-4000-8000-000000000007");

    testbed::RelayGrants grants;
    testbed::RelayServer relay{grants};
    testbed::SimulatedRestRouter router;
    testbed::SimulatedApiRouter apiRouter;
    AppDiagnostics diagnostics;

    explicit RelayPeers(int userCount)
    {
        router.setUserCount(userCount);
        apiRouter.setUserCount(userCount);
        if (!router.listen() || !apiRouter.listen() || !relay.listen(0))
            qFatal("peers cannot listen");
        relay.addRoute(routerId, 80, QStringLiteral("127.0.0.1"), router.port(), workspace);
        relay.addRoute(routerId, 8728, QStringLiteral("127.0.0.1"), apiRouter.port(), workspace);
    }

    ConnectionProfile profile(bool v6) const
    {
        if (v6)
            return ConnectionProfile(QStringLiteral("198.51.100.7"), 8728, apiRouter.username(), apiRouter.password(),
                                     routerId, RouterOsGeneration::v6, RouterOsTransport::api, false, false, {},
                                     QStringLiteral("admin"), true);
        return ConnectionProfile(QStringLiteral("198.51.100.7"), 80, router.username(), router.password(), routerId,
                                 RouterOsGeneration::v7, RouterOsTransport::rest, false, false, {},
                                 QStringLiteral("admin"), true);
    }

    RouterRelayConfig relayConfig()
    {
        RouterRelayConfig config;
        config.relayHost = QStringLiteral("127.0.0.1");
        config.relayPort = relay.port();
        config.workspaceId = workspace;
        config.routerId = routerId;
        config.issueTicket = [this]() -> QCoro::Task<QString> { co_return grants.issueTicket(workspace, routerId); };
        config.loadCapability = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        config.tls = RouterRelayConfig::tlsConfigurationTrusting(relay.caBundlePath());
        return config;
    }
};

} // namespace corvane::bench
