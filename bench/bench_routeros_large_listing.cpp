#include "bench/bench_neighbour.h"
#include "bench/bench_support.h"
#include "core/api/api_router_os_client.h"
#include "core/api/router_relay_bridge.h"
#include "core/errors.h"
#include "platform/process_memory.h"
#include "testbed/routeros/simulated_api_router.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// Listing every user of a v6 router that holds 300,000 of them (some with
// comments, caller ids or profiles, others without, as a field router holds
// them) through the API client: the listing must be taken whole, within the
// client's memory cap, and the process's resident memory must stay under
// 600 MB at its peak (peakMB). The router runs in a process of its own, so
// that its database and its reply are not counted against the client. The
// longest the GUI thread went without turning its event loop while the
// listing ran (guiStallMs, the worst of the iterations; target under 50 ms,
// and under 100 ms beside a busy second process), with the median of the
// iterations (guiStallMedianMs), the most of such a stop the window's thread
// spent working rather than waiting for a core (guiStallWorkMaxMs), and the
// machine's load average (load1).
// The program's allocator settings apply, as its main applies them.

namespace {

using namespace corvane;
using bench::await;

constexpr int userCount = 300000;

struct RouterProcess
{
    pid_t pid = -1;
    quint16 port = 0;
    QString secret;
    QString username;
    QString password;
};

RouterProcess g_router;

double residentMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Forks the router before this process makes its application object; the
// child serves until it is killed, and tells its port through a pipe.
RouterProcess startRouter(int argc, char **argv)
{
    RouterProcess router;
    router.secret = newRouterRelayLoopbackSecret();
    int fds[2];
    if (pipe(fds) != 0)
        qFatal("pipe failed");
    router.pid = fork();
    if (router.pid < 0)
        qFatal("fork failed");
    if (router.pid == 0) {
        close(fds[0]);
        QCoreApplication app(argc, argv);
        testbed::SimulatedApiRouter api;
        api.setUserCount(userCount);
        api.setBridgeSecret(router.secret);
        if (!api.listen())
            _exit(1);
        const quint16 port = api.port();
        if (write(fds[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(fds[1]);
        QCoreApplication::exec();
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &router.port, sizeof router.port) != sizeof router.port)
        qFatal("the router process did not start");
    close(fds[0]);
    // The simulated router's own credentials.
    router.username = QStringLiteral("admin");
    router.password = QStringLiteral("admin-pass");
    return router;
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + qsizetype(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void BM_ApiList300kUsers(benchmark::State &state)
{
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(0) != 0, neighbour, state))
        return;
    const ConnectionProfile profile(QStringLiteral("127.0.0.1"), g_router.port, g_router.username, g_router.password,
                                    QStringLiteral("router-v6"), RouterOsGeneration::v6, RouterOsTransport::api, false,
                                    false, {}, QStringLiteral("admin"), true);
    bench::StallProbe probe;
    std::vector<double> stalls;
    std::vector<double> works;
    double load = 0;
    for (auto _ : state) {
        load += bench::loadAverage();
        state.PauseTiming();
        auto client = std::make_unique<ApiRouterOsClient>(profile, g_router.secret, 8728);
        RouterApiTimeouts timeouts;
        timeouts.commandMs = 600000;
        client->engine()->setTimeouts(timeouts);
        const double before = residentMb("VmRSS:");
        resetPeakResident();
        state.ResumeTiming();
        probe.start();
        qsizetype rows = 0;
        QString code;
        QList<RouterRow> listed;
        try {
            listed = await(client->list(QStringLiteral("/user-manager/user")));
            rows = listed.size();
        } catch (const RouterOsException &error) {
            code = error.code();
        }
        // Freeing the rows is the listing's owner's, not the listing's.
        probe.stop();
        listed = {};
        state.PauseTiming();
        stalls.push_back(probe.longestMs());
        works.push_back(probe.longestWorkMs());
        state.counters["guiStallMs"] = *std::max_element(stalls.begin(), stalls.end());
        state.counters["guiStallMedianMs"] = medianOf(stalls);
        state.counters["guiStallWorkMaxMs"] = *std::max_element(works.begin(), works.end());
        state.counters["load1"] = load / double(stalls.size());
        state.counters["busyNeighbour"] = double(state.range(0));
        state.counters["peakMB"] = residentMb("VmHWM:");
        state.counters["baselineMB"] = before;
        state.counters["rows"] = double(rows);
        await(client->close());
        client.reset();
        state.ResumeTiming();
        if (rows != userCount)
            state.SkipWithError(qPrintable(QStringLiteral("listing not whole: %1 rows, code %2").arg(rows).arg(code)));
    }
}
BENCHMARK(BM_ApiList300kUsers)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    bench::runBusyNeighbourIfAsked(argc, argv);
    g_router = startRouter(argc, argv);
    // As the program's own main does (the router, another machine, keeps its own).
    platform::returnFreedMemoryPromptly();
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    kill(g_router.pid, SIGTERM);
    waitpid(g_router.pid, &status, 0);
    return 0;
}
