/*
 * Measures the restoring of workspace backups: the time taken, the longest stall of the calling
 * thread, and the memory used when an archive is refused. A source Installation is filled and
 * packed by its own BackupService, and the bytes are then restored into a fresh target
 * Installation. The good archives are built on first use and kept in function statics, before the
 * timed loop of the benchmark that asks for them. The archives to be refused are zipped by hand.
 * Restores are awaited on the main thread, so main makes the application object before it runs
 * them.
 */
#include "bench/bench_support.h"
#include "core/clock.h"
#include "core/backup/backup_service.h"
#include "core/database/local_app_database.h"
#include "main/app_composition.h"
#include "platform/app_directories.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <QBuffer>

#include <benchmark/benchmark.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <algorithm>
#include <map>
#include <sys/resource.h>
#include <zlib.h>

// Target: restoring a backup of 10,000 entities and 200 files (with their
// preferences) in under 2 s, in merge and in replace mode.

using namespace corvane;

namespace {

constexpr int entityCount = 10000;
constexpr int fileCount = 200;
const QString workspace = QStringLiteral("ws-bench");

// The content follows from the index alone, so source and target can make matching or differing
// rows at will: 1234 gives card-1234, price 1002 (1234 % 7 is 2) and batch 12.
QJsonObject payloadFor(int i)
{
    return {{QStringLiteral("username"), QStringLiteral("card-%1").arg(i)},
            {QStringLiteral("profile"), QStringLiteral("1-Day")},
            {QStringLiteral("price"), 1000 + i % 7},
            {QStringLiteral("notes"), QStringLiteral("sold at the corner shop, batch %1").arg(i / 100)}};
}

// One installation: its database, preferences and documents.
struct Installation
{
    // Declared first because the members below take their paths from it, and so removed last,
    // after they have let go of their files.
    QTemporaryDir dir;
    std::shared_ptr<platform::PreferencesStore> preferences =
        std::make_shared<platform::PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<platform::RootedAppDirectories> directories =
        std::make_shared<platform::RootedAppDirectories>(dir.path());
    std::shared_ptr<LocalAppDatabase> database =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("db.sqlite3")), std::make_shared<SystemClock>());

    // The template folder and the preference keys in fullArchive carry this same name, so that
    // rows, files and preferences belong to one workspace.
    Installation() { database->setNamespace(workspace); }
    // The service is handed the database itself, not the shared pointer, so the Installation has
    // to outlive it.
    BackupService service()
    {
        return BackupService(*database, preferences, directories, std::make_shared<SystemClock>());
    }
};

// The archive of a full installation, made by the application's own writer.
QByteArray fullArchive()
{
    Installation source;
    QList<LocalAppDatabase::Capture> captures;
    for (int i = 0; i < entityCount; ++i)
        captures.append({QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(i), payloadFor(i)});
    source.database->captureEntities(captures);
    const QString templates = source.directories->documentsDir() + QStringLiteral("/voucher_templates/") + workspace;
    QDir().mkpath(templates);
    QByteArray image(24 * 1024, '\0');
    // Steps through the values 0 to 250 in a scattered order that repeats every 251 bytes (0, 131,
    // 11, ...), so the image is not one long run of zeros. With 24 KiB in each of the 200 files,
    // the documents come to about 4.7 MiB.
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 131) % 251);
    for (int i = 0; i < fileCount; ++i) {
        QFile file(templates + QStringLiteral("/template-%1.png").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(image);
    }
    // One key for each of 50 routers, r0 to r49, under the workspace's name.
    for (int i = 0; i < 50; ++i)
        source.preferences->setString(QStringLiteral("voucher_printed_users_v4_%1_r%2").arg(workspace).arg(i),
                                      QStringLiteral("[\"u1\",\"u2\"]"));
    auto writer = source.service();
    // The bytes are taken out of the package before the source and its temporary directory go
    // away.
    return bench::await(writer.createPackage(false)).bytes;
}

const QByteArray &archive()
{
    // Built by the first call only; both modes of BM_RestoreBackup then read the same bytes.
    static const QByteArray bytes = fullArchive();
    return bytes;
}

