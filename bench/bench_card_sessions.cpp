#include "bench/bench_app_over_relay.h"
#include "bench/bench_neighbour.h"
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/voucher_sales_reconciliation_service.h"
#include "features/users/ui/users_screen.h"
#include "features/users/users_tab_state.h"

#include <QApplication>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

// A v7 router that has worked a long time: 10,000 cards, a fifth of them used
// with a package that started when assigned (in the last days of the history)
// and now between sessions, and
// 300,000 sessions in its history, reached through the relay (router and
// relay on a thread of their own). The cards tab's load, from opening it to
// its cards listed and painted, and a sales point's opening on that router:
// the reading of the router for the point's 1,000 unsold cards.
//
// The cards tab is timed alone and beside a busy second process (this program
// started again with --busy, spinning two threads), each with the machine's
// load average when it ran, the longest the window's thread went without
// turning its event loop, and that thread's CPU time.

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace corvane;

constexpr int historicSessions = 300000;
constexpr int pointCards = 1000;

QStringList pointCardNames()
{
    QStringList names;
    for (int i = 0; i < pointCards; ++i)
        names.append(QStringLiteral("pt%1").arg(500000 + i));
    return names;
}

void seedHistory(bench::RelayPeers &peers)
{
    testbed::RouterMenuStore &store = peers.router.store();
    const QString users = QStringLiteral("/user-manager/user");
    const QString assignments = QStringLiteral("/user-manager/user-profile");
    const QString sessions = QStringLiteral("/user-manager/session");
    QStringList names;
    for (const auto &row : store.rows(users))
        names.append(row.value(QStringLiteral("name")));
    // Every fifth card between sessions on a package that started when
    // assigned, a few days before the end of the history: sold again, its
    // earlier sessions belong to earlier packages.
    QStringList ids;
    for (const auto &row : store.rows(assignments))
        ids.append(row.value(QStringLiteral(".id")));
    for (int i = 0; i < ids.size(); i += 5)
        store.setRowFields(assignments, ids[i],
                           {{QStringLiteral("state"), QStringLiteral("running")},
                            {QStringLiteral("profile"), QStringLiteral("1-Week")},
                            {QStringLiteral("start-time"), QStringLiteral("2025-11-26 08:00:00")}});
    for (int i = 0; i < historicSessions; ++i) {
        const int day = 1 + i % 28;
        store.insertRow(
            sessions,
            {{QStringLiteral("user"), names[i % names.size()]},
             {QStringLiteral("calling-station-id"), QStringLiteral("AA:BB:CC:00:%1:%2")
                                                        .arg(i % 256, 2, 16, QLatin1Char('0'))
                                                        .arg(i / 256 % 256, 2, 16, QLatin1Char('0'))},
             {QStringLiteral("user-address"), QStringLiteral("10.6.%1.%2").arg(i / 250 % 250).arg(i % 250 + 2)},
             {QStringLiteral("nas-ip-address"), QStringLiteral("127.0.0.1")},
             {QStringLiteral("uptime"), QStringLiteral("1h2m3s")},
             {QStringLiteral("download"), QString::number(1000000 + i)},
             {QStringLiteral("upload"), QString::number(100000 + i)},
             {QStringLiteral("terminate-cause"), QStringLiteral("user-request")},
             {QStringLiteral("active"), QStringLiteral("false")},
             {QStringLiteral("started"), QStringLiteral("2025-11-%1 17:02:10").arg(day, 2, 10, QLatin1Char('0'))},
             {QStringLiteral("ended"), QStringLiteral("2025-11-%1 18:22:10").arg(day, 2, 10, QLatin1Char('0'))}});
    }
    // The point's unsold cards: waiting on the router, never used.
    for (const QString &name : pointCardNames()) {
        store.insertRow(users, {{QStringLiteral("name"), name},
                                {QStringLiteral("password"), QStringLiteral("1234")},
                                {QStringLiteral("group"), QStringLiteral("default")},
                                {QStringLiteral("shared-users"), QStringLiteral("1")},
                                {QStringLiteral("disabled"), QStringLiteral("false")}});
        store.insertRow(assignments, {{QStringLiteral("user"), name},
                                      {QStringLiteral("profile"), QStringLiteral("1-Day")},
                                      {QStringLiteral("state"), QStringLiteral("waiting")}});
    }
}

