#pragma once

#include "core/api/router_relay_client.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/models/connection_profile.h"
#include "testbed/relay/relay_grants.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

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

// The simulated routers and the relay served from a thread of their own, so
// that the CPU time of the benchmark's thread is the application's own work
// (its screens, models and the client end of the relay), as on the GUI thread
// of the real program.
class PeersOnThread
{
public:
    // `seed` fills the routers' menus on the peers' thread before they answer.
    explicit PeersOnThread(int userCount, const std::function<void(RelayPeers &)> &seed = {})
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        onPeers([&] {
            m_peers = std::make_unique<RelayPeers>(userCount);
            if (seed)
                seed(*m_peers);
        });
    }

    ~PeersOnThread()
    {
        onPeers([&] { m_peers.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    PeersOnThread(const PeersOnThread &) = delete;
    PeersOnThread &operator=(const PeersOnThread &) = delete;

    ConnectionProfile profile(bool v6) const { return m_peers->profile(v6); }

    // The relay settings of the app's clients; tickets are issued on the peers' thread.
    RouterRelayConfig relayConfig()
    {
        RouterRelayConfig config = m_peers->relayConfig();
        config.issueTicket = [this]() -> QCoro::Task<QString> {
            QString ticket;
            onPeers([&] { ticket = m_peers->grants.issueTicket(RelayPeers::workspace, RelayPeers::routerId); });
            co_return ticket;
        };
        return config;
    }

    // The peers themselves: touch them only inside onPeers().
    RelayPeers &peers() { return *m_peers; }

    // Runs `work` on the peers' thread and waits for it.
    void onPeers(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<RelayPeers> m_peers;
};

} // namespace corvane::bench
