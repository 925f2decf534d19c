#include "core/clock.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/data/sync_merge.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/bench_support.h"

// Targets, on the thread that runs the window: a synced VIP list of 200,000
// customers merged (on a worker) with no stall over 50 ms there and under
// 600 MB at the peak; one local edit of that list under 50 ms of its time;
// 2,000 synced preference rows applied in under 1 s; the count of pending
// changes under 5 ms at 100,000 rows.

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

// The list as the VIP screen stores it; `changed` gets a note, `extra` more customers are added.
QJsonObject listPayload(int count, int changed = -1, int extra = 0)
{
    QJsonArray list;
    for (int i = 0; i < count + extra; ++i)
        list.append(bench::vipCustomer(i, i == changed ? QStringLiteral("note") : QString()));
    return {{QStringLiteral("valueType"), QStringLiteral("string")},
            {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
}

struct Workspace
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("bench.sqlite3")), std::make_shared<SystemClock>());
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

// Runs `work` on a worker, as the sync cycle does, while this thread (the
// window's) turns its event loop and writes a small record of its own every
// 200 ms, as the program's other writers do: the longest this thread went
// without turning, its writes included.
double longestStall(Workspace &here, const std::function<void()> &work)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    QElapsedTimer sinceTick, sinceWrite;
    double longest = 0;
    int writes = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        if (sinceWrite.elapsed() >= 200) {
            here.db->captureEntityNow(QStringLiteral("voucher_sale"), QStringLiteral("gui-write"),
                                      {{QStringLiteral("n"), ++writes}});
            sinceWrite.restart();
        }
        sinceTick.restart();
    });
    sinceTick.start();
    sinceWrite.start();
    tick.start();
    watcher.setFuture(QtConcurrent::run(work));
    loop.exec();
    tick.stop();
    return std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
}

void BM_MergeLargeCustomerList(benchmark::State &state)
{
    const int customers = int(state.range(0));
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Workspace here;
        const SyncEntity remote = remoteVersion(here, customers);
        here.db->captureEntityNow(QStringLiteral("voucher_sale"), QStringLiteral("gui-write"), {});
        state.ResumeTiming();
        bool written = false;
        // The merge on a worker's own connection, as a sync cycle runs it.
        longest = std::max(longest, longestStall(here, [&, open = here.db->opener()] {
                               written = !open()->mergeRemoteBeside({remote}).isEmpty();
                           }));
        if (!written)
            state.SkipWithError("the remote version was not taken in");
    }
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
    auto preferences = std::make_shared<platform::PreferencesStore>(here.dir.filePath(QStringLiteral("prefs.json")));
    auto directories = std::make_shared<platform::RootedAppDirectories>(here.dir.path());
    LegacyDataBridge bridge(preferences, directories);
    int round = 0;
    double gui = 0, longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The VIP screen's own write of the list (not the capture's work).
        preferences->setString(listKey, listPayload(customers + 1, ++round % customers).value(u"value").toString());
        state.ResumeTiming();
        // The window reads the preferences; a worker stamps them, as a capture runs.
        QElapsedTimer reading;
        reading.start();
        const LegacyDataBridge::Gathered gathered = bridge.gather(std::nullopt);
        const double read = double(reading.nsecsElapsed()) / 1e6;
        const double stall =
            longestStall(here, [&, open = here.db->opener()] { LegacyDataBridge::store(gathered, *open()); });
        gui = std::max(gui, read);
        longest = std::max(longest, stall);
        if (!here.db->getEntity(QStringLiteral("preference"), listKey)->dirty)
            state.SkipWithError("the edit was not written");
    }
    // The window's time: its reading of the preferences, and its longest stall while the worker stamps.
    state.counters["gui_read_ms"] = gui;
    state.counters["gui_stall_ms"] = longest;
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
