// How long a change takes to reach the other computer: two installations of
// the application (each its own data folder, database, preferences, cloud
// session, realtime connection and sync controller) signed into one
// workspace of the simulated cloud over its real loopback sockets. The
// operator saves on A (a sales point, a VIP customer renamed, a router
// renamed) as the screens save; the figure is the time until B's screen
// model shows the change. Each stage is reported on its own:
//   saveMs      the save on A (its local write and change notice)
//   pushWaitMs  from the save to A's pull (the push side's wait and A's
//               capture of the change)
//   aCycleMs    A's pull, merge and capture, up to its push
//   pushMs      A's push until the cloud stored it (and sent the notice)
//   noticeMs    from the cloud's notice to B's pull (delivery, B's wait and
//               B's capture)
//   pullMs      B's pull until its answer was read
//   applyMs     B's merge and apply until B's data-changed announcement
//   modelMs     from that announcement until B's screen model shows it
// The cloud and both installations share this thread, as two windows on one
// computer share its cores. Each figure runs alone and beside a busy second
// process (`busy`), with the machine's load.
#include "core/auth/router_credential_vault.h"
#include "core/clock.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/router/router_registry_controller.h"
#include "core/sync/cloud_client.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/sync/login_security_service.h"
#include "core/sync/supabase_sync_service.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_settings_store.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/sales_point.h"
#include "features/vip/vip_controller.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"
#include "platform/secure_key_value_store.h"
#include "testbed/cloud/simulated_cloud.h"

#include "bench/bench_neighbour.h"
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

using namespace corvane;

namespace {

const QString email = QStringLiteral("propagation@corvane.test");
const QString password = QStringLiteral("correct horse battery");
const QString routerId = QStringLiteral("r1");
constexpr int customers = 300;
constexpr int salesPoints = 12;
constexpr int routers = 6;

CloudClientFactory clientFactory()
{
    return [](const QString &url, const QString &key) { return std::make_unique<CloudClient>(url, key); };
}

// One installation of the application, its screens' models included.
struct Installation
{
    Installation(const QString &root, testbed::SimulatedCloud &cloud)
        : clock(std::make_shared<CorrectedClock>(std::make_shared<SystemClock>()))
        , preferences(std::make_shared<platform::PreferencesStore>(root + QStringLiteral("/prefs.json")))
        , secureStore(std::make_shared<platform::MemorySecureStore>())
        , database(LocalAppDatabase::openNow(root + QStringLiteral("/db.sqlite3"), clock))
        , events(std::make_shared<AppDataEvents>())
        , service(std::make_shared<SupabaseSyncService>([]() -> QCoro::Task<void> { co_return; },
                                                        [](std::exception_ptr) {}, clientFactory(), clock))
    {
        SyncController::Dependencies deps;
        auto directories = std::make_shared<platform::RootedAppDirectories>(root);
        deps.bridge = std::make_shared<LegacyDataBridge>(preferences, directories);
        deps.service = service;
        deps.vault = std::make_shared<RouterCredentialVault>(secureStore);
        deps.database = opener();
        deps.events = events;
        deps.settingsStore = std::make_shared<SyncSettingsStore>(secureStore);
        deps.loginSecurity = std::make_shared<LoginSecurityService>(clientFactory(), std::make_shared<SystemClock>());
        deps.secureStore = secureStore;
        deps.preferences = preferences;
        deps.directories = directories;
        deps.timers = std::make_shared<QtTimerFactory>();
        deps.defaultUrl = cloud.url() + QStringLiteral("/");
        deps.defaultPublishableKey = cloud.publishableKey();
        controller = std::make_unique<SyncController>(deps, clock);
        bench::await(controller->whenInitialized());
    }
    ~Installation()
    {
        vip.reset();
        if (registry)
            registry->dispose();
        registry.reset();
        books.reset();
        controller->dispose();
        controller.reset();
    }

    std::function<QCoro::Task<std::shared_ptr<LocalAppDatabase>>()> opener() const
    {
        auto db = database;
        return [db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; };
    }

