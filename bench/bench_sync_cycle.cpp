#include "core/clock.h"
#include "core/auth/router_credential_vault.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_scope.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/cloud_client.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/supabase_sync_service.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_settings_store.h"
#include "features/vip/vip_controller.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/process_memory.h"
#include "platform/secure_key_value_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <optional>
#include <stdexcept>

#include "bench/bench_neighbour.h"
#include "bench/bench_support.h"

// Targets, on the thread that runs the window: a whole sync cycle (pull, the
// parse of the cloud's answers, merge, apply to the preferences and their
// write, the router passwords, the counts of pending changes, and the VIP
// customers' list read again by the window's VIP store) over a workspace of
// 20,000 VIP customers (and 10,000 other records) stops that thread 50 ms at
// most and peaks under 600 MB; with 200,000 (and 100,000), 100 ms and 1.2 GB.
// The same 50 ms hold for one customer the operator edits here, from the
// store's save to the end of the cycle that pushes it. (The simulated
// cloud and the other device run in a process of their own: the peak is this
// process's, the application's; `peak_before_mb` is the peak before the
// first cycle.) Each figure is taken alone and beside a busy second process
// on the same cores (`busy`), where the stops may be twice as long
// (`gui_stall_work_ms`: how much of the longest stop the thread worked; the
// rest it waited for a core on a loaded machine). The count
// of pending changes after another connection wrote, with 100,000 rows
// waiting, under 5 ms; after a sync ended, without reading them again.

using namespace corvane;

namespace {

const QString email = QStringLiteral("bench@corvane.test");
const QString password = QStringLiteral("correct horse battery");

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

CloudClientFactory clientFactory()
{
    return [](const QString &url, const QString &key) {
        CloudClient::Options options;
        options.reconnectDelaysMs = {50, 100, 200};
        options.reconnectMaxDelayMs = 200;
        return std::make_unique<CloudClient>(url, key, options);
    };
}

// The simulated cloud and the other device, in a process of their own
// (sync_cycle_cloud): what they hold is not the application's memory.
class CloudProcess
{
public:
    explicit CloudProcess(int customers)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/sync_cycle_cloud"));
        m_process.setArguments({QString::number(customers)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        const QStringList ready = answer(QStringLiteral("ready"));
        if (ready.size() == 4) {
            url = ready[1];
            publishableKey = ready[2];
            workspace = ready[3];
        }
    }
    ~CloudProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished();
    }
    QString code()
    {
        m_process.write("code\n");
        return answer(QStringLiteral("code")).value(1);
    }
    void edit(int round)
    {
        m_process.write(QStringLiteral("edit %1\n").arg(round).toUtf8());
        answer(QStringLiteral("edited"));
    }

    QString url;
    QString publishableKey;
    QString workspace;

private:
    // The next line of the process, split in words; none when it ended or
    // answered something else.
    QStringList answer(const QString &word)
    {
        // The application's events are taken meanwhile (the cloud's notice of
        // the other device's change among them), as they would be.
        bench::waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; });
        if (!m_process.canReadLine())
            return {};
        const QStringList words =
            QString::fromUtf8(m_process.readLine()).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return words.value(0) == word ? words : QStringList();
    }

    QProcess m_process;
};

