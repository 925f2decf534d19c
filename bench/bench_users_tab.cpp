#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_client.h"
#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_list_model.h"
#include "features/users/users_tab_state.h"
#include "platform/platform_plugins.h"
#include "platform/plugin_registry.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The cards tab with 10,000 users on the router: from opening the tab to its
// first screenful painted (router listings, catalogue, card stages, first
// paint), and one scroll step of the card list repainted.

namespace {

using namespace corvane;

struct World
{
    QTemporaryDir home;
    platform::PluginRegistry registry;
    testbed::SimulatedRestRouter router;
    std::shared_ptr<AppDiagnostics> diagnostics = std::make_shared<AppDiagnostics>();
    ProviderContainer container;

    World()
    {
        router.setUserCount(10000);
        if (!router.listen())
            qFatal("router cannot listen");
        platform::registerFakePlugins(registry, home.path());
        container.overrideWithValue(pluginRegistryProvider, std::shared_ptr<platform::PluginRegistry>(
                                                                &registry, [](platform::PluginRegistry *) {}));
        container.overrideWithValue(diagnosticsProvider, diagnostics);
        container.overrideWith(appControllerProvider, [this](ProviderRef &ref) {
            return std::make_shared<AppController>(
                ref.read(secureStoreProvider),
                [this](const ConnectionProfile &profile) -> std::shared_ptr<RouterOsClient> {
                    return std::make_shared<RestRouterOsClient>(profile, newRouterRelayLoopbackSecret(), 80);
                },
                *diagnostics);
        });
        auto app = container.read(appControllerProvider);
        while (app->busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The REST client pointed straight at the router, as the bridge would see it.
        const ConnectionProfile profile(QStringLiteral("127.0.0.1"), router.port(), router.username(),
                                        router.password(), QStringLiteral("router-1"), RouterOsGeneration::v7,
                                        RouterOsTransport::rest, false, false, {}, QStringLiteral("admin"), true);
        bool done = false;
        auto connecting = [&]() -> QCoro::Task<void> {
            if (!co_await app->connect(profile, QStringLiteral("router-1"), QStringLiteral("R1")))
                qFatal("cannot connect");
            done = true;
        };
        auto task = connecting();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
};

std::unique_ptr<World> g_world;

void openUntilLoaded(UsersScreen &screen)
{
    screen.resize(1280, 720);
    screen.show();
    while (screen.state().loading() || screen.state().users().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    screen.listView()->viewport()->repaint();
}

void BM_UsersTabFirstScreenful(benchmark::State &state)
{
    for (auto _ : state) {
        auto *screen = new UsersScreen(g_world->container);
        openUntilLoaded(*screen);
        if (screen->state().users().size() != 10000)
            state.SkipWithError("short listing");
        state.PauseTiming();
        delete screen;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UsersTabFirstScreenful)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_UsersTabScrollStep(benchmark::State &state)
{
    UsersScreen screen(g_world->container);
    openUntilLoaded(screen);
    QScrollBar *bar = screen.listView()->verticalScrollBar();
    int step = bar->pageStep() / 4;
    for (auto _ : state) {
        int next = bar->value() + step;
        if (next >= bar->maximum() || next <= 0)
            step = -step;
        bar->setValue(bar->value() + step);
        screen.listView()->viewport()->repaint();
    }
    state.counters["cards"] = double(screen.model().rowCount());
}
BENCHMARK(BM_UsersTabScrollStep)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

void BM_UsersTabSearchKeystroke(benchmark::State &state)
{
    UsersScreen screen(g_world->container);
    openUntilLoaded(screen);
    const QStringList queries{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("batch"), QString()};
    int i = 0;
    for (auto _ : state) {
        screen.state().setSearchText(queries[i++ % queries.size()]);
        screen.listView()->viewport()->repaint();
    }
}
BENCHMARK(BM_UsersTabSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_world = std::make_unique<World>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
