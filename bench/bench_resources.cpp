#include "core/api/rest_router_os_client.h"
#include "core/api/router_relay_client.h"
#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/providers.h"
#include "features/resources/resource_definitions.h"
#include "features/resources/resource_screen_state.h"
#include "features/resources/ui/resource_record_list.h"
#include "features/resources/ui/resource_screen.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/sessions/ui/session_card_delegate.h"
#include "features/sessions/ui/sessions_screen.h"
#include "platform/platform_plugins.h"
#include "platform/plugin_registry.h"
#include "testbed/routeros/simulated_rest_router.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// A resource page over 10,000 limitations: from opening the page to its first
// screenful painted, and one keystroke of the search filtered and repainted.
// The sessions tab over 5,000 active sessions (1,000 a page): one silent
// reload, from the request to the repainted page (the simulated router
// answers on the same thread, so its work is counted too).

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
        router.setUserCount(50);
        for (int i = 0; i < 10000; ++i) {
            router.store().insertRow(QStringLiteral("/user-manager/limitation"),
                                     {{"name", QStringLiteral("limit-%1").arg(i)},
                                      {"rate-limit-rx", "4M"},
                                      {"rate-limit-tx", "8M"},
                                      {"transfer-limit", QString::number(1073741824LL * (i % 7))},
                                      {"uptime-limit", "1d"},
                                      {"comment", i % 3 ? QString() : QStringLiteral("batch-%1").arg(i / 100)}});
        }
        for (int i = 0; i < 5000; ++i) {
            router.store().insertRow(QStringLiteral("/user-manager/session"),
                                     {{"user", QStringLiteral("u%1").arg(i)},
                                      {"active", "true"},
                                      {"acct-session-id", QStringLiteral("acct-%1").arg(i)},
                                      {"started", "2024-06-01 17:02:10"},
                                      {"download", QString::number(1000000 + i)},
                                      {"upload", QString::number(100000 + i)},
                                      {"user-address", QStringLiteral("10.6.%1.%2").arg(i / 250).arg(i % 250)},
                                      {"nas-ip-address", "127.0.0.1"}});
        }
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

void wait(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void BM_ResourceFirstScreenful(benchmark::State &state)
{
    for (auto _ : state) {
        auto *screen = new ResourceScreen(g_world->container, resourceDefinition(ResourceKind::limitations));
        screen->resize(1280, 720);
        screen->show();
        wait([&] { return !screen->state().loading(); });
        screen->listView()->viewport()->repaint();
        if (screen->state().records().size() < 10000)
            state.SkipWithError("short listing");
        state.PauseTiming();
        delete screen;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResourceFirstScreenful)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_ResourceSearchKeystroke(benchmark::State &state)
{
    ResourceScreen screen(g_world->container, resourceDefinition(ResourceKind::limitations));
    screen.resize(1280, 720);
    screen.show();
    wait([&] { return !screen.state().loading(); });
    const QStringList queries{QStringLiteral("l"), QStringLiteral("limit-1"), QStringLiteral("batch-7"), QString()};
    int i = 0;
    for (auto _ : state) {
        screen.searchEdit()->setText(queries[i++ % queries.size()]);
        screen.listView()->viewport()->repaint();
    }
    state.counters["records"] = double(screen.state().records().size());
}
BENCHMARK(BM_ResourceSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_SessionsSilentReload(benchmark::State &state)
{
    SessionsScreen screen(g_world->container);
    screen.resize(1280, 720);
    screen.show();
    wait([&] { return screen.state().loadedFilter().has_value() && !screen.state().loading(); });
    bool loaded = false;
    auto sizing = [&]() -> QCoro::Task<void> {
        co_await screen.state().setPageSize(1000);
        loaded = true;
    };
    auto sized = sizing();
    wait([&] { return loaded; });
    screen.state().pauseLive();
    for (auto _ : state) {
        bool done = false;
        auto reload = [&]() -> QCoro::Task<void> {
            co_await screen.state().load(true);
            done = true;
        };
        auto task = reload();
        wait([&] { return done; });
        screen.listView()->viewport()->repaint();
    }
    state.counters["rows"] = double(screen.state().rows().size());
}
BENCHMARK(BM_SessionsSilentReload)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