void BM_RestoreBackup(benchmark::State &state)
{
    const bool replace = state.range(0) != 0;
    const QByteArray &bytes = archive();
    for (auto _ : state) {
        state.PauseTiming();
        Installation target;
        // Half the records already there, so that merge compares as well as writes.
        QList<LocalAppDatabase::Capture> captures;
        // Fills the even ids, sale-0 to sale-9998, with the payload of half their number: sale-2
        // holds card-1 here but card-2 in the archive. Only sale-0 is equal on both sides, so
        // merge meets conflicting rows as well as absent ones.
        for (int i = 0; i < entityCount / 2; ++i)
            captures.append({QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(i * 2), payloadFor(i)});
        target.database->captureEntities(captures);
        auto writer = target.service();
        state.ResumeTiming();
        const auto result = bench::await(writer.restoreBytes(bytes, replace));
        benchmark::DoNotOptimize(result);
        // The result is tested before it is read. Merge too must report all 10,000 entities,
        // though 5,000 of the ids were in the target beforehand.
        if (!result || result->files != fileCount || result->entities != entityCount)
            state.SkipWithError("the restore did not bring everything back");
    }
    state.SetItemsProcessed(state.iterations() * (entityCount + fileCount));
}
// The iteration count is fixed because the untimed filling of a target costs real time as well,
// and the library would otherwise choose the count itself.
BENCHMARK(BM_RestoreBackup)->Arg(0)->Arg(1)->ArgName("replace")->Unit(benchmark::kMillisecond)->Iterations(3);

// A workspace of `rows` sales: its backup archive and its database export.
struct FullWorkspace
{
    QByteArray archive;
    QJsonObject exported;
};
const FullWorkspace &fullWorkspace(int rows)
{
    // A map does not move its elements when others are added, so the references handed out stay
    // valid when another row count is asked for. Benchmarks with the same count share one build.
    static std::map<int, FullWorkspace> made;
    auto found = made.find(rows);
    if (found != made.end())
        return found->second;
    Installation source;
    QList<LocalAppDatabase::Capture> captures;
    for (int i = 0; i < rows; ++i)
        captures.append({QStringLiteral("voucher_sale"), QStringLiteral("sale-%1").arg(i), payloadFor(i)});
    source.database->captureEntities(captures);
    auto writer = source.service();
    return made[rows] = {bench::await(writer.createPackage(false)).bytes, source.database->exportJson()};
}

// What the restore did before its rows went to a worker: the import on the
// calling (GUI) thread, which stalled it for the whole import.
void BM_ImportRowsOnThisThread(benchmark::State &state)
{
    const int rows = int(state.range(0));
    // Starts from the exported JSON and not from the archive, so no unpacking is in the time.
    const QJsonObject &exported = fullWorkspace(rows).exported;
    for (auto _ : state) {
        state.PauseTiming();
        Installation target;
        state.ResumeTiming();
        benchmark::DoNotOptimize(target.database->importJsonNow(exported, false));
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ImportRowsOnThisThread)->Arg(200000)->ArgName("rows")->Unit(benchmark::kMillisecond)->Iterations(1);

// The GUI thread's longest stall while a backup of as many rows as a
// workspace holds is restored: a 1 ms timer on the thread notes the widest
// gap between its ticks, from the call until the restore has ended.
void BM_RestoreStall(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QByteArray &bytes = fullWorkspace(rows).archive;
    double longest = 0;
    bench::StallProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        Installation target;
        auto writer = target.service();
        state.ResumeTiming();
        // Started once the target is made and stopped before the result is checked, so that only
        // gaps during the restore count.
        probe.start();
        const auto result = bench::await(writer.restoreBytes(bytes, false));
        probe.stop();
        longest = std::max(longest, probe.longestMs());
        if (!result || result->entities != rows)
            state.SkipWithError("the restore did not bring every row back");
    }
    state.counters["longest_stall_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RestoreStall)->Arg(200000)->ArgName("rows")->Unit(benchmark::kMillisecond)->Iterations(1);

// The same restore while the program goes on writing on the GUI thread's
// connection (a capture, a sale) every 200 ms: every write is done, and the
// thread's longest stall is noted.
void BM_RestoreWhileWriting(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const bool replace = state.range(1) != 0;
    const QByteArray &bytes = fullWorkspace(rows).archive;
    double longest = 0;
    int written = 0;
    int failed = 0;
    bench::StallProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        Installation target;
        auto writer = target.service();
        // Declared after the target its handler writes to, so the timer is gone before the
        // database is.
        QTimer writes;
        writes.setInterval(200);
        QObject::connect(&writes, &QTimer::timeout, [&] {
            try {
                // The id counts attempts, not successes: after three writes and one failure the
                // next is during-4, so no id is used twice.
                target.database->captureEntityNow(QStringLiteral("voucher_sale"),
                                                  QStringLiteral("during-%1").arg(written + failed),
                                                  {{QStringLiteral("n"), written}});
                ++written;
            } catch (const DatabaseError &) {
                // A failed write is counted here, since an exception must not travel out through
                // Qt's event loop.
                ++failed;
            }
        });
        state.ResumeTiming();
        probe.start();
        // The first write comes 200 ms into the restore; a shorter restore would report no writes
        // at all.
        writes.start();
        const auto result = bench::await(writer.restoreBytes(bytes, replace));
        writes.stop();
        probe.stop();
        longest = std::max(longest, probe.longestMs());
        // The count is that of the archive's rows; those written meanwhile are not expected in it.
        if (!result || result->entities != rows)
            state.SkipWithError("the restore did not bring every row back");
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["writes_done"] = written;
    state.counters["writes_failed"] = failed;
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RestoreWhileWriting)
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->ArgNames({"rows", "replace"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Archives a hostile or unlucky peer may hand over, each refused. Run one at
// a time (--benchmark_filter=BM_RefuseArchive/case:N) to read its own peak.
enum HostileCase { bigTemplates = 0, millionRows = 1, zeroMembers = 2 };

// Packs the members in list order, in memory, at the strongest compression, so that long runs of
// equal bytes shrink to very little.
QByteArray zipWith(const QList<QPair<QString, QByteArray>> &members)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const auto &[name, bytes] : members) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(name);
        info.uncompressedSize = static_cast<ulong>(bytes.size());
        file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_BEST_COMPRESSION);
        file.write(bytes);
        file.close();
    }
    // Closing writes the zip's central directory; the buffer is not a complete archive before
    // that.
    zip.close();
    return buffer.data();
}

