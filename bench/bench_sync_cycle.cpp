#include "core/auth/router_credential_vault.h"
#include "core/clock.h"
#include "core/data/app_data_scope.h"
#include "core/data/sync_key_registry.h"
#include "core/data/sync_merge.h"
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
#include "platform/secure_key_value_store.h"
#include "testbed/cloud/simulated_cloud.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/bench_support.h"

// Targets, on the thread that runs the window: a whole sync cycle (pull, the
// parse of the cloud's answers, merge, apply, the router passwords, the
// counts of pending changes) over a workspace of 20,000 VIP customers (and
// 10,000 other records) stops that thread 50 ms at most and peaks under
// 600 MB; with 200,000 (and 100,000), 100 ms and 1.2 GB. (The simulated
// cloud runs in this process, on a thread of its own: its copy of the
// workspace counts in the peak; `peak_before_mb` is the peak before the
// first cycle.) The count of pending changes after another connection wrote,
// with 100,000 rows waiting, under 5 ms.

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
        return std::make_unique<CloudClient>(url, key, options);
    };
}

// The simulated cloud on a thread of its own: its work is not the window's.
class CloudThread
{
public:
    CloudThread()
    {
        testbed::SimulatedCloud::Options options;
        m_cloud = new testbed::SimulatedCloud(options);
        m_cloud->moveToThread(&m_thread);
        m_thread.start();
        on([this] { m_cloud->start(); });
    }
    ~CloudThread()
    {
        on([this] { delete m_cloud; });
        m_thread.quit();
        m_thread.wait();
    }
    void on(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(m_cloud, work, Qt::BlockingQueuedConnection);
    }
    testbed::SimulatedCloud &cloud() { return *m_cloud; }

private:
    QThread m_thread;
    testbed::SimulatedCloud *m_cloud = nullptr;
};

QJsonObject customer(int i, const QString &comment = {})
{
    return {{QStringLiteral("id"), QString::number(1700000000000000LL + i)},
            {QStringLiteral("customerName"), QStringLiteral("عميل %1").arg(i)},
            {QStringLiteral("cardNumber"), QStringLiteral("card-%1").arg(i)},
            {QStringLiteral("phone"), QStringLiteral("+96477%1").arg(i, 8, 10, QLatin1Char('0'))},
            {QStringLiteral("comment"), comment},
            {QStringLiteral("profile"), QStringLiteral("1GB-30d")}};
}

