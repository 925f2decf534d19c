#include "bench/bench_support.h"
#include "core/clock.h"
#include "core/auth/router_credential_cipher.h"
#include "core/auth/router_credential_vault.h"
#include "core/database/local_app_database.h"
#include "platform/secure_key_value_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

using bench::await;

constexpr int routerCount = 1000;

// A workspace of 1000 routers, each with a password stored on this device.
struct Workspace
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> database =
        LocalAppDatabase::openNow(dir.filePath("corvane.sqlite3"), std::make_shared<SystemClock>());
    std::shared_ptr<platform::MemorySecureStore> secure = std::make_shared<platform::MemorySecureStore>();
    RouterCredentialVault vault{secure};
    int generation = 0;

    Workspace() { await(vault.unlockWithPassword(QStringLiteral("account password"), QStringLiteral("user-1"))); }

    // A fresh namespace holding the routers and no credential records yet.
    void fill()
    {
        const QString ns = QStringLiteral("ws-%1").arg(++generation);
        database->setNamespace(ns);
        QList<LocalAppDatabase::Capture> profiles;
        for (int i = 0; i < routerCount; ++i) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            profiles.append({.entityType = QStringLiteral("router_profile"),
                             .entityId = id,
                             .payload = QJsonObject{{"id", id}, {"host", "10.0.0.1"}, {"workspaceId", ns}}});
            await(secure->write(QStringLiteral("cv_router_password_%1_%2").arg(ns, id),
                                QStringLiteral("router-password-%1").arg(i)));
        }
        database->captureEntities(profiles);
    }
};

} // namespace

// Unlocking with the account password: one PBKDF2 derivation (210000 rounds)
// on a worker thread, plus the key's storage.
static void BM_VaultUnlockWithPassword(benchmark::State &state)
{
    auto secure = std::make_shared<platform::MemorySecureStore>();
    RouterCredentialVault vault(secure);
    for (auto _ : state)
        await(vault.unlockWithPassword(QStringLiteral("account password"), QStringLiteral("user-1")));
}
BENCHMARK(BM_VaultUnlockWithPassword)->Unit(benchmark::kMillisecond);

// The derivation alone, on the calling thread.
static void BM_VaultKeyDerivation(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RouterCredentialCipher::deriveKey(QStringLiteral("account password"), QStringLiteral("user-1")));
}
BENCHMARK(BM_VaultKeyDerivation)->Unit(benchmark::kMillisecond);

// Capturing 1000 local passwords that have no record yet: 1000 encryptions and
// one transaction of 1000 writes.
static void BM_VaultCaptureNew1000(benchmark::State &state)
{
    Workspace workspace;
    for (auto _ : state) {
        state.PauseTiming();
        workspace.fill();
        state.ResumeTiming();
        if (await(workspace.vault.capture(*workspace.database)) != routerCount)
            state.SkipWithError("not every credential was captured");
    }
    state.SetItemsProcessed(state.iterations() * routerCount);
}
BENCHMARK(BM_VaultCaptureNew1000)->Unit(benchmark::kMillisecond);

// The steady state before every push: 1000 records that already match their
// local passwords are opened and compared, nothing is written.
static void BM_VaultCaptureUnchanged1000(benchmark::State &state)
{
    Workspace workspace;
    workspace.fill();
    await(workspace.vault.capture(*workspace.database));
    for (auto _ : state) {
        if (await(workspace.vault.capture(*workspace.database)) != 0)
            state.SkipWithError("an unchanged credential was written");
    }
    state.SetItemsProcessed(state.iterations() * routerCount);
}
BENCHMARK(BM_VaultCaptureUnchanged1000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
