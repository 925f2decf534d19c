#include "bench/bench_relay_peers.h"
#include "bench/bench_support.h"
#include "core/api/api_router_os_client.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_bridge.h"
#include "core/api/router_relay_client.h"
#include "core/api/routeros_api_codec.h"
#include "testbed/routeros/simulated_api_router.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

// Listing the 10,000 users of a simulated router over loopback through each
// client: the API client on a v6 router, the REST client on a v7 router. The
// clients speak to the routers as they would to the loopback bridge. "Warm"
// reuses one client (its connection and login); "Cold" makes a new client for
// every listing.
//
// The raw floor is what a plain socket needs to have the same v6 listing
// sent and drained: the request written, the reply's bytes read and framed
// until its closing "!done", nothing decoded. The warm API listing reports
// its median time against the floor measured between its own iterations
// (vsRawFloor; target at most 2), so that both see the same load.
//
// The warm REST listing is measured against a router that answers at once:
// the v7 router serves the listing's body, made once beforehand, from a
// thread of its own (as a router is another machine), so that the floor is
// the transfer alone and the client's own cost shows. Each iteration lists
// through the REST client straight to the router, through the loopback
// bridge and the relay, and through a plain socket that sends the same
// request and reads the body whole (rawFloorMs). Reported: the REST listing
// against the floor (vsRawFloor; target at most 1.2) and the relay against
// the REST listing (relayVsDirect; target at most 1.1), each the median of
// the iterations' ratios.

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

// A logged-in plain connection to the v6 router.
class RawApiConnection
{
public:
    RawApiConnection()
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), g_routers->api.port());
        if (!m_socket.waitForConnected(5000))
            qFatal("raw connection failed");
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket.write("CVBRIDGE/1 " + g_routers->secret.toUtf8() + "\r\n");
        roundTrip({QStringLiteral("/login"), QStringLiteral("=name=") + g_routers->api.username(),
                   QStringLiteral("=password=") + g_routers->api.password(), QStringLiteral(".tag=l")});
    }

    // Sends the sentence and reads until its "!done"; gives the rows (the "!re" sentences) seen.
    int roundTrip(const QStringList &words)
    {
        m_socket.write(routerapi::encodeSentence(words));
        routerapi::SentenceDecoder decoder;
        int rows = 0;
        for (;;) {
            while (auto sentence = decoder.next()) {
                const QByteArrayView type = sentence->first();
                if (type == "!done")
                    return rows;
                rows += type == "!re" ? 1 : 0;
            }
            // The router runs on this thread: let it work, then drain what arrived.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            decoder.feed(m_socket.readAll());
        }
    }

private:
    QTcpSocket m_socket;
};

// A kept-alive plain connection to the v7 router: the listing's request
// written, the reply's head and body read whole, nothing parsed.
class RawRestConnection
{
public:
    RawRestConnection(quint16 port, const QString &username, const QString &password)
        : m_auth((username + QLatin1Char(':') + password).toUtf8().toBase64())
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(5000))
            qFatal("raw connection failed");
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    // Gives the body.
    QByteArray roundTrip()
    {
        m_socket.write("POST /rest/user-manager/user/print HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                       m_auth + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        QByteArray buffer;
        qsizetype headEnd = -1;
        qsizetype length = -1;
        for (;;) {
            if (headEnd < 0) {
                headEnd = buffer.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    const QByteArray head = buffer.left(headEnd).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    if (at < 0)
                        qFatal("raw REST reply without a length");
                    length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                }
            }
            if (headEnd >= 0 && buffer.size() >= headEnd + 4 + length)
                return buffer.sliced(headEnd + 4, length);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            buffer += m_socket.readAll();
        }
    }

private:
    QTcpSocket m_socket;
    QByteArray m_auth;
};

double rawRestFloorMs(RawRestConnection &raw)
{
    QElapsedTimer timer;
    timer.start();
    if (raw.roundTrip().size() < userCount * 20)
        qFatal("raw REST listing incomplete");
    return double(timer.nsecsElapsed()) / 1e6;
}

