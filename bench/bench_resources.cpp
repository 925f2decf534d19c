#include "bench/bench_app_over_relay.h"
#include "features/resources/resource_definitions.h"
#include "features/resources/resource_screen_state.h"
#include "features/resources/ui/resource_record_list.h"
#include "features/resources/ui/resource_screen.h"
#include "features/sessions/sessions_tab_state.h"
#include "features/sessions/ui/sessions_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

#include <benchmark/benchmark.h>

// The resource and sessions screens of the app, connected through the relay
// to a v7 router served from another thread: the CPU column is the GUI
// thread's own work, the real-time column what the operator waits.
//  - A resource page over 10,000 limitations: from opening the page to its
//    first screenful painted (listing through the relay, model, layout, paint).
//  - One keystroke of that page's search: filtered and repainted.
//  - The sessions tab over 5,000 active sessions: one silent reload as the
//    live watch starts it, from the request to the repainted page, with the
//    page sizes the tab offers at both ends.

namespace {

using namespace corvane;
using bench::waitUntil;

std::unique_ptr<bench::AppOverRelay> g_app;

void seed(bench::RelayPeers &peers)
{
    auto &store = peers.router.store();
    for (int i = 0; i < 10000; ++i) {
        store.insertRow(QStringLiteral("/user-manager/limitation"),
                        {{"name", QStringLiteral("limit-%1").arg(i)},
                         {"rate-limit-rx", "4M"},
                         {"rate-limit-tx", "8M"},
                         {"transfer-limit", QString::number(1073741824LL * (i % 7))},
                         {"uptime-limit", "1d"},
                         {"comment", i % 3 ? QString() : QStringLiteral("batch-%1").arg(i / 100)}});
    }
    for (int i = 0; i < 5000; ++i) {
        store.insertRow(QStringLiteral("/user-manager/session"),
                        {{"user", QStringLiteral("u%1").arg(i)},
                         {"active", "true"},
                         {"acct-session-id", QStringLiteral("acct-%1").arg(i)},
                         {"started", "2024-06-01 17:02:10"},
                         {"download", QString::number(1000000 + i)},
                         {"upload", QString::number(100000 + i)},
                         {"user-address", QStringLiteral("10.6.%1.%2").arg(i / 250).arg(i % 250)},
                         {"nas-ip-address", "127.0.0.1"}});
    }
}

void BM_ResourceFirstScreenful(benchmark::State &state)
{
    for (auto _ : state) {
        auto *screen = new ResourceScreen(g_app->container, resourceDefinition(ResourceKind::limitations));
        screen->resize(1280, 720);
        screen->show();
        waitUntil([&] { return !screen->state().loading(); });
        screen->repaint();
        if (screen->state().records().size() < 10000 || screen->currentBody() != screen->listView())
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
    ResourceScreen screen(g_app->container, resourceDefinition(ResourceKind::limitations));
    screen.resize(1280, 720);
    screen.show();
    waitUntil([&] { return !screen.state().loading(); });
    screen.repaint();
    // Typing a name letter by letter, then clearing it: every step is one keystroke.
    const QStringList queries{QStringLiteral("l"),
                              QStringLiteral("li"),
                              QStringLiteral("limit-"),
                              QStringLiteral("limit-1"),
                              QStringLiteral("limit-12"),
                              QStringLiteral("batch-7"),
                              QString()};
    int i = 0;
    for (auto _ : state) {
        screen.searchEdit()->setText(queries[i++ % queries.size()]);
        screen.repaint();
    }
    state.counters["records"] = double(screen.state().records().size());
}
BENCHMARK(BM_ResourceSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_SessionsSilentReload(benchmark::State &state)
{
    SessionsScreen screen(g_app->container);
    screen.resize(1280, 720);
    screen.show();
    waitUntil([&] { return screen.state().loadedFilter().has_value() && !screen.state().loading(); });
    bench::await(screen.state().setPageSize(int(state.range(0))));
    screen.state().pauseLive();
    for (auto _ : state) {
        bench::await(screen.state().load(true));
        screen.repaint();
    }
    if (screen.state().rows().size() != state.range(0))
        state.SkipWithError("short page");
    state.counters["active"] = double(screen.state().activeSessionCount());
}
BENCHMARK(BM_SessionsSilentReload)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_app = std::make_unique<bench::AppOverRelay>(50, seed);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_app.reset();
    return 0;
}
