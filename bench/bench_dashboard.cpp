#include "bench/bench_neighbour.h"
#include "bench/bench_support.h"
#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_client.h"
#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "core/router/router_live_dashboard_controller.h"
#include "features/dashboard/ui/dashboard_screen.h"
#include "platform/platform_plugins.h"
#include "platform/plugin_registry.h"
#include "testbed/routeros/simulated_rest_router.h"
#include "platform/process_memory.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>

// The dashboard on a v7 router with 10,000 users and 2,000 active sessions.
// Targets: one live refresh (the periodic read of resources and sessions,
// the figures drawn again) under 30 ms of GUI-thread CPU; the application's
// resident memory with the dashboard open under 200 MB. The simulated router
// runs on a thread of its own, so the GUI thread's time is the application's.

namespace {

using namespace corvane;
using Row = testbed::RouterMenuStore::Row;

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The REST client whose watches stay quiet: their polls (users every 10 s,
// sessions every 2 s, ...) would land inside the measured refreshes. Each
// watch poll costs about as much as the refresh of its section.
class QuietWatchClient : public RestRouterOsClient
{
public:
    using RestRouterOsClient::RestRouterOsClient;
    std::unique_ptr<RouterWatch> watch(QString, int, QStringList, QVariantMap) override
    {
        return std::make_unique<RouterWatch>();
    }
};

struct World : QObject
{
    QTemporaryDir home;
    platform::PluginRegistry registry;
    QThread routerThread;
    testbed::SimulatedRestRouter *router = nullptr;
    quint16 port = 0;
    std::shared_ptr<AppDiagnostics> diagnostics = std::make_shared<AppDiagnostics>();
    ProviderContainer container;
    std::unique_ptr<DashboardScreen> screen;
    qint64 baselineKb = 0;

    World()
    {
        baselineKb = residentKb();
        routerThread.start();
        // An object of the router's thread to run its setup there.
        auto *anchor = new QObject;
        anchor->moveToThread(&routerThread);
        connect(&routerThread, &QThread::finished, anchor, &QObject::deleteLater);
        QMetaObject::invokeMethod(
            anchor,
            [this] {
                router = new testbed::SimulatedRestRouter;
                router->setUserCount(10000);
                // 2,000 active sessions in all.
                int active = 0;
                const auto &sessions = router->store().rows(QStringLiteral("/user-manager/session"));
                for (const Row &row : sessions)
                    active += row.value(QStringLiteral("active")) == QLatin1String("true") ? 1 : 0;
                const auto &users = router->store().rows(QStringLiteral("/user-manager/user"));
                for (int i = 0; active < 2000; ++i, ++active)
                    router->store().insertRow(QStringLiteral("/user-manager/session"),
                                              Row{{QStringLiteral("user"), users[i % users.size()].value("name")},
                                                  {QStringLiteral("active"), QStringLiteral("true")},
                                                  {QStringLiteral("started"), QStringLiteral("2024-06-01 10:00:00")},
                                                  {QStringLiteral("download"), QString::number(1000 + i)},
                                                  {QStringLiteral("upload"), QString::number(10 + i)}});
                if (!router->listen())
                    qFatal("router cannot listen");
                port = router->port();
            },
            Qt::BlockingQueuedConnection);
        platform::registerFakePlugins(registry, home.path());
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue(diagnosticsProvider, diagnostics);
        container.overrideWith(appControllerProvider, [this](ProviderRef &ref) {
            return std::make_shared<AppController>(
                ref.read(secureStoreProvider),
                [](const ConnectionProfile &profile) -> std::shared_ptr<RouterOsClient> {
                    return std::make_shared<QuietWatchClient>(profile, newRouterRelayLoopbackSecret(), 80);
                },
                *diagnostics);
        });
        auto app = container.read(appControllerProvider);
        while (app->busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const ConnectionProfile profile(QStringLiteral("127.0.0.1"), port, router->username(), router->password(),
                                        QStringLiteral("router-1"), RouterOsGeneration::v7, RouterOsTransport::rest,
                                        false, false, {}, QStringLiteral("admin"), true);
        if (!bench::await(app->connect(profile, QStringLiteral("router-1"), QStringLiteral("R1"))))
            qFatal("cannot connect");
        screen = std::make_unique<DashboardScreen>(container);
        screen->resize(1280, 720);
        screen->show();
        while (screen->pageIndex() != 2 || !screen->liveController())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        screen->repaint();
    }
    ~World()
    {
        screen.reset();
        container.dispose();
        QMetaObject::invokeMethod(
            router, [this] { delete router; }, Qt::BlockingQueuedConnection);
        routerThread.quit();
        routerThread.wait();
    }
};

std::unique_ptr<World> g_world;

// One live refresh: the periodic read of resources and 2,000 sessions, the
// copies taken by the dashboard and its figures drawn again.
void BM_DashboardLiveRefresh(benchmark::State &state)
{
    DashboardScreen &screen = *g_world->screen;
    RouterLiveDashboardController &live = *screen.liveController();
    double paintMs = 0;
    for (auto _ : state) {
        const int renders = screen.renderCount();
        bench::await(live.refreshFastResources());
        while (screen.renderCount() == renders)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double before = bench::threadCpuMs();
        screen.repaint();
        paintMs += bench::threadCpuMs() - before;
    }
    // Of the CPU time above, the share of painting the whole window again.
    state.counters["full_repaint_ms"] = paintMs / double(state.iterations());
    state.counters["sessions"] = double(live.sessions().size());
    state.counters["users"] = double(live.users().size());
}
BENCHMARK(BM_DashboardLiveRefresh)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A full reload (every section, 10,000 users and assignments) and its drawing.
void BM_DashboardFullReload(benchmark::State &state)
{
    DashboardScreen &screen = *g_world->screen;
    RouterLiveDashboardController &live = *screen.liveController();
    for (auto _ : state) {
        const int renders = screen.renderCount();
        bench::await(live.refreshAll());
        while (screen.renderCount() == renders)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        screen.repaint();
    }
}
BENCHMARK(BM_DashboardFullReload)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DashboardResidentMemory(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(residentKb());
    state.counters["resident_MB"] = double(residentKb()) / 1024.0;
    state.counters["before_app_MB"] = double(g_world->baselineKb) / 1024.0;
}
BENCHMARK(BM_DashboardResidentMemory)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // As the program's own main does.
    platform::returnFreedMemoryPromptly();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_world = std::make_unique<World>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
