/*
 * Times VoucherBatchCreator over a relay client, for whole batches and for one cancelled on the
 * way. Each benchmark opens one client on the shared g_peers, makes a new creator per iteration,
 * waits for its outcome and closes the client before returning. main therefore keeps the peers
 * alive until all benchmarks have run.
 */
#include "bench/bench_relay_peers.h"
#include "bench/bench_support.h"
#include "core/api/router_relay_client.h"
#include "features/vouchers/voucher_batch_creator.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// 5,000 cards made on the simulated routers through the relay, as the batch
// sheet makes them: v7 with one add-batch-users (under 10 s), v6 one user and
// one profile activation per card, pipelined over the one connection (under
// 30 s). Progress is counted; a cancelled run stops early.

namespace {

using namespace corvane;
using bench::await;

using Peers = bench::RelayPeers;

std::unique_ptr<Peers> g_peers;

void runBatch(benchmark::State &state, bool v6)
{
    Peers &p = *g_peers;
    auto client = std::make_shared<RelayRouterOsClient>(p.profile(v6), p.relayConfig());
    client->setDiagnostics(&p.diagnostics);
    // The form's selectedProfile below names this entry, so the two strings must stay equal.
    const QList<QVariantMap> profiles{QVariantMap{{"name", "1-Day"}, {"validity", "1d"}}};
    int cards = 0;
    int progressEvents = 0;
    for (auto _ : state) {
        VoucherBatchCreator creator(client, profiles);
        // The connection ends with the creator, but progressEvents adds up over all iterations,
        // while cards keeps only the last outcome.
        QObject::connect(&creator, &VoucherBatchCreator::progress, [&](int, int) { ++progressEvents; });
        VoucherBatchForm form;
        form.batchCount = QStringLiteral("5000");
        form.selectedProfile = QStringLiteral("1-Day");
        form.usernameLength = QStringLiteral("8");
        const VoucherBatchOutcome outcome = await(creator.create(form, VoucherBatchCreator::newBatchTag()));
        if (outcome.failure)
            state.SkipWithError(qPrintable(*outcome.failure));
        // SkipWithError does not leave the loop body, so after a failure this still records the
        // cards that were made.
        cards = int(outcome.cards.size());
    }
    state.counters["cards"] = cards;
    state.counters["progressEvents"] = progressEvents;
    // Closing after the loop keeps it out of the measured time.
    await(client->close());
}

void BM_V7FiveThousandCardsThroughRelay(benchmark::State &state)
{
    runBatch(state, false);
}
// One iteration is fixed, so a run makes a single batch instead of repeating it to fill a minimum
// time.
BENCHMARK(BM_V7FiveThousandCardsThroughRelay)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_V6FiveThousandCardsThroughRelay(benchmark::State &state)
{
    runBatch(state, true);
}
BENCHMARK(BM_V6FiveThousandCardsThroughRelay)->Unit(benchmark::kMillisecond)->Iterations(1);

// Cancel after 100 cards: the run ends at once with what exists on the router.
void BM_V6CancelAfterHundred(benchmark::State &state)
{
    Peers &p = *g_peers;
    auto client = std::make_shared<RelayRouterOsClient>(p.profile(true), p.relayConfig());
    client->setDiagnostics(&p.diagnostics);
    int cards = 0;
    for (auto _ : state) {
        VoucherBatchCreator creator(client, {});
        // cancel() is called from inside the creator's own signal, and again on each later
        // progress report, so it must bear repeated calls.
        QObject::connect(&creator, &VoucherBatchCreator::progress, [&](int created, int) {
            if (created >= 100)
                creator.cancel();
        });
        VoucherBatchForm form;
        form.batchCount = QStringLiteral("5000");
        form.usernameLength = QStringLiteral("8");
        const VoucherBatchOutcome outcome = await(creator.create(form, VoucherBatchCreator::newBatchTag()));
        // A batch that runs to its end despite cancel() counts as an error, however fast it was.
        if (!outcome.cancelled)
            state.SkipWithError("not cancelled");
        cards = int(outcome.cards.size());
    }
    state.counters["cards"] = cards;
    await(client->close());
}
BENCHMARK(BM_V6CancelAfterHundred)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_peers = std::make_unique<Peers>(300);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The peers are released while the QCoreApplication still exists; as a global they would
    // otherwise outlive it.
    g_peers.reset();
    return 0;
}