    void signIn(testbed::SimulatedCloud &cloud, const QString &workspaceId)
    {
        SupabaseSyncSettings settings;
        settings.url = cloud.url() + QStringLiteral("/");
        settings.publishableKey = cloud.publishableKey();
        settings.email = email;
        settings.workspaceId = workspaceId;
        const QString challenge = bench::await(controller->beginLoginVerification(password, settings));
        bench::await(controller->completeLoginVerification(challenge, cloud.lastCode(email), password, settings));
        workspace = workspaceId;
    }

    // The models the screens read: the VIP customers of router r1, the
    // router list, the books.
    void openScreens()
    {
        vip = std::make_unique<VipController>(preferences, opener(), events.get(), QString(), QStringList(),
                                              AppDataScope::router(workspace, routerId), workspace);
        bench::waitUntil([&] { return !vip->loading(); });
        const QString ws = workspace;
        registry = std::make_unique<RouterRegistryController>(
            opener(), secureStore, events.get(), [ws] { return ws; }, controller->clock());
        bench::waitUntil([&] { return !registry->loading(); });
        books = std::make_unique<AccountingRepository>(opener(), events.get(), clock);
    }

    std::shared_ptr<CorrectedClock> clock;
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<platform::MemorySecureStore> secureStore;
    std::shared_ptr<LocalAppDatabase> database;
    std::shared_ptr<AppDataEvents> events;
    std::shared_ptr<SupabaseSyncService> service;
    std::unique_ptr<SyncController> controller;
    QString workspace;
    std::unique_ptr<VipController> vip;
    std::unique_ptr<RouterRegistryController> registry;
    std::unique_ptr<AccountingRepository> books;
};

// The cloud and the two computers, made once.
struct Pair
{
    Pair()
    {
        testbed::SimulatedCloud::Options options;
        options.otpResendSeconds = 0;
        cloud = std::make_unique<testbed::SimulatedCloud>(options);
        cloud->setToldTime({});
        cloud->start();
        const QString user = cloud->createUser(email, password);
        workspace = cloud->createWorkspace(user, QStringLiteral("Propagation"));
        a = std::make_unique<Installation>(dir.path() + QStringLiteral("/a"), *cloud);
        b = std::make_unique<Installation>(dir.path() + QStringLiteral("/b"), *cloud);
        a->signIn(*cloud, workspace);
        b->signIn(*cloud, workspace);
        a->openScreens();
        b->openScreens();
        // A workspace in use: customers, sales points and routers made on A
        // and known to B.
        QList<VipCustomer> list;
        for (int i = 0; i < customers; ++i)
            list.append(VipCustomer::fromJson(bench::vipCustomer(i)));
        bench::await(a->vip->upsertMany(list));
        for (int i = 0; i < salesPoints; ++i) {
            SalesPointDraft draft;
            draft.currencyCode = QStringLiteral("YER");
            draft.name = QStringLiteral("نقطة %1").arg(i);
            draft.location = QStringLiteral("السوق");
            pointIds.append(bench::await(a->books->createSalesPoint(draft)).id);
        }
        for (int i = 0; i < routers; ++i) {
            ManagedRouter::NewRouter fields;
            fields.name = QStringLiteral("راوتر %1").arg(i);
            fields.host = QStringLiteral("10.0.%1.1").arg(i);
            fields.username = QStringLiteral("admin");
            const ManagedRouter router = ManagedRouter::create(fields, Timestamp::nowUtc());
            routerIds.append(router.id());
            bench::await(a->registry->upsert(router));
        }
        bench::await(a->controller->syncNow(QStringLiteral("manual")));
        bench::await(b->controller->syncNow(QStringLiteral("manual")));
        bench::waitUntil(
            [&] { return b->vip->customers().size() == customers && b->registry->routers().size() == routers; });
        quiet();
    }
    ~Pair()
    {
        a.reset();
        b.reset();
        cloud.reset();
    }