std::unique_ptr<bench::AppOverRelay> g_world;

// The books of one point holding the unsold cards, in a real database file.
struct Books
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    std::shared_ptr<AccountingRepository> repo;
    std::shared_ptr<AccountingController> books;
    QString pointId;

    Books()
    {
        db->setNamespace(QStringLiteral("ws"));
        repo = std::make_shared<AccountingRepository>(
            [this]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
                std::shared_ptr<LocalAppDatabase> database = db;
                co_return database;
            },
            &events, std::make_shared<SystemClock>());
        books = std::make_shared<AccountingController>(&events, repo);
        bench::await(books->reload());
        pointId = bench::await(books->createSalesPoint({.currencyCode = "YER",
                                                        .decimalDigits = 0,
                                                        .defaultCommissionBasisPoints = 1000,
                                                        .name = "بقالة النور"}))
                      .id;
        bench::await(books->registerVoucherBatch({.batchTag = "pt",
                                                  .commissionBasisPoints = 1000,
                                                  .profileName = "1-Day",
                                                  .routerId = bench::RelayPeers::routerId,
                                                  .salesPointId = pointId,
                                                  .unitPrice = Money(500, "YER", 0),
                                                  .usernames = pointCardNames()}));
    }
    ~Books() { books->dispose(); }
};

void BM_CardsTabLoadOverHistory(benchmark::State &state)
{
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(0) != 0, neighbour, state))
        return;
    bench::StallProbe probe;
    double longestStop = 0;
    double longestMaking = 0;
    double longestLoadStop = 0;
    double longestPaint = 0;
    double slowest = 0;
    double cpu = 0;
    double load = 0;
    int runs = 0;
    for (auto _ : state) {
        load += bench::loadAverage();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = bench::threadCpuMs();
        // The window's thread stops for the screen's making, any step of the
        // load, and the painting of the first screen of cards.
        auto *screen = new UsersScreen(g_world->container);
        screen->resize(1280, 720);
        screen->show();
        const double made = double(clock.nsecsElapsed()) / 1e6;
        probe.start();
        bench::waitUntil([&] { return !screen->state().loading() && !screen->state().users().isEmpty(); });
        probe.stop();
        const qint64 paintStart = clock.nsecsElapsed();
        screen->listView()->viewport()->repaint();
        const double painted = double(clock.nsecsElapsed() - paintStart) / 1e6;
        cpu += bench::threadCpuMs() - cpuBefore;
        slowest = std::max(slowest, double(clock.nsecsElapsed()) / 1e6);
        longestMaking = std::max(longestMaking, made);
        longestLoadStop = std::max(longestLoadStop, probe.longestMs());
        longestPaint = std::max(longestPaint, painted);
        longestStop = std::max({longestStop, made, probe.longestMs(), painted});
        ++runs;
        if (screen->state().errorText())
            state.SkipWithError("the load failed");
        state.PauseTiming();
        delete screen;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["load1"] = runs ? load / runs : 0;
    state.counters["guiStopMaxMs"] = longestStop;
    state.counters["makeMs"] = longestMaking;
    state.counters["loadStopMaxMs"] = longestLoadStop;
    state.counters["paintMs"] = longestPaint;
    state.counters["guiCpuMs"] = runs ? cpu / runs : 0;
    state.counters["slowestMs"] = slowest;
    state.counters["busyNeighbour"] = double(state.range(0));
}
BENCHMARK(BM_CardsTabLoadOverHistory)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

void BM_SalesPointOpeningOverHistory(benchmark::State &state)
{
    static Books books;
    auto app = g_world->container.read(appControllerProvider);
    for (auto _ : state) {
        SalesPointAutoReconciliationService service(app->client().get(), books.repo.get(), bench::RelayPeers::routerId,
                                                    books.pointId);
        const VoucherSalesReconciliationResult result = bench::await(service.reconcile());
        if (!result.warnings.isEmpty() || result.createdSales != 0)
            state.SkipWithError("the point's reading failed or booked a sale");
    }
    state.counters["cards"] = pointCards;
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_SalesPointOpeningOverHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace

int main(int argc, char **argv)
{
    bench::runBusyNeighbourIfAsked(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_world = std::make_unique<bench::AppOverRelay>(10000, [](bench::RelayPeers &peers) { seedHistory(peers); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
