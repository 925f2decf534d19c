/*
 * Measures a local SQLite database in a temporary directory as it captures, merges, lists and
 * counts records in bulk. The benchmarks build their payloads from an index, so the data is the
 * same on every run apart from its timestamps. Each one makes its own Bench and sets a namespace
 * before it writes, because records land in the namespace set last. The write benchmarks move to a
 * new namespace on every iteration, while the read ones fill one namespace and query it
 * repeatedly.
 */
#include "core/clock.h"
#include "core/database/local_app_database.h"
#include "core/data/sync_key_registry.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using corvane::LocalAppDatabase;
using corvane::SyncEntity;
using corvane::Timestamp;

// The sync engine captures, merges and lists whole workspaces at a time:
// 10,000 records must each take well under half a second.
namespace {

constexpr int entityCount = 10000;

QJsonObject payloadFor(int i)
{
    // The index varies the name, price and second tag: i = 10 gives card-10, 150010 and tag 3 (10
    // % 7). The profile and customer are the same in each record.
    return QJsonObject{
        {QStringLiteral("userName"), QStringLiteral("card-%1").arg(i)},
        {QStringLiteral("profile"), QStringLiteral("1GB-30d")},
        {QStringLiteral("priceMinor"), 150000 + i},
        {QStringLiteral("customer"), QJsonObject{{QStringLiteral("name"), QStringLiteral("عميل")},
                                                 {QStringLiteral("phone"), QStringLiteral("+9647700000000")}}},
        {QStringLiteral("tags"), QJsonArray{QStringLiteral("vip"), i % 7}}};
}

// The directory is declared before the database, so members are destroyed in the reverse order and
// this reference to the database goes before its folder is removed.
struct Bench
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db = LocalAppDatabase::openNow(dir.filePath(QStringLiteral("bench.sqlite3")),
                                                                     std::make_shared<corvane::SystemClock>());
    int round = 0;
    // The counter is raised before use, so the first namespace is ws-1. Without a new name, later
    // rounds would write over the records of the round before.
    void freshNamespace() { db->setNamespace(QStringLiteral("ws-%1").arg(++round)); }
};

void BM_CaptureEntities(benchmark::State &state)
{
    Bench bench;
    QList<LocalAppDatabase::Capture> captures;
    for (int i = 0; i < entityCount; ++i)
        captures.append({QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(i), payloadFor(i)});
    for (auto _ : state) {
        // The switch of namespace is inside the timed part here, unlike in the merge benchmarks.
        bench.freshNamespace();
        benchmark::DoNotOptimize(bench.db->captureEntities(captures));
    }
    state.SetItemsProcessed(state.iterations() * entityCount);
}
BENCHMARK(BM_CaptureEntities)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MergeRemoteEntities(benchmark::State &state)
{
    Bench bench;
    QList<SyncEntity> remotes;
    const Timestamp base = Timestamp::nowUtc();
    // Each record is one millisecond newer than the one before, so the last is 9,999 ms after the
    // base.
    for (int i = 0; i < entityCount; ++i)
        remotes.append({QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(i), payloadFor(i),
                        base.addMilliseconds(i), false, false, QStringLiteral("other-device")});
    for (auto _ : state) {
        state.PauseTiming();
        bench.freshNamespace();
        // Half of the records already exist locally, so both branches of the rule run.
        bench.db->mergeRemoteEntities(remotes.mid(0, entityCount / 2));
        state.ResumeTiming();
        // Records 0 to 4999 come again with the same timestamps as in the untimed merge, and 5000
        // to 9999 are new to this namespace.
        benchmark::DoNotOptimize(bench.db->mergeRemoteEntities(remotes));
    }
    state.SetItemsProcessed(state.iterations() * entityCount);
}
BENCHMARK(BM_MergeRemoteEntities)->Unit(benchmark::kMillisecond)->Iterations(5);

// `entityCount` sales captured, none of them pushed.
void captureSales(Bench &bench)
{
    QList<LocalAppDatabase::Capture> captures;
    for (int i = 0; i < entityCount; ++i)
        captures.append({QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(i), payloadFor(i)});
    bench.db->captureEntities(captures);
}

