#include "bench/bench_screens.h"
#include "core/app_controller.h"
#include "core/diagnostics/app_diagnostics.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "core/storage/secure_connection_store.h"
#include "features/diagnostics/ui/diagnostics_screen.h"
#include "platform/app_directories.h"
#include "platform/platform_plugins.h"
#include "platform/plugin_registry.h"
#include "platform/secure_key_value_store.h"

#include <QTemporaryDir>

// The diagnostics screen over a full log, as an operator finds it after a day
// with a v6 router (every command logged): 500 entries listed. Targets, in the
// GUI thread's time (the CPU column): one new entry of the log reaches the list
// and is painted in under 16 ms; opening the screen (log read, cards, first
// paint) takes under 200 ms.

using namespace corvane;

namespace {

struct World
{
    QTemporaryDir dir;
    platform::PluginRegistry plugins;
    std::shared_ptr<AppDiagnostics> log = std::make_shared<AppDiagnostics>();
    ProviderContainer container;
    int recorded = 0;

    World()
    {
        platform::registerFakePlugins(plugins, dir.path());
        log->setDirectories(std::make_shared<platform::RootedAppDirectories>(dir.path()));
        container.overrideWithValue(diagnosticsProvider, log);
        container.overrideWithValue(
            appControllerProvider,
            std::make_shared<AppController>(
                std::make_shared<SecureConnectionStore>(plugins.plugin<platform::SecureKeyValueStore>()),
                [](const ConnectionProfile &) { return std::shared_ptr<RouterOsClient>(); }, *log));
        // More than the screen lists: the newest 500 show.
        for (int i = 0; i < 700; ++i)
            recordOne();
    }

    void recordOne()
    {
        const int i = recorded++;
        const auto severity = DiagnosticSeverity(i % 4);
        log->record(QStringLiteral("router-command"), i % 5 ? QStringLiteral("API-COMMAND") : QString(),
                    QStringLiteral("تنفيذ الأمر /tool/user-manager/user/print على الراوتر (%1)").arg(i),
                    QStringLiteral("router-1"), severity,
                    {{QStringLiteral("path"), QStringLiteral("/tool/user-manager/user")},
                     {QStringLiteral("durationMs"), 12 + i % 40},
                     {QStringLiteral("rows"), i * 3}});
    }
};

std::unique_ptr<World> g_world;

void openUntilListed(DiagnosticsScreen &screen)
{
    bench::showScreen(screen, QSize(1366, 768));
    bench::waitUntil([&] { return !screen.loading(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen.repaint();
}

void BM_DiagnosticsOpen(benchmark::State &state)
{
    for (auto _ : state) {
        auto *screen = new DiagnosticsScreen(g_world->container);
        openUntilListed(*screen);
        if (screen->entries().size() != 500)
            state.SkipWithError("short list");
        state.PauseTiming();
        delete screen;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DiagnosticsOpen)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_DiagnosticsNewEntry(benchmark::State &state)
{
    DiagnosticsScreen screen(g_world->container);
    openUntilListed(screen);
    for (auto _ : state) {
        g_world->recordOne();
        const QString id = g_world->log->entries().last().id;
        bench::waitUntil([&] { return !screen.entries().isEmpty() && screen.entries().first().id == id; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        screen.repaint();
    }
    state.counters["listed"] = double(screen.entries().size());
}
BENCHMARK(BM_DiagnosticsNewEntry)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// What painting the listed screen costs on its own, for comparison.
void BM_DiagnosticsRepaint(benchmark::State &state)
{
    DiagnosticsScreen screen(g_world->container);
    openUntilListed(screen);
    for (auto _ : state)
        screen.repaint();
}
BENCHMARK(BM_DiagnosticsRepaint)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv)
{
    return bench::runScreenBenchmarks(argc, argv, g_world);
}
