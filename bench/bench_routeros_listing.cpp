#include "bench/bench_support.h"
#include "core/api/api_router_os_client.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_bridge.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Listing the 10,000 users of a simulated router over loopback through each
// client: the API client on a v6 router, the REST client on a v7 router. The
// clients speak to the routers as they would to the loopback bridge. "Warm"
// reuses one client (its connection and login); "Cold" makes a new client for
// every listing.

namespace {

using namespace corvane;
using bench::await;

constexpr int userCount = 10000;
const QString userPath = QStringLiteral("/user-manager/user");

struct Routers
{
    QString secret = newRouterRelayLoopbackSecret();
    testbed::SimulatedApiRouter api;
    testbed::SimulatedRestRouter rest;

    Routers()
    {
        api.setUserCount(userCount);
        api.setBridgeSecret(secret);
        rest.setUserCount(userCount);
        if (!api.listen() || !rest.listen())
            qFatal("the simulated routers cannot listen");
    }

    std::unique_ptr<ApiRouterOsClient> apiClient() const
    {
        const ConnectionProfile profile(QStringLiteral("127.0.0.1"), api.port(), api.username(), api.password(),
                                        QStringLiteral("router-v6"), RouterOsGeneration::v6, RouterOsTransport::api,
                                        false, false, {}, QStringLiteral("admin"), true);
        return std::make_unique<ApiRouterOsClient>(profile, secret, 8728);
    }

    std::unique_ptr<RestRouterOsClient> restClient() const
    {
        const ConnectionProfile profile(QStringLiteral("127.0.0.1"), rest.port(), rest.username(), rest.password(),
                                        QStringLiteral("router-v7"), RouterOsGeneration::v7, RouterOsTransport::rest,
                                        false, false, {}, QStringLiteral("admin"), true);
        return std::make_unique<RestRouterOsClient>(profile, secret, 80);
    }
};

// Made in main once the application object exists, gone before it ends.
std::unique_ptr<Routers> g_routers;

void listOnce(RouterOsClient &client, benchmark::State &state)
{
    const auto rows = await(client.list(userPath));
    if (rows.size() != userCount || !rows.first().contains(QStringLiteral("name")))
        state.SkipWithError("incomplete listing");
    benchmark::DoNotOptimize(rows);
}

template<typename MakeClient>
void listWarm(benchmark::State &state, MakeClient makeClient)
{
    auto client = makeClient();
    await(client->testConnection());
    for (auto _ : state)
        listOnce(*client, state);
    await(client->close());
}

template<typename MakeClient>
void listCold(benchmark::State &state, MakeClient makeClient)
{
    for (auto _ : state) {
        auto client = makeClient();
        listOnce(*client, state);
        await(client->close());
    }
}

void BM_ApiListUsersWarm(benchmark::State &state)
{
    listWarm(state, [] { return g_routers->apiClient(); });
}
BENCHMARK(BM_ApiListUsersWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ApiListUsersCold(benchmark::State &state)
{
    listCold(state, [] { return g_routers->apiClient(); });
}
BENCHMARK(BM_ApiListUsersCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RestListUsersWarm(benchmark::State &state)
{
    listWarm(state, [] { return g_routers->restClient(); });
}
BENCHMARK(BM_RestListUsersWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RestListUsersCold(benchmark::State &state)
{
    listCold(state, [] { return g_routers->restClient(); });
}
BENCHMARK(BM_RestListUsersCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_routers = std::make_unique<Routers>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_routers.reset();
    return 0;
}
