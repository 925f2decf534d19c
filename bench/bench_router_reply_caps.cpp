#include "bench/bench_support.h"
#include "core/api/api_router_os_client.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_client.h"
#include "core/errors.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

// A router that answers a listing without end, as a broken or hostile one
// may: the client must stop at its reply caps with a clear error, and the
// memory it holds by then must stay bounded (under about 1 GB). Each
// benchmark runs the flood once and reports the process's peak resident
// memory during it (peakMB), the time to the refusal and the error's code.
// Run one benchmark per process (--benchmark_filter) for a clean peak.

namespace {

using namespace corvane;
using bench::await;

// The peak resident set since the last reset, in MB.
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

template<typename Client>
void floodOnce(benchmark::State &state, Client &client)
{
    for (auto _ : state) {
        resetPeakResident();
        QElapsedTimer timer;
        timer.start();
        QString code;
        qsizetype rows = 0;
        try {
            rows = await(client.list(QStringLiteral("/user-manager/user"))).size();
        } catch (const RouterOsException &error) {
            code = error.code();
        }
        state.counters["seconds"] = double(timer.elapsed()) / 1000.0;
        state.counters["peakMB"] = peakResidentMb();
        if (!code.contains(QLatin1String("TOO-LARGE")))
            state.SkipWithError(qPrintable(QStringLiteral("not refused: %1 rows, code %2").arg(rows).arg(code)));
        state.SetLabel(code.toStdString());
    }
}

void BM_ApiEndlessListing(benchmark::State &state)
{
    testbed::SimulatedApiRouter router;
    router.setUserCount(10);
    const QString secret = newRouterRelayLoopbackSecret();
    router.setBridgeSecret(secret);
    if (!router.listen())
        qFatal("router cannot listen");
    router.addFault({.kind = testbed::ApiFault::Kind::Flood,
                     .command = QStringLiteral("/tool/user-manager/user/print"),
                     .delayMs = 0,
                     .message = {},
                     .count = 1});
    const ConnectionProfile profile(QStringLiteral("127.0.0.1"), router.port(), router.username(), router.password(),
                                    QStringLiteral("router-1"), RouterOsGeneration::v6, RouterOsTransport::api, false,
                                    false, {}, QStringLiteral("admin"), true);
    ApiRouterOsClient client(profile, secret, 8728);
    RouterApiTimeouts timeouts;
    timeouts.commandMs = 600000;
    client.engine()->setTimeouts(timeouts);
    floodOnce(state, client);
    await(client.close());
}
BENCHMARK(BM_ApiEndlessListing)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RestEndlessListing(benchmark::State &state)
{
    testbed::SimulatedRestRouter router;
    router.setUserCount(10);
    if (!router.listen())
        qFatal("router cannot listen");
    testbed::RestFault flood;
    flood.method = "POST";
    flood.path = QStringLiteral("/rest/user-manager/user/print");
    flood.flood = true;
    router.addFault(flood);
    const ConnectionProfile profile(QStringLiteral("127.0.0.1"), router.port(), router.username(), router.password(),
                                    QStringLiteral("router-1"), RouterOsGeneration::v7, RouterOsTransport::rest, false,
                                    false, {}, QStringLiteral("admin"), true);
    RestRouterOsClient client(profile, newRouterRelayLoopbackSecret(), 80);
    RestClientTimeouts timeouts;
    timeouts.transferMs = 600000;
    client.setTimeouts(timeouts);
    floodOnce(state, client);
    await(client.close());
}
BENCHMARK(BM_RestEndlessListing)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
