#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/data/sync_merge.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/bench_support.h"

// Targets, on the thread that runs the window: a synced VIP list of 200,000
// customers merged with no stall over 50 ms and under 600 MB at the peak; one
// local edit of that list under 50 ms; 2,000 synced preference rows applied in
// under 1 s; the count of pending changes under 5 ms at 100,000 rows.

using namespace corvane;

namespace {

const QString workspace = QStringLiteral("ws-bench");
const QString listKey = QStringLiteral("vip_customers_v2_ws-bench_r1");
const QString otherDevice = QStringLiteral("other-device");

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QJsonObject customer(int i, const QString &comment = {})
{
    return {{QStringLiteral("id"), QString::number(1700000000000000LL + i)},
            {QStringLiteral("customerName"), QStringLiteral("عميل %1").arg(i)},
            {QStringLiteral("cardNumber"), QStringLiteral("card-%1").arg(i)},
            {QStringLiteral("phone"), QStringLiteral("+96477%1").arg(i, 8, 10, QLatin1Char('0'))},
            {QStringLiteral("comment"), comment},
            {QStringLiteral("profile"), QStringLiteral("1GB-30d")}};
}

// The list as the VIP screen stores it; `changed` gets a note, `extra` more customers are added.
QJsonObject listPayload(int count, int changed = -1, int extra = 0)
{
    QJsonArray list;
    for (int i = 0; i < count + extra; ++i)
        list.append(customer(i, i == changed ? QStringLiteral("note") : QString()));
    return {{QStringLiteral("valueType"), QStringLiteral("string")},
            {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
}

struct Workspace
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db = LocalAppDatabase::openNow(dir.filePath(QStringLiteral("bench.sqlite3")));
    Workspace() { db->setNamespace(workspace); }
};

// The list written here, pushed, and then changed on another device (one
// customer edited, one added): the version a sync brings.
SyncEntity remoteVersion(Workspace &here, int customers)
{
    const auto rule = SyncKeyRegistry::mergeRuleFor(QStringLiteral("preference"), listKey);
    here.db->captureEntityNow(QStringLiteral("preference"), listKey, listPayload(customers));
    SyncEntity remote = *here.db->getEntity(QStringLiteral("preference"), listKey);
    here.db->markClean({remote});
    const Timestamp later = remote.updatedAt.addSeconds(5);
    remote.payload = SyncMerge::stamp(*rule, listPayload(customers, customers / 2, 1), remote, later, otherDevice);
    remote.updatedAt = later;
    remote.deviceId = otherDevice;
    return remote;
}

void BM_MergeLargeCustomerList(benchmark::State &state)
{
    const int customers = int(state.range(0));
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Workspace here;
        const SyncEntity remote = remoteVersion(here, customers);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        if (!here.db->mergeRemoteNow(remote))
            state.SkipWithError("the remote version was not taken in");
        longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
    }
    // The merge runs on the calling thread: the whole of it is a stall there.
    state.counters["gui_stall_ms"] = longest;
    state.counters["peak_mb"] = peakMegabytes();
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_MergeLargeCustomerList)->Arg(200000)->ArgName("customers")->Unit(benchmark::kMillisecond)->Iterations(1);

// One customer edited here after the list came from another device (its
// clock then names every customer).
void BM_LocalEditOfLargeCustomerList(benchmark::State &state)
{
    const int customers = int(state.range(0));
    Workspace here;
    here.db->mergeRemoteNow(remoteVersion(here, customers));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QJsonObject edited = listPayload(customers + 1, ++round % customers);
        state.ResumeTiming();
        if (!here.db->captureEntityNow(QStringLiteral("preference"), listKey, edited))
            state.SkipWithError("the edit was not written");
    }
    state.counters["peak_mb"] = peakMegabytes();
}
BENCHMARK(BM_LocalEditOfLargeCustomerList)
    ->Arg(200000)
    ->ArgName("customers")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Preferences another device changed, written back into this device's store.
void BM_ApplySyncedPreferences(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    auto preferences = std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    auto directories = std::make_shared<platform::RootedAppDirectories>(dir.path());
    Workspace here;
    LegacyDataBridge bridge(preferences, directories);
    const QString text(4096, QLatin1Char('x'));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<SyncEntity> remotes;
        const Timestamp at = Timestamp::nowUtc().addSeconds(++round);
        for (int i = 0; i < rows; ++i)
            remotes.append({QStringLiteral("preference"),
                            QStringLiteral("vip_bench_note_%1_%2").arg(workspace).arg(i),
                            {{QStringLiteral("valueType"), QStringLiteral("string")},
                             {QStringLiteral("value"), text + QString::number(round)}},
                            at,
                            false,
                            false,
                            otherDevice});
        here.db->mergeRemoteEntities(remotes);
        state.ResumeTiming();
        if (bench::await(bridge.apply(nullptr, *here.db)) < rows)
            state.SkipWithError("the preferences were not written");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ApplySyncedPreferences)->Arg(2000)->ArgName("rows")->Unit(benchmark::kMillisecond)->Iterations(3);

// The count of what waits to be pushed, asked after each change: 100,000
// rows not pushed yet, one of them written again before each count.
void BM_PendingCountAfterAChange(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Workspace here;
    QList<LocalAppDatabase::Capture> captures;
    for (int i = 0; i < rows; ++i)
        captures.append({QStringLiteral("voucher_sale"),
                         QStringLiteral("sale-%1").arg(i),
                         {{QStringLiteral("n"), i}, {QStringLiteral("profile"), QStringLiteral("1GB-30d")}}});
    here.db->captureEntities(captures);
    here.db->pendingCount();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        here.db->captureEntityNow(QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(round % rows),
                                  {{QStringLiteral("n"), -round}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(here.db->pendingCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PendingCountAfterAChange)->Arg(100000)->ArgName("rows")->Unit(benchmark::kMillisecond);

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
