#include "bench/bench_support.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_client.h"
#include "core/diagnostics/app_diagnostics.h"
#include "testbed/relay/relay_grants.h"
#include "testbed/relay/relay_server.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Listing 10,000 users through the loopback bridge and the relay must cost
// little more than the same listing straight from the router. The v7 router
// is listed through the REST client, the v6 one through the API client.

namespace {

using namespace corvane;

const QString workspace = QStringLiteral("5b0e4c1e-8f5a-4d7e-9a51-0c2f3b6d7e81");
const QString routerId = QStringLiteral("7d7d7d7d-0000-4000-8000-000000000007");
const QStringList properties{QStringLiteral(".id"),         QStringLiteral("name"),     QStringLiteral("password"),
                             QStringLiteral("group"),       QStringLiteral("disabled"), QStringLiteral("comment"),
                             QStringLiteral("shared-users")};

using bench::await;

struct Peers
{
    testbed::RelayGrants grants;
    testbed::RelayServer relay{grants};
    testbed::SimulatedRestRouter router;
    testbed::SimulatedApiRouter apiRouter;
    AppDiagnostics diagnostics;

    Peers()
    {
        router.setUserCount(10000);
        apiRouter.setUserCount(10000);
        if (!router.listen() || !apiRouter.listen() || !relay.listen(0))
            qFatal("peers cannot listen");
        relay.addRoute(routerId, 80, QStringLiteral("127.0.0.1"), router.port(), workspace);
        relay.addRoute(routerId, 8728, QStringLiteral("127.0.0.1"), apiRouter.port(), workspace);
    }

    ConnectionProfile profile() const
    {
        return ConnectionProfile(QStringLiteral("198.51.100.7"), 80, router.username(), router.password(), routerId,
                                 RouterOsGeneration::v7, RouterOsTransport::rest, false, false, {},
                                 QStringLiteral("admin"), true);
    }

    ConnectionProfile apiProfile() const
    {
        return ConnectionProfile(QStringLiteral("198.51.100.7"), 8728, apiRouter.username(), apiRouter.password(),
                                 routerId, RouterOsGeneration::v6, RouterOsTransport::api, false, false, {},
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

// Made in main once the application object exists, gone before it ends.
std::unique_ptr<Peers> g_peers;

Peers &peers()
{
    return *g_peers;
}

void listAll(RouterOsClient &client, benchmark::State &state, const QStringList &fields = properties)
{
    for (auto _ : state) {
        const auto rows = await(client.list(QStringLiteral("/user-manager/user"), {}, fields));
        if (rows.size() < 10000)
            state.SkipWithError("short listing");
        benchmark::DoNotOptimize(rows);
    }
}

void BM_ListUsersStraightFromRouter(benchmark::State &state)
{
    Peers &p = peers();
    // The REST client as the bridge would see it, pointed at the router itself.
    const ConnectionProfile direct = p.profile().copyWith(QStringLiteral("127.0.0.1"), p.router.port());
    RestRouterOsClient client(direct, newRouterRelayLoopbackSecret(), 80);
    listAll(client, state);
    await(client.close());
}
BENCHMARK(BM_ListUsersStraightFromRouter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void listThroughBridgeAndRelay(benchmark::State &state, const ConnectionProfile &profile, const QStringList &fields)
{
    Peers &p = peers();
    RelayRouterOsClient client(profile, p.relayConfig());
    client.setDiagnostics(&p.diagnostics);
    const int pipesBefore = p.relay.pipesEstablished();
    listAll(client, state, fields);
    state.counters["relayConnections"] = p.relay.pipesEstablished() - pipesBefore;
    await(client.close());
}

void BM_ListUsersThroughBridgeAndRelay(benchmark::State &state)
{
    listThroughBridgeAndRelay(state, peers().profile(), properties);
}
BENCHMARK(BM_ListUsersThroughBridgeAndRelay)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The v6 API client reads the whole rows, as the users tab does on v6.
void BM_ApiListUsersThroughBridgeAndRelay(benchmark::State &state)
{
    listThroughBridgeAndRelay(state, peers().apiProfile(), {});
}
BENCHMARK(BM_ApiListUsersThroughBridgeAndRelay)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_peers = std::make_unique<Peers>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_peers.reset();
    return 0;
}
