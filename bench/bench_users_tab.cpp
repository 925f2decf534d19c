#include "bench/bench_app_over_relay.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_list_model.h"
#include "features/users/users_tab_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

// The cards tab with 10,000 users on the router, reached through the relay
// (router and relay on a thread of their own, so the CPU column is the GUI
// thread's work): from opening the tab to its first screenful painted (router
// listings, catalogue, card stages, first paint), one scroll step of the card
// list repainted, and one keystroke of the search.

namespace {

using namespace corvane;

std::unique_ptr<bench::AppOverRelay> g_world;

void openUntilLoaded(UsersScreen &screen)
{
    screen.resize(1280, 720);
    screen.show();
    bench::waitUntil([&] { return !screen.state().loading() && !screen.state().users().isEmpty(); });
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
    g_world = std::make_unique<bench::AppOverRelay>(10000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