// A workspace whose customers another device wrote, and this device's whole
// application (its sync controller over the real cloud service) signed in.
struct Bench
{
    explicit Bench(int customers)
        : customerCount(customers)
        , root(dir.path())
        , cloud(customers)
    {
        // The other device's customers were pushed before this device signs in.
        const QString workspace = cloud.workspace;
        if (workspace.isEmpty())
            throw std::runtime_error("the simulated cloud did not start");
        settings.url = cloud.url;
        settings.publishableKey = cloud.publishableKey;
        settings.email = email;
        settings.workspaceId = workspace;
        settings.enabled = true;
        listKey = VipController::customersPrefix +
                  VipController::safeKeyPart(AppDataScope::router(workspace, QStringLiteral("r1")));
        const Timestamp at = Timestamp::nowUtc().addSeconds(-3600);

        preferences = std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json"));
        secureStore = std::make_shared<platform::MemorySecureStore>();
        auto directories = std::make_shared<platform::RootedAppDirectories>(root);
        database = LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), std::make_shared<SystemClock>());
        // The workspace's other records (half as many: sales, notes, the
        // routers' users), synced here before: the rows every reader of the
        // whole workspace goes through.
        database->setNamespace(workspace);
        QList<SyncEntity> rows;
        for (int i = 0; i < customers / 2; ++i)
            rows.append({QStringLiteral("voucher_sale"),
                         QStringLiteral("sale-%1").arg(i),
                         {{QStringLiteral("n"), i}, {QStringLiteral("profile"), QStringLiteral("1GB-30d")}},
                         at,
                         false,
                         false,
                         otherDevice});
        database->mergeRemoteEntities(rows);
        events = std::make_shared<AppDataEvents>();
        auto clock = std::make_shared<CorrectedClock>();
        service = std::make_shared<SupabaseSyncService>([]() -> QCoro::Task<void> { co_return; },
                                                        [](std::exception_ptr) {}, clientFactory(), clock);
        SyncController::Dependencies deps;
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        deps.service = service;
        deps.vault = std::make_shared<RouterCredentialVault>(secureStore);
        auto db = database;
        deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; };
        deps.events = events;
        deps.settingsStore = std::make_shared<SyncSettingsStore>(secureStore);
        deps.loginSecurity = std::make_shared<LoginSecurityService>(clientFactory(), std::make_shared<SystemClock>());
        deps.secureStore = secureStore;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.timers = std::make_shared<QtTimerFactory>();
        deps.defaultUrl = settings.url;
        deps.defaultPublishableKey = settings.publishableKey;
        controller = std::make_unique<SyncController>(deps, clock);
        bench::await(controller->whenInitialized());
        // The window's list of routers, which every change of the data reloads.
        routers = std::make_unique<RouterRegistryController>(
            deps.database, secureStore, events.get(), [workspace] { return workspace; }, clock);
    }

    void signIn()
    {
        const QString challenge = bench::await(controller->beginLoginVerification(password, settings));
        const QString code = cloud.code();
        bench::await(controller->completeLoginVerification(challenge, code, password, settings));
    }

    // The other device notes one customer: the list it pushes.
    void editElsewhere(int round) { cloud.edit(round); }
    static QString noteOf(int round) { return QStringLiteral("note %1").arg(round); }
    bool holds(int round) const
    {
        const auto stored = preferences->getString(listKey);
        return stored && stored->contains(noteOf(round));
    }

    void waitIdle()
    {
        bench::waitUntil([&] { return !controller->syncRunning(); });
    }

    // The window's VIP store of router "r1", loaded, as the VIP tab holds it.
    void openVip()
    {
        const QString workspace = cloud.workspace;
        auto db = database;
        vip = std::make_unique<VipController>(
            preferences, [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, events.get(),
            QString(), QStringList(), AppDataScope::router(workspace, QStringLiteral("r1")), workspace);
        bench::waitUntil([&] { return !vip->loading(); });
    }
    // The VIP store shows the other device's note of `round`.
    bool vipShows(int round) const
    {
        if (!vip || vip->loading())
            return false;
        const auto customer =
            vip->customerById(bench::vipCustomer(round % customerCount).value(QStringLiteral("id")).toString());
        return customer && customer->comment == noteOf(round);
    }

    static inline const QString otherDevice = QStringLiteral("other-device");
    int customerCount = 0;
    QTemporaryDir dir;
    QString root;
    QString listKey;
    CloudProcess cloud;
    SupabaseSyncSettings settings;
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<LocalAppDatabase> database;
    std::shared_ptr<AppDataEvents> events;
    std::shared_ptr<SupabaseSyncService> service;
    std::unique_ptr<SyncController> controller;
    std::unique_ptr<RouterRegistryController> routers;
    std::unique_ptr<VipController> vip;
};

// The rounds of a benchmark: the longest stop of the window among them, the
// window's own work within it, and the load they ran beside.
struct Rounds
{
    double longest = 0;
    double longestWork = 0;
    double load = 0;
    int round = 0;

    // Starts the next round; its number.
    int next()
    {
        load += bench::loadAverage();
        return ++round;
    }
    void took(const bench::StallProbe &probe)
    {
        if (probe.longestMs() > longest) {
            longest = probe.longestMs();
            longestWork = probe.longestWorkMs();
        }
    }
    void report(benchmark::State &state) const
    {
        state.counters["gui_stall_ms"] = longest;
        state.counters["gui_stall_work_ms"] = longestWork;
        state.counters["load1"] = round ? load / round : 0;
        state.counters["busy"] = double(state.range(1));
    }
};

// The first cycle after signing in takes the workspace in; each later cycle
// pulls it again and takes in the customer the other device edited.
void BM_SyncCycle(benchmark::State &state)
{
    const int customers = int(state.range(0));
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(1) != 0, neighbour, state))
        return;
    Bench bench(customers);
    const double before = peakMegabytes();
    bench::StallProbe probe;
    QElapsedTimer first;
    probe.start();
    first.start();
    bench.signIn();
    bench::await(bench.controller->syncNow(QStringLiteral("bench")));
    bench.waitIdle();
    probe.stop();
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    const double firstStall = probe.longestMs();
    if (bench.database->entitiesByType(QStringLiteral("voucher_sale"), false).size() != customers / 2 ||
        !bench.preferences->getString(bench.listKey))
        state.SkipWithError("the workspace was not taken in");

    bench.openVip();

    Rounds rounds;
    for (auto _ : state) {
        const int round = rounds.next();
        state.PauseTiming();
        bench.editElsewhere(round);
        bench.waitIdle();
        state.ResumeTiming();
        probe.start();
        bench::await(bench.controller->syncNow(QStringLiteral("bench")));
        // Until the window's VIP store shows it.
        bench::waitUntil([&] { return bench.vipShows(round); });
        probe.stop();
        rounds.took(probe);
        if (!bench.holds(round))
            state.SkipWithError("the edit was not taken in");
    }
    state.counters["first_cycle_ms"] = firstMs;
    state.counters["first_cycle_stall_ms"] = firstStall;
    state.counters["peak_before_mb"] = before;
    state.counters["peak_mb"] = peakMegabytes();
    rounds.report(state);
}
BENCHMARK(BM_SyncCycle)
    ->ArgNames({"customers", "busy"})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The operator notes one customer in the VIP store; the sync its change