// The customer list as the VIP screen stores it; `changed` carries a note.
QJsonObject listPayload(int count, int changed = -1, const QString &note = {})
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(customer(i, i == changed ? note : QString()));
    return {{QStringLiteral("valueType"), QStringLiteral("string")},
            {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
}

// A workspace whose customers another device wrote, and this device's whole
// application (its sync controller over the real cloud service) signed in.
struct Bench
{
    explicit Bench(int customers)
        : root(dir.path())
    {
        QString workspace;
        cloudThread.on([&] {
            const QString user = cloudThread.cloud().createUser(email, password);
            workspace = cloudThread.cloud().createWorkspace(user, QStringLiteral("Bench"));
        });
        settings.url = url() + QStringLiteral("/");
        settings.publishableKey = cloudThread.cloud().publishableKey();
        settings.email = email;
        settings.workspaceId = workspace;
        settings.enabled = true;

        // The other device's customers, pushed before this device signs in.
        other = std::make_unique<SupabaseSyncService>([]() -> QCoro::Task<void> { co_return; },
                                                      [](std::exception_ptr) {}, clientFactory());
        bench::await(other->connect(settings, password));
        listKey = VipController::customersPrefix +
                  VipController::safeKeyPart(AppDataScope::router(workspace, QStringLiteral("r1")));
        rule = SyncKeyRegistry::mergeRuleFor(LegacyDataBridge::preferenceType, listKey);
        const Timestamp at = Timestamp::nowUtc().addSeconds(-3600);
        list = {LegacyDataBridge::preferenceType, listKey, {}, at, false, false, otherDevice};
        list.payload = SyncMerge::stamp(*rule, listPayload(customers), std::nullopt, at, otherDevice);
        bench::await(other->pushRecords({list}));
        this->customers = customers;

        preferences = std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json"));
        secureStore = std::make_shared<platform::MemorySecureStore>();
        auto directories = std::make_shared<platform::RootedAppDirectories>(root);
        database = LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"));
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
        service = std::make_shared<SupabaseSyncService>([]() -> QCoro::Task<void> { co_return; },
                                                        [](std::exception_ptr) {}, clientFactory());
        SyncController::Dependencies deps;
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        deps.service = service;
        deps.vault = std::make_shared<RouterCredentialVault>(secureStore);
        auto db = database;
        deps.database = [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; };
        deps.events = events;
        deps.settingsStore = std::make_shared<SyncSettingsStore>(secureStore);
        deps.loginSecurity = std::make_shared<LoginSecurityService>(clientFactory());
        deps.secureStore = secureStore;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.clock = std::make_shared<SystemClock>();
        deps.timers = std::make_shared<QtTimerFactory>();
        deps.defaultUrl = settings.url;
        deps.defaultPublishableKey = settings.publishableKey;
        controller = std::make_unique<SyncController>(deps);
        bench::await(controller->whenInitialized());
        // The window's list of routers, which every change of the data reloads.
        routers = std::make_unique<RouterRegistryController>(deps.database, secureStore, events.get(),
                                                             [workspace] { return workspace; });
    }

    QString url()
    {
        QString address;
        cloudThread.on([&] { address = cloudThread.cloud().url(); });
        return address;
    }

    void signIn()
    {
        const QString challenge = bench::await(controller->beginLoginVerification(password, settings));
        QString code;
        cloudThread.on([&] { code = cloudThread.cloud().lastCode(email); });
        bench::await(controller->completeLoginVerification(challenge, code, password, settings));
    }

    // The other device notes one customer: the list it pushes.
    void editElsewhere(int round)
    {
        const Timestamp later = std::max(list.updatedAt.addSeconds(1), Timestamp::nowUtc());
        SyncEntity next = list;
        next.payload =
            SyncMerge::stamp(*rule, listPayload(customers, round % customers, noteOf(round)), list, later, otherDevice);
        next.updatedAt = later;
        bench::await(other->pushRecords({next}));
        list = next;
    }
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

    static inline const QString otherDevice = QStringLiteral("other-device");
    QTemporaryDir dir;
    QString root;
    int customers = 0;
    QString listKey;
    std::optional<SyncMergeRule> rule;
    SyncEntity list;
    CloudThread cloudThread;
    SupabaseSyncSettings settings;
    std::unique_ptr<SupabaseSyncService> other;
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<LocalAppDatabase> database;
    std::shared_ptr<AppDataEvents> events;
    std::shared_ptr<SupabaseSyncService> service;
    std::unique_ptr<SyncController> controller;
    std::unique_ptr<RouterRegistryController> routers;
};

// The first cycle after signing in takes the workspace in; each later cycle
// pulls it again and takes in the customer the other device edited.
void BM_SyncCycle(benchmark::State &state)
{
    const int customers = int(state.range(0));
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

    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        bench.editElsewhere(round);
        bench.waitIdle();
        state.ResumeTiming();
        probe.start();
        bench::await(bench.controller->syncNow(QStringLiteral("bench")));
        probe.stop();
        longest = std::max(longest, probe.longestMs());
        if (!bench.holds(round))
            state.SkipWithError("the edit was not taken in");
    }
    state.counters["first_cycle_ms"] = firstMs;
    state.counters["first_cycle_stall_ms"] = firstStall;
    state.counters["gui_stall_ms"] = longest;
    state.counters["peak_before_mb"] = before;
    state.counters["peak_mb"] = peakMegabytes();
}
BENCHMARK(BM_SyncCycle)->Arg(20000)->Arg(200000)->ArgName("customers")->Unit(benchmark::kMillisecond)->Iterations(3);

// The count of what waits to be pushed, with 100,000 rows waiting, after
// another connection of the file (a worker's capture or merge) wrote one.
void BM_PendingCountAfterAnotherConnectionWrote(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    auto db = LocalAppDatabase::openNow(dir.filePath(QStringLiteral("bench.sqlite3")));
    db->setNamespace(QStringLiteral("ws-bench"));
    QList<LocalAppDatabase::Capture> captures;
    for (int i = 0; i < rows; ++i)
        captures.append({QStringLiteral("voucher_sale"),
                         QStringLiteral("sale-%1").arg(i),
                         {{QStringLiteral("n"), i}, {QStringLiteral("profile"), QStringLiteral("1GB-30d")}}});
    db->captureEntities(captures);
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerFeatures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