// Every case opens with the same manifest, so the cases differ only in the members that follow it.
QByteArray hostileArchive(int which)
{
    const QByteArray manifest = R"({"format": "corvane-backup", "formatVersion": 1, "workspaceId": "ws-bench"})";
    QList<QPair<QString, QByteArray>> members{{QStringLiteral("manifest.json"), manifest}};
    switch (which) {
    case bigTemplates: {
        // Four members of 250 MiB unpack to 1000 MiB, while deflate shrinks zeros about a
        // thousandfold. The copies in the list share this one buffer, so making them does not take
        // four times the memory.
        const QByteArray zeros(250 * 1024 * 1024, '\0');
        for (int i = 0; i < 4; ++i)
            members.append({QStringLiteral("files/voucher_templates/ws-bench/t%1.png").arg(i), zeros});
        break;
    }
    case millionRows: {
        QByteArray rows = "{\"entities\": [";
        for (int i = 0; i < 1000000; ++i) {
            if (i)
                rows += ',';
            // A row with a six-digit number takes 63 characters and a comma, so a million of them
            // make about 64 MB of JSON in a single member.
            rows += R"({"entityType":"voucher_sale","entityId":"s)" + QByteArray::number(i) + R"(","payload":{}})";
        }
        rows += "]}";
        members.append({QStringLiteral("database.json"), rows});
        break;
    }
    case zeroMembers: {
        const QByteArray zeros(250 * 1024 * 1024, '\0');
        // Five members make 1250 MiB unpacked, under a folder other than the templates' one.
        for (int i = 0; i < 5; ++i)
            members.append({QStringLiteral("files/other/z%1.bin").arg(i), zeros});
        break;
    }
    }
    return zipWith(members);
}

void BM_RefuseArchive(benchmark::State &state)
{
    const QByteArray bytes = hostileArchive(static_cast<int>(state.range(0)));
    QString failure;
    for (auto _ : state) {
        Installation target;
        auto writer = target.service();
        // Here the exception is the expected outcome: its text is kept for the label, and an empty
        // text means that nothing was thrown.
        try {
            bench::await(writer.restoreBytes(bytes, false));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure.isEmpty())
            state.SkipWithError("the archive was restored");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["archive_KiB"] = double(bytes.size()) / 1024;
    // Linux gives ru_maxrss in KiB, hence the division. It is the highest value since the process
    // began, with the making of the archive included.
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024;
    state.SetLabel(failure.left(60).toStdString());
}
BENCHMARK(BM_RefuseArchive)
    ->Arg(bigTemplates)
    ->Arg(millionRows)
    ->Arg(zeroMembers)
    ->ArgName("case")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The timers behind the stall probe and the writes need an application object and its event
    // loop.
    QCoreApplication app(argc, argv);
    registerFeatures();
    // Takes the library's own flags, such as --benchmark_filter, out of the arguments.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
