/*
 * Times two accounting screens, painting included, against books kept in a real database file in a
 * temporary directory. The base fixture opens the database, fills it through the accounting
 * controller and puts that controller into a provider container, from which the screens are built.
 * A larger fixture derives from it and adds sold cards for the reports page. Each benchmark shows
 * its screen first and then times a change followed by an immediate repaint.
 */
#include "bench/bench_screens.h"
#include "core/clock.h"
#include "core/app_controller.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/ui/accounting_reports_screen.h"
#include "features/accounting/ui/sales_point_workspace_screen.h"

#include <QLineEdit>
#include <QTemporaryDir>

// Targets: a point's workspace over 5,000 stock cards filters one keystroke of
// the search (the cards redrawn and painted) in under 30 ms; the reports page
// over 100,000 sales refreshes (figures, ledgers, painting) in under 300 ms.

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;

namespace {

// Books in a real database file: one point holding 5,000 cards of two profiles.
struct World
{
    // Members are destroyed in reverse order, so the directory goes last, after the database in
    // it, and the events outlive the repository and controller that hold a pointer to them. The
    // database's initialiser also uses dir, so the order must stay.
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("books.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    std::shared_ptr<AccountingRepository> repo;
    std::shared_ptr<AccountingController> books;
    ProviderContainer container;
    QString pointId;

    World()
    {
        db->setNamespace(QStringLiteral("ws"));
        // The lambda captures this, so a World must stay at one address for as long as the
        // repository lives.
        repo = std::make_shared<AccountingRepository>(
            [this]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> {
                std::shared_ptr<LocalAppDatabase> database = db;
                co_return database;
            },
            &events, std::make_shared<SystemClock>());
        books = std::make_shared<AccountingController>(&events, repo);
        bench::await(books->reload());
        const auto point = bench::await(books->createSalesPoint(
            {.currencyCode = "OMR", .decimalDigits = 3, .defaultCommissionBasisPoints = 1000, .name = "بقالة النور"}));
        pointId = point.id;
        for (const QString &profile : {QStringLiteral("1-Day"), QStringLiteral("1-Week")}) {
            QStringList users;
            // Usernames start with the profile in lower case, such as 1-day-card-12, which the
            // search queries below depend on.
            for (int i = 0; i < 2500; ++i)
                users.append(profile.toLower() + QStringLiteral("-card-%1").arg(i));
            bench::await(books->registerVoucherBatch({.batchTag = profile,
                                                      .commissionBasisPoints = 1000,
                                                      .profileName = profile,
                                                      .routerId = "router-1",
                                                      .salesPointId = pointId,
                                                      .unitPrice = Money(1500, "OMR", 3),
                                                      .usernames = users}));
        }
        // Screens built from this container get this controller, already filled, instead of one
        // the provider would make.
        container.overrideWithValue(accountingControllerProvider, books);
    }
    // Runs while the repository, the events and the database are still alive, as members are
    // destroyed only after this body.
    ~World() { books->dispose(); }
};

// Empty until the benchmark runner, which main hands it to, has a world in it; the search
// benchmark uses it without a check.
std::unique_ptr<World> g_world;

// 100,000 sales of 100,000 cards over ten points.
struct SalesWorld : World
{
    SalesWorld()
    {
        // The base constructor has already run, so these ten points come on top of its one point,
        // whose cards stay unsold.
        QList<AccountingRepository::SaleDetection> detections;
        for (int p = 0; p < 10; ++p) {
            const auto point = bench::await(books->createSalesPoint({.currencyCode = "OMR",
                                                                     .decimalDigits = 3,
                                                                     .defaultCommissionBasisPoints = 1000,
                                                                     .name = QStringLiteral("نقطة %1").arg(p)}));
            QStringList users;
            for (int i = 0; i < 10000; ++i)
                users.append(QStringLiteral("p%1-card-%2").arg(p).arg(i));
            bench::await(books->registerVoucherBatch({.batchTag = QStringLiteral("b%1").arg(p),
                                                      .commissionBasisPoints = 1000,
                                                      .profileName = p % 2 ? "1-Day" : "1-Week",
                                                      .routerId = "router-1",
                                                      .salesPointId = point.id,
                                                      .unitPrice = Money(1500, "OMR", 3),
                                                      .usernames = users}));
        }
        // The cards to sell are picked from voucherStock() below, so the books are read again
        // first.
        bench::await(books->reload());
        const Timestamp now = Timestamp::nowUtc();
        int i = 0;
        // i advances only for cards that are sold. Sale times step back a minute each and start
        // over after 20,000, so the sales cover just under 14 days before now, five to each
        // minute.
        for (const VoucherStockItem &item : books->voucherStock())
            if (item.salesPointId != pointId)
                detections.append({QStringLiteral("session-active"), item, now.addSeconds(-60 * (i++ % 20000))});
        // Recorded through the repository and not the controller, so the reload after it brings
        // the sales into the controller.
        bench::await(repo->recordVoucherSales(detections));
        bench::await(books->reload());
        // Gives whoever asks for the app controller a null pointer, so no real one is built.
        container.overrideWithValue(appControllerProvider, std::shared_ptr<AppController>());
    }
};

void BM_WorkspaceSearchKeystroke(benchmark::State &state)
{
    SalesPointWorkspaceScreen screen(g_world->container, g_world->pointId);
    bench::showScreen(screen, QSize(1280, 720));
    // Each query differs from the one before, also when the list wraps from empty to "1", so every
    // pass changes the text. The first two occur in all 5,000 usernames, "1-d" in 2,500 and the
    // fourth in 111: 12, 120 to 129 and 1200 to 1299.
    const QStringList queries{QStringLiteral("1"), QStringLiteral("1-"), QStringLiteral("1-d"),
                              QStringLiteral("1-day-card-12"), QString()};
    int i = 0;
    for (auto _ : state) {
        screen.searchEdit()->setText(queries[i++ % queries.size()]);
        // repaint() paints at once, where update() would leave the work to the event loop, outside
        // the measured pass.
        screen.repaint();
    }
    state.counters["cards"] = double(g_world->books->voucherStock().size());
}
// Wall time is used so that work done on other threads counts too.
BENCHMARK(BM_WorkspaceSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ReportsRefresh(benchmark::State &state)
{
    // Static because the library may call this function several times to reach the minimum time,
    // and the books are slow to fill. It is built only if this benchmark is run.
    static SalesWorld world;
    AccountingReportsScreen screen(world.container);
    bench::showScreen(screen, QSize(1280, 720));
    for (auto _ : state) {
        screen.refreshNow();
        screen.repaint();
    }
    state.counters["sales"] = double(world.books->voucherSales().size());
}
BENCHMARK(BM_ReportsRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    return bench::runScreenBenchmarks(argc, argv, g_world);
}
