#include "core/timestamp.h"

#include <benchmark/benchmark.h>

// Sync compares update times of thousands of records: parsing and writing
// them must stay cheap.
static void BM_TimestampParse(benchmark::State &state)
{
    const QString text = QStringLiteral("2024-05-01T10:20:30.123456Z");
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::Timestamp::parse(text));
}
BENCHMARK(BM_TimestampParse);

static void BM_TimestampWrite(benchmark::State &state)
{
    const auto ts = corvane::Timestamp::fromMicroseconds(1714558830123456);
    for (auto _ : state)
        benchmark::DoNotOptimize(ts.toIso8601());
}
BENCHMARK(BM_TimestampWrite);

BENCHMARK_MAIN();