// starts pushes the list. From the save to the end of that cycle.
void BM_SyncLocalEdit(benchmark::State &state)
{
    const int customers = int(state.range(0));
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(1) != 0, neighbour, state))
        return;
    Bench bench(customers);
    bench.signIn();
    bench::await(bench.controller->syncNow(QStringLiteral("bench")));
    bench.waitIdle();
    bench.openVip();
    if (bench.vip->customers().size() != customers)
        state.SkipWithError("the workspace was not taken in");
    int cycles = 0;
    QObject::connect(bench.controller.get(), &SyncController::cycleEnded, [&] { ++cycles; });
    bench::StallProbe probe;
    Rounds rounds;
    for (auto _ : state) {
        const int round = rounds.next();
        state.PauseTiming();
        const QString note = QStringLiteral("here %1").arg(round);
        VipCustomer customer = bench.vip->customers().at(round % customers);
        customer.comment = note;
        const int before = cycles;
        state.ResumeTiming();
        probe.start();
        bench::await(bench.vip->upsert(customer));
        // (What the window shows: the count is not read here again.)
        bench::waitUntil([&] {
            return cycles > before && !bench.controller->syncRunning() &&
                   bench.controller->status().pendingChanges == 0;
        });
        probe.stop();
        rounds.took(probe);
        const auto pushed = bench.database->getEntity(LegacyDataBridge::preferenceType, bench.listKey);
        if (!pushed || !pushed->payload.value(QStringLiteral("value")).toString().contains(note))
            state.SkipWithError("the edit was not pushed");
    }
    rounds.report(state);
}
BENCHMARK(BM_SyncLocalEdit)
    ->ArgNames({"customers", "busy"})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A database in `dir` with `rows` sales captured here, all waiting to be pushed.
std::shared_ptr<LocalAppDatabase> waitingSales(const QTemporaryDir &dir, int rows)
{
    auto db = LocalAppDatabase::openNow(dir.filePath(QStringLiteral("bench.sqlite3")), std::make_shared<SystemClock>());
    db->setNamespace(QStringLiteral("ws-bench"));
    QList<LocalAppDatabase::Capture> captures;
    for (int i = 0; i < rows; ++i)
        captures.append({QStringLiteral("voucher_sale"),
                         QStringLiteral("sale-%1").arg(i),
                         {{QStringLiteral("n"), i}, {QStringLiteral("profile"), QStringLiteral("1GB-30d")}}});
    db->captureEntities(captures);
    return db;
}

// The count of what waits to be pushed, with 100,000 rows waiting, after
// another connection of the file (a worker's capture or merge) wrote one.
void BM_PendingCountAfterAnotherConnectionWrote(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    const auto db = waitingSales(dir, rows);
    const auto other = db->opener()();
    const int waiting = db->pendingCount();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        other->captureEntityNow(QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(round % rows),
                                {{QStringLiteral("n"), -round}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->pendingCount());
    }
    if (waiting < 1)
        state.SkipWithError("nothing waits");
}
BENCHMARK(BM_PendingCountAfterAnotherConnectionWrote)->Arg(100000)->ArgName("rows")->Unit(benchmark::kMillisecond);

// The same count after a sync ended (a new last sync), with 100,000 rows
// still waiting: what was read of them is counted again, not read again.
void BM_PendingCountAfterANewLastSync(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    const auto db = waitingSales(dir, rows);
    const int waiting = db->pendingCount();
    const Timestamp start = Timestamp::nowUtc().addSeconds(-3600);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        db->setWorkspaceMeta(QStringLiteral("last_sync_at"), start.addMilliseconds(round).toIso8601());
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->pendingCount());
    }
    state.counters["load1"] = bench::loadAverage();
    if (waiting < 1)
        state.SkipWithError("nothing waits");
}
BENCHMARK(BM_PendingCountAfterANewLastSync)->Arg(100000)->ArgName("rows")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::runBusyNeighbourIfAsked(argc, argv);
    // As the program's own main does.
    platform::returnFreedMemoryPromptly();
    QCoreApplication app(argc, argv);
    registerFeatures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