double rawFloorMs(RawApiConnection &raw)
{
    QElapsedTimer timer;
    timer.start();
    const int rows = raw.roundTrip({QStringLiteral("/tool/user-manager/user/print"), QStringLiteral(".tag=p")});
    if (rows != userCount)
        qFatal("raw listing incomplete");
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + qsizetype(values.size() / 2), values.end());
    return values[values.size() / 2];
}

enum class Floor { none, api };

template<typename MakeClient>
void listWarm(benchmark::State &state, MakeClient makeClient, Floor floor = Floor::none)
{
    auto client = makeClient();
    await(client->testConnection());
    std::unique_ptr<RawApiConnection> raw;
    if (floor == Floor::api)
        raw = std::make_unique<RawApiConnection>();
    std::vector<double> listings;
    std::vector<double> floors;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        listOnce(*client, state);
        listings.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (raw) {
            state.PauseTiming();
            floors.push_back(rawFloorMs(*raw));
            state.ResumeTiming();
        }
    }
    if (!floors.empty()) {
        state.counters["medianMs"] = median(listings);
        state.counters["rawFloorMs"] = median(floors);
        state.counters["vsRawFloor"] = median(listings) / median(floors);
    }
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
    listWarm(
        state, [] { return g_routers->apiClient(); }, Floor::api);
}
BENCHMARK(BM_ApiListUsersWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ApiListUsersCold(benchmark::State &state)
{
    listCold(state, [] { return g_routers->apiClient(); });
}
BENCHMARK(BM_ApiListUsersCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The v7 router (and the relay) on a thread of their own; the router answers
// every listing with the body it made once.
std::unique_ptr<bench::PeersOnThread> g_prepared;

void BM_RestListUsersWarm(benchmark::State &state)
{
    bench::PeersOnThread &p = *g_prepared;
    quint16 port = 0;
    QString username;
    QString password;
    p.onPeers([&] {
        port = p.peers().router.port();
        username = p.peers().router.username();
        password = p.peers().router.password();
    });
    RawRestConnection raw(port, username, password);
    const QByteArray body = raw.roundTrip();
    p.onPeers([&] {
        testbed::RestFault prepared;
        prepared.method = "POST";
        prepared.path = QStringLiteral("/rest/user-manager/user/print");
        prepared.status = 200;
        prepared.body = body;
        prepared.count = -1;
        p.peers().router.addFault(prepared);
    });
    RestRouterOsClient direct(p.profile(false).copyWith(QStringLiteral("127.0.0.1"), port),
                              newRouterRelayLoopbackSecret(), 80);
    AppDiagnostics diagnostics;
    RelayRouterOsClient relayed(p.profile(false), p.relayConfig());
    relayed.setDiagnostics(&diagnostics);
    listOnce(direct, state);
    listOnce(relayed, state); // opens the bridge and the relay's pipe
    const auto timed = [&](const std::function<void()> &work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    std::vector<double> directMs, relayMs, floorMs, vsFloor, relayVsDirect;
    for (auto _ : state) {
        directMs.push_back(timed([&] { listOnce(direct, state); }));
        relayMs.push_back(timed([&] { listOnce(relayed, state); }));
        floorMs.push_back(rawRestFloorMs(raw));
        vsFloor.push_back(directMs.back() / floorMs.back());
        relayVsDirect.push_back(relayMs.back() / directMs.back());
    }
    state.counters["medianMs"] = median(directMs);
    state.counters["relayMs"] = median(relayMs);
    state.counters["rawFloorMs"] = median(floorMs);
    state.counters["bodyBytes"] = double(body.size());
    state.counters["vsRawFloor"] = median(vsFloor);
    state.counters["relayVsDirect"] = median(relayVsDirect);
    await(direct.close());
    await(relayed.close());
    p.onPeers([&] { p.peers().router.clearFaults(); });
}
BENCHMARK(BM_RestListUsersWarm)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
    g_prepared = std::make_unique<bench::PeersOnThread>(userCount);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_prepared.reset();
    g_routers.reset();
    return 0;
}
