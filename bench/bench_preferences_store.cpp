#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <limits>

// The VIP screen saves its whole customer list into the preferences: with
// 200,000 customers that is a 31 MB file. Measured: the time the thread that
// saves (the window's) spends in one save, against the file as it stands.
// `written at once` keeps the whole write on that thread, as every save did;
// `written by the worker` is how a file of this size is saved.

namespace {

using corvane::platform::PreferencesStore;

constexpr int kCustomers = 200000;

QString customerList(int edited)
{
    QJsonArray customers;
    for (int i = 0; i < kCustomers; ++i) {
        customers.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("vip-%1").arg(i, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("name"), QStringLiteral("عميل رقم %1").arg(i)},
            {QStringLiteral("phone"), QStringLiteral("0770%1").arg(1000000 + i)},
            {QStringLiteral("user"), QStringLiteral("u%1").arg(i)},
            {QStringLiteral("profile"), QStringLiteral("30-Day")},
            {QStringLiteral("note"), i == 0 ? QStringLiteral("تعديل %1").arg(edited) : QString()},
            {QStringLiteral("updatedAt"), QStringLiteral("2026-12-17T10:00:00.000000Z")},
        });
    }
    return QString::fromUtf8(QJsonDocument(customers).toJson(QJsonDocument::Compact));
}

void BM_PreferencesVipSizedSave(benchmark::State &state)
{
    const bool onWorker = state.range(0) != 0;
    QTemporaryDir dir;
    PreferencesStore store(dir.filePath(QStringLiteral("shared_preferences.json")));
    store.setBackgroundWriteBytes(onWorker ? PreferencesStore::defaultBackgroundWriteBytes
                                           : std::numeric_limits<qint64>::max());
    const QString key = QStringLiteral("vip_customers_v2_workspace");
    const std::array<QString, 2> lists{customerList(1), customerList(2)};
    store.setString(key, lists[0]);
    store.flush();
    state.counters["file_MB"] = double(QFileInfo(store.filePath()).size()) / (1024.0 * 1024.0);
    int round = 0;
    for (auto _ : state) {
        // Only the saving thread's part is timed: the worker's write is waited
        // for between saves, untimed.
        QElapsedTimer timer;
        timer.start();
        const bool saved = store.setString(key, lists[++round % 2]);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!saved || !store.flush())
            state.SkipWithError("the save failed");
    }
}
BENCHMARK(BM_PreferencesVipSizedSave)
    ->ArgName("onWorker")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
