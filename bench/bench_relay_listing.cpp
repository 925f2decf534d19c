#include "bench/bench_neighbour.h"
#include "bench/bench_relay_peers.h"
#include "bench/bench_support.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_client.h"
#include "platform/process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

// Listing 10,000 users through the loopback bridge and the relay must cost
// little more than the same listing straight from the router. The v7 router
// is listed through the REST client, the v6 one through the API client. The
// routers and the relay stand for other machines: they serve from a thread of
// their own, so that the relay's TLS and forwarding are not counted against
// the application's path, as they never are in the field.

namespace {

using namespace corvane;

const QStringList properties{QStringLiteral(".id"),         QStringLiteral("name"),     QStringLiteral("password"),
                             QStringLiteral("group"),       QStringLiteral("disabled"), QStringLiteral("comment"),
                             QStringLiteral("shared-users")};

using bench::await;

using Peers = bench::PeersOnThread;

std::unique_ptr<Peers> g_peers;
std::unique_ptr<AppDiagnostics> g_diagnostics;

Peers &peers()
{
    return *g_peers;
}

// The REST client as the bridge would see it, pointed at the router itself.
ConnectionProfile straightToRouter(Peers &p)
{
    quint16 port = 0;
    p.onPeers([&] { port = p.peers().router.port(); });
    return p.profile(false).copyWith(QStringLiteral("127.0.0.1"), port);
}

int pipesEstablished(Peers &p)
{
    int pipes = 0;
    p.onPeers([&] { pipes = p.peers().relay.pipesEstablished(); });
    return pipes;
}

double medianOf(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + qsizetype(values.size() / 2), values.end());
    return values[values.size() / 2];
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
    RestRouterOsClient client(straightToRouter(peers()), newRouterRelayLoopbackSecret(), 80);
    listAll(client, state);
    await(client.close());
}
BENCHMARK(BM_ListUsersStraightFromRouter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void listThroughBridgeAndRelay(benchmark::State &state, const ConnectionProfile &profile, const QStringList &fields)
{
    Peers &p = peers();
    RelayRouterOsClient client(profile, p.relayConfig());
    client.setDiagnostics(g_diagnostics.get());
    const int pipesBefore = pipesEstablished(p);
    listAll(client, state, fields);
    state.counters["relayConnections"] = pipesEstablished(p) - pipesBefore;
    await(client.close());
}

void BM_ListUsersThroughBridgeAndRelay(benchmark::State &state)
{
    listThroughBridgeAndRelay(state, peers().profile(false), properties);
}
BENCHMARK(BM_ListUsersThroughBridgeAndRelay)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The v6 API client reads the whole rows, as the users tab does on v6. The
// longest the GUI thread went without turning its event loop while a listing
// ran: the median of the iterations (guiStallMs) and the worst (guiStallMaxMs;
// target under 16 ms, a frame), alone and beside a busy second process, with
// the most of such a stop the thread spent working rather than waiting for a
// core (guiStallWorkMaxMs) and the machine's load average (load1).
void BM_ApiListUsersThroughBridgeAndRelay(benchmark::State &state)
{
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(0) != 0, neighbour, state))
        return;
    Peers &p = peers();
    RelayRouterOsClient client(p.profile(true), p.relayConfig());
    client.setDiagnostics(g_diagnostics.get());
    await(client.list(QStringLiteral("/user-manager/user"))); // opens the bridge and the relay's pipe
    bench::StallProbe probe;
    std::vector<double> stalls;
    std::vector<double> works;
    double load = 0;
    for (auto _ : state) {
        load += bench::loadAverage();
        probe.start();
        const auto rows = await(client.list(QStringLiteral("/user-manager/user")));
        probe.stop();
        stalls.push_back(probe.longestMs());
        works.push_back(probe.longestWorkMs());
        if (rows.size() < 10000)
            state.SkipWithError("short listing");
        benchmark::DoNotOptimize(rows);
    }
    state.counters["guiStallMs"] = medianOf(stalls);
    state.counters["guiStallMaxMs"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["guiStallWorkMaxMs"] = *std::max_element(works.begin(), works.end());
    state.counters["load1"] = load / double(stalls.size());
    state.counters["busyNeighbour"] = double(state.range(0));
    await(client.close());
}
BENCHMARK(BM_ApiListUsersThroughBridgeAndRelay)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// The two paths listed in turn, each iteration both, so that a loaded
// machine weighs on them alike: the median of the iterations' relay time
// over their direct time (relayVsDirect; target at most 1.1). The ratio is
// taken within each iteration: on a shared machine the simulated router's
// own time moves in stretches of many iterations (between about 65 and
// 95 ms here) that both listings of an iteration share, and a ratio of the
// two medians can take them from different stretches.
void BM_RelayVsDirectRatio(benchmark::State &state)
{
    Peers &p = peers();
    RestRouterOsClient straight(straightToRouter(p), newRouterRelayLoopbackSecret(), 80);
    RelayRouterOsClient relayed(p.profile(false), p.relayConfig());
    relayed.setDiagnostics(g_diagnostics.get());
    std::vector<double> straightMs;
    std::vector<double> relayedMs;
    std::vector<double> stalls;
    std::vector<double> ratios;
    bench::StallProbe probe;
    const auto timed = [&](RouterOsClient &client, bool probed) {
        QElapsedTimer timer;
        timer.start();
        if (probed)
            probe.start();
        const auto rows = await(client.list(QStringLiteral("/user-manager/user"), {}, properties));
        if (probed) {
            probe.stop();
            stalls.push_back(probe.longestMs());
        }
        if (rows.size() < 10000)
            state.SkipWithError("short listing");
        return double(timer.nsecsElapsed()) / 1e6;
    };
    timed(relayed, false); // opens the bridge and the relay's pipe
    for (auto _ : state) {
        straightMs.push_back(timed(straight, false));
        relayedMs.push_back(timed(relayed, true));
        ratios.push_back(relayedMs.back() / straightMs.back());
    }
    state.counters["guiStallMs"] = medianOf(stalls);
    state.counters["guiStallMaxMs"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["directMs"] = medianOf(straightMs);
    state.counters["relayMs"] = medianOf(relayedMs);
    state.counters["relayVsDirect"] = medianOf(ratios);
    state.counters["load1"] = bench::loadAverage();
    await(straight.close());
    await(relayed.close());
}
BENCHMARK(BM_RelayVsDirectRatio)->Unit(benchmark::kMillisecond)->MinTime(6.0);

} // namespace

int main(int argc, char **argv)
{
    bench::runBusyNeighbourIfAsked(argc, argv);
    // As the program's own main does.
    platform::returnFreedMemoryPromptly();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_diagnostics = std::make_unique<AppDiagnostics>();
    g_peers = std::make_unique<Peers>(10000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_peers.reset();
    g_diagnostics.reset();
    return 0;
}