void BM_DirtyEntities(benchmark::State &state)
{
    Bench bench;
    bench.freshNamespace();
    captureSales(bench);
    for (auto _ : state) {
        const auto dirty = bench.db->dirtyEntities();
        // An error does not leave the loop body: the current pass finishes and the loop then ends.
        if (dirty.size() != entityCount)
            state.SkipWithError("wrong number of dirty rows");
        benchmark::DoNotOptimize(dirty);
    }
    state.SetItemsProcessed(state.iterations() * entityCount);
}
// No iteration count is fixed, so the library chooses one and may call the function several times,
// repeating the untimed setup each time.
BENCHMARK(BM_DirtyEntities)->Unit(benchmark::kMillisecond);

// A customer list of 2,000 kept as one preference, merged customer by
// customer: each device changed one customer and added one.
QJsonObject customerList(int count, const QString &note, const QString &extra)
{
    QJsonArray list;
    // With a count of 2,000 the note goes to customer 1000, and the entry appended after the loop
    // makes 2,001.
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), QString::number(1700000000000000LL + i)},
                                {QStringLiteral("customerName"), QStringLiteral("عميل %1").arg(i)},
                                {QStringLiteral("cardNumber"), QStringLiteral("card-%1").arg(i)},
                                {QStringLiteral("comment"), i == count / 2 ? note : QString()},
                                {QStringLiteral("profile"), QStringLiteral("1GB-30d")}});
    list.append(QJsonObject{{QStringLiteral("id"), extra}, {QStringLiteral("customerName"), extra}});
    // The list is stored as JSON text inside a string field, not as a nested array.
    return {{QStringLiteral("valueType"), QStringLiteral("string")},
            {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}};
}

// The customer lists of the benchmarks merge customer by customer.
corvane::SyncMergeRule customerListRule()
{
    corvane::SyncMergeRule rule;
    rule.collections.insert(QStringLiteral("value"),
                            {corvane::SyncMergeRule::Collection::Kind::list, QStringLiteral("id"), true, {}, {}});
    // The static initialiser registers the rule once per process, however many benchmarks call
    // this. The lambda runs at once, so its reference to the local rule is still valid.
    static const bool registered = [&rule] {
        corvane::SyncedPreferences lists;
        lists.owner = QStringLiteral("bench");
        lists.mergedPreferences = {{QStringLiteral("bench_customers_"), rule}};
        corvane::SyncKeyRegistry::add(lists);
        return true;
    }();
    (void)registered;
    return rule;
}

void BM_MergeCustomerList(benchmark::State &state)
{
    const corvane::SyncMergeRule rule = customerListRule();
    // The key begins with the registered prefix bench_customers_.
    const QString key = QStringLiteral("bench_customers_r1");
    constexpr int customers = 2000;
    Bench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.freshNamespace();
        bench.db->captureEntityNow(QStringLiteral("preference"), key, customerList(customers, {}, QStringLiteral("x")));
        SyncEntity remote = *bench.db->getEntity(QStringLiteral("preference"), key);
        // Marking the baseline clean leaves the next capture as the only unpushed local change.
        bench.db->markClean({remote});
        bench.db->captureEntityNow(QStringLiteral("preference"), key,
                                   customerList(customers, QStringLiteral("here"), QStringLiteral("mine")));
        // Stamping comes before the remote's own time is moved, as it takes the baseline entity
        // and the new time separately. Moving the time first would put the stamp 10 seconds after
        // the baseline instead of 5.
        remote.payload = corvane::SyncMerge::stamp(rule, customerList(customers, {}, QStringLiteral("theirs")), remote,
                                                   remote.updatedAt.addSeconds(5), QStringLiteral("other-device"));
        remote.updatedAt = remote.updatedAt.addSeconds(5);
        remote.deviceId = QStringLiteral("other-device");
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.db->mergeRemoteNow(remote));
    }
    state.SetItemsProcessed(state.iterations() * customers);
}
BENCHMARK(BM_MergeCustomerList)->Unit(benchmark::kMillisecond)->Iterations(5);

// What waits, counted on every sync cycle and after every change: 10,000
// records and a list of 2,000 customers, none of it pushed yet.
void BM_PendingCount(benchmark::State &state)
{
    // Called only to register the rule; the returned copy is not needed.
    customerListRule();
    Bench bench;
    bench.freshNamespace();
    captureSales(bench);
    bench.db->captureEntityNow(QStringLiteral("preference"), QStringLiteral("bench_customers_r1"),
                               customerList(2000, QStringLiteral("note"), QStringLiteral("x")));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.db->pendingCount());
    // The whole customer list counts as one item beside the sales, 10,001 per iteration.
    state.SetItemsProcessed(state.iterations() * (entityCount + 1));
}
BENCHMARK(BM_PendingCount)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