    // Until neither computer syncs nor waits to (longer than any wait before a sync).
    void quiet()
    {
        QElapsedTimer still;
        still.start();
        while (still.elapsed() < 2500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            if (a->controller->syncRunning() || b->controller->syncRunning())
                still.restart();
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<testbed::SimulatedCloud> cloud;
    QString workspace;
    std::unique_ptr<Installation> a;
    std::unique_ptr<Installation> b;
    QStringList pointIds;
    QStringList routerIds;
};

std::unique_ptr<Pair> g_pair;

enum class Change { salesPoint, vipRename, router };

// The times of one change's way, in ms from the start of the save (none: not seen).
struct Way
{
    std::optional<double> saved, aPull, aPush, stored, bPull, bPulled, bEvent, bModel;
};

struct Sums
{
    double save = 0, pushWait = 0, aCycle = 0, push = 0, notice = 0, pull = 0, apply = 0, model = 0, total = 0;
    double slowest = 0, fastest = 1e12, load = 0;
    int runs = 0;
    void add(const Way &w, double load1)
    {
        const auto span = [](const std::optional<double> &from, const std::optional<double> &to) {
            return from && to ? *to - *from : 0.0;
        };
        save += w.saved.value_or(0);
        pushWait += span(w.saved, w.aPull);
        aCycle += span(w.aPull, w.aPush);
        push += span(w.aPush, w.stored);
        notice += span(w.stored, w.bPull);
        pull += span(w.bPull, w.bPulled);
        apply += span(w.bPulled, w.bEvent);
        // (A model that listens before the probe is told first.)
        model += std::max(0.0, span(w.bEvent, w.bModel));
        total += *w.bModel;
        slowest = std::max(slowest, *w.bModel);
        fastest = std::min(fastest, *w.bModel);
        load += load1;
        ++runs;
    }
};

// The books screen's reload on an announcement: `shown` when the point reads `name`.
QCoro::Task<void> showPoint(AccountingRepository *books, QString id, QString name, std::function<void()> shown)
{
    const auto point = co_await books->getSalesPoint(id);
    if (point && point->name == name)
        shown();
}

// Saves one change on A and follows it to B's screen model; false when it
// did not arrive within a minute.
bool propagate(Change change, int serial, Way &way)
{
    Pair &pair = *g_pair;
    Installation &a = *pair.a;
    Installation &b = *pair.b;
    const QString mark = QStringLiteral("تعديل %1").arg(serial);
    QElapsedTimer clock;
    const auto at = [&] { return double(clock.nsecsElapsed()) / 1e6; };
    const auto first = [&](std::optional<double> &slot) {
        if (!slot)
            slot = at();
    };
    QList<QMetaObject::Connection> watching;
    const auto unwatch = qScopeGuard([&watching] {
        for (const auto &connection : std::as_const(watching))
            QObject::disconnect(connection);
    });
    watching << QObject::connect(a.controller.get(), &SyncController::changed, [&] {
        if (!way.saved)
            return;
        const SyncPhase phase = a.controller->status().phase;
        if (phase == SyncPhase::pulling)
            first(way.aPull);
        else if (phase == SyncPhase::pushing && way.aPull)
            first(way.aPush);
    });
    watching << QObject::connect(pair.cloud.get(), &testbed::SimulatedCloud::recordsChanged, [&] {
        if (way.aPush)
            first(way.stored);
    });
    watching << QObject::connect(b.controller.get(), &SyncController::changed, [&] {
        if (!way.stored)
            return;
        const SyncPhase phase = b.controller->status().phase;
        if (phase == SyncPhase::pulling)
            first(way.bPull);
        else if (phase == SyncPhase::merging && way.bPull)
            first(way.bPulled);
    });
    // B's screen model: what the screen reads after the announcement.
    // (A reload still running when this returns finds `alive` false.)
    const auto alive = std::make_shared<bool>(true);
    const auto guard = qScopeGuard([alive] { *alive = false; });
    const QString pointId = pair.pointIds.value(serial % pair.pointIds.size());
    const QString changedRouter = pair.routerIds.value(serial % pair.routerIds.size());
    const QString customerId = QString::number(1700000000000000LL + serial % customers);
    const auto modelShows = [&] {
        switch (change) {
        case Change::salesPoint: return bool(way.bModel);
        case Change::vipRename: {
            const auto customer = b.vip->customerById(customerId);
            return customer && customer->customerName == mark;
        }
        case Change::router:
            for (const ManagedRouter &router : b.registry->routers())
                if (router.id() == changedRouter)
                    return router.name() == mark;
            return false;
        }
        return false;
    };
    watching << QObject::connect(b.events.get(), &AppDataEvents::changes, [&] {
        first(way.bEvent);
        if (change == Change::salesPoint) {
            // The books screen reloads its points on the announcement.
            runDetached(showPoint(b.books.get(), pointId, mark, [alive, &way, at] {
                if (*alive && !way.bModel)
                    way.bModel = at();
            }));
        }
    });
    watching << QObject::connect(b.vip.get(), &VipController::changed, [&] {
        if (change == Change::vipRename && modelShows())
            first(way.bModel);
    });
    watching << QObject::connect(b.registry.get(), &RouterRegistryController::changed, [&] {
        if (change == Change::router && modelShows())
            first(way.bModel);
    });

    clock.start();
    switch (change) {
    case Change::salesPoint: {
        auto point = bench::await(a.books->getSalesPoint(pointId));
        if (!point)
            return false;
        point->name = mark;
        bench::await(a.books->saveSalesPoint(*point));
        break;
    }
    case Change::vipRename: {
        auto customer = a.vip->customerById(customerId);
        if (!customer)
            return false;
        customer->customerName = mark;
        bench::await(a.vip->upsert(*customer));
        break;
    }
    case Change::router: {
        std::optional<ManagedRouter> router;
        for (const ManagedRouter &known : a.registry->routers())
            if (known.id() == changedRouter)
                router = known;
        if (!router)
            return false;
        ManagedRouter::Changes renamed;
        renamed.name = mark;
        bench::await(a.registry->upsert(router->copyWith(renamed, a.clock->now())));
        break;
    }
    }
    way.saved = at();
    const QDeadlineTimer limit(60000);
    while (!way.bModel && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return bool(way.bModel);
}

void runChange(benchmark::State &state, Change change)
{
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(0) != 0, neighbour, state))
        return;
    static int serial = 0;
    Sums sums;
    for (auto _ : state) {
        const double load = bench::loadAverage();
        Way way;
        if (!propagate(change, ++serial, way)) {
            state.SkipWithError("the change did not reach the other computer within a minute");
            return;
        }
        state.SetIterationTime(*way.bModel / 1e3);
        sums.add(way, load);
        g_pair->quiet();
    }
    const double n = sums.runs ? sums.runs : 1;
    state.counters["load1"] = sums.load / n;
    state.counters["busyNeighbour"] = double(state.range(0));
    state.counters["totalMs"] = sums.total / n;
    state.counters["fastestMs"] = sums.fastest;
    state.counters["slowestMs"] = sums.slowest;
    state.counters["saveMs"] = sums.save / n;
    state.counters["pushWaitMs"] = sums.pushWait / n;
    state.counters["aCycleMs"] = sums.aCycle / n;
    state.counters["pushMs"] = sums.push / n;
    state.counters["noticeMs"] = sums.notice / n;
    state.counters["pullMs"] = sums.pull / n;
    state.counters["applyMs"] = sums.apply / n;
    state.counters["modelMs"] = sums.model / n;
}

void BM_PropagationSalesPoint(benchmark::State &state)
{
    runChange(state, Change::salesPoint);
}
void BM_PropagationVipRename(benchmark::State &state)
{
    runChange(state, Change::vipRename);
}
void BM_PropagationRouter(benchmark::State &state)
{
    runChange(state, Change::router);
}
BENCHMARK(BM_PropagationSalesPoint)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK(BM_PropagationVipRename)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK(BM_PropagationRouter)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    bench::runBusyNeighbourIfAsked(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The features' synced keys, as the application registers them.
    registerFeatures();
    g_pair = std::make_unique<Pair>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_pair.reset();
    return 0;
}
