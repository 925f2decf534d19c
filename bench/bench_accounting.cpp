/*
 * Measures how long it takes to find used voucher cards in router listings, to record the
 * resulting sales, and to reload the accounting controller over a large set of books. The fixtures
 * are generated from loop counters, so each run works on the same cards, names and amounts. The
 * two detection benchmarks work purely in memory, while the other three open a database in a
 * temporary directory that goes away with the fixture. Building the fixtures stays outside the
 * timed part, either before the loop or between PauseTiming and ResumeTiming. The reload
 * benchmarks also check the list sizes at the end, so a load that came back short is reported as
 * an error and not as a good time.
 */
#include "bench/bench_support.h"
#include "core/clock.h"
#include "core/data/app_data_events.h"
#include "core/database/local_app_database.h"
#include "features/accounting/accounting_controller.h"
#include "features/accounting/voucher_usage_detector.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Targets: a reconciliation run (10,000 router rows against 5,000 stock cards)
// under 100 ms of CPU; a reload of the accounting controller over 100,000
// stored records under 300 ms.

// Fixtures build records with only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;

namespace {

// The moment the cards are allocated. The other fixture times are this plus an offset, so no
// session, sale or payment comes before the hand-out.
const Timestamp handOut = Timestamp::fromMilliseconds(1767225600000); // 2026-01-01

// With zero decimal digits the minor unit is the whole unit: yer(1000) is 1,000, not 10.00.
Money yer(qint64 minor)
{
    return Money(minor, QStringLiteral("YER"), 0);
}

// Writes a time with a lower-case English month, in UTC: `handOut` plus 60 seconds becomes
// "jan/01/2026 00:01:00". The month comes from the table and not from a date format, so its
// spelling is fixed here.
QString v6Time(Timestamp t)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QDateTime dt = t.toDateTime().toUTC();
    return QString::fromLatin1(months[dt.date().month() - 1]) + dt.toString(QStringLiteral("/dd/yyyy HH:mm:ss"));
}

// The user names card-0, card-1 and so on are the same ones the listed rows use, and that is what
// lets a row be matched to a card. Changing the pattern in one place and not in the other would
// leave the detectors with nothing to find.
QList<VoucherStockItem> stockCards(int count)
{
    QList<VoucherStockItem> items;
    for (int i = 0; i < count; ++i)
        items.append(VoucherStockItem::checked({.id = QStringLiteral("router-1::card-%1").arg(i),
                                                .routerId = QStringLiteral("router-1"),
                                                .username = QStringLiteral("card-%1").arg(i),
                                                .salesPointId = QStringLiteral("p"),
                                                .profileName = QStringLiteral("1-Day"),
                                                .unitPrice = yer(1000),
                                                .commissionBasisPoints = 1000,
                                                .allocatedAt = handOut}));
    return items;
}

// 2,000 sessions and 8,000 users (v6), or 2,000 sessions and 8,000 assignments
// (v7): 10,000 rows; every tenth card shows use.
struct ListedRows
{
    // One object serves both versions: the sessions go to both detectors, the users to v6 and the
    // assignments to v7.
    QList<RouterRow> sessions, users, assignments;
    ListedRows()
    {
        // Sessions name each twentieth card, from card-0 up to card-39980. With 5,000 stock cards
        // the first 250 sessions hit the stock, and the rest are rows for cards that are not in
        // it. One session in ten is active: card-0, card-200, card-400 and so on.
        for (int i = 0; i < 2000; ++i)
            sessions.append(RouterRow(QVariantMap{{"user", QStringLiteral("card-%1").arg(i * 20)},
                                                  {"active", i % 10 == 0 ? "true" : "false"},
                                                  {"started", v6Time(handOut.addSeconds(60 + i))}}));
        for (int i = 0; i < 8000; ++i) {
            // Cards ending in 5 count as used: 800 of the 8,000 rows, 500 of them among the 5,000
            // stock cards. Session cards end in 0, so the two groups never name the same card.
            const bool used = i % 10 == 5;
            users.append(
                RouterRow(QVariantMap{{"name", QStringLiteral("card-%1").arg(i)},
                                      {"uptime-used", used ? "1h2m" : "0s"},
                                      {"last-seen", used ? v6Time(handOut.addSeconds(3600)) : QStringLiteral("never")},
                                      {"active", "false"}}));
            // The v7 counterpart of the same cards. Those ending in 7 are running, those ending in
            // 5 are used and the others wait. Start and end times are filled in on waiting rows
            // too, so here the state is what tells them apart.
            assignments.append(
                RouterRow(QVariantMap{{"user", QStringLiteral("card-%1").arg(i)},
                                      {"profile", "1-Day"},
                                      {"state", used ? "used" : (i % 10 == 7 ? "running-active" : "waiting")},
                                      {"start-time", v6Time(handOut.addSeconds(120))},
                                      {"end-time", v6Time(handOut.addSeconds(86400))}}));
        }
    }
};

// The rows and cards are built before the loop and are not timed. DoNotOptimize keeps the compiler
// from dropping a result that nobody reads.
void BM_DetectV6(benchmark::State &state)
{
    const ListedRows rows;
    const QList<VoucherStockItem> items = stockCards(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(VoucherUsageDetector::detectV6(rows.sessions, items, rows.users, Timestamp::nowUtc()));
}
// No iteration count is set, so the library picks one by itself. That suits a call that changes
// nothing and can be repeated freely.
BENCHMARK(BM_DetectV6)->Unit(benchmark::kMillisecond);

void BM_DetectV7(benchmark::State &state)
{
    const ListedRows rows;
    // Keyed by the profile name that the stock cards and the assignments both carry, "1-Day".
    const PackageStarts starts{{QStringLiteral("1-Day"), PackageStart::firstLogin}};
    const QList<VoucherStockItem> items = stockCards(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            VoucherUsageDetector::detectV7(rows.assignments, rows.sessions, items, starts, Timestamp::nowUtc()));
}
BENCHMARK(BM_DetectV7)->Unit(benchmark::kMillisecond);

// A fresh database with its repository. The member order matters: `db` opens a file inside `dir`,
// and `repo` is given both `db` and the address of `events`. Members are destroyed in reverse, so
// the repository goes first and the directory last, after the database in it has been released.
struct Books
{
    QTemporaryDir dir;
    std::shared_ptr<LocalAppDatabase> db =
        LocalAppDatabase::openNow(dir.filePath(QStringLiteral("bench.sqlite3")), std::make_shared<SystemClock>());
    AppDataEvents events;
    // The repository asks for its database through a coroutine. The lambda holds its own shared
    // pointer, so the database lives at least as long as the repository that keeps the lambda.
    std::shared_ptr<AccountingRepository> repo = std::make_shared<AccountingRepository>(
        [db = db]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return db; }, &events,
        std::make_shared<SystemClock>());
};

// The whole run after the router's lists arrived: the point's stock read from
// the database, the evidence judged, the sales (one card in ten) recorded.
void BM_ReconciliationRunV6(benchmark::State &state)
{
    const ListedRows rows;
    const QList<VoucherStockItem> items = stockCards(5000);
    Books books;
    int round = 0;
    int sales = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round gets its own namespace, ws-1, ws-2 and so on, and captures the same 5,000
        // cards again, so that a round does not start from cards an earlier one has sold. This
        // setup runs with the timer paused.
        books.db->setNamespace(QStringLiteral("ws-%1").arg(++round));
        QList<LocalAppDatabase::Capture> captures;
        for (const VoucherStockItem &item : items)
            captures.append({QStringLiteral("voucher_stock_item"), item.id, item.toJson(), handOut, false});
        books.db->captureEntities(captures);
        state.ResumeTiming();
        // From here on the time counts: reading the stock, judging the evidence and writing the
        // sales.
        QList<VoucherStockItem> available =
            bench::await(books.repo->loadVoucherStock(QStringLiteral("router-1"), QStringLiteral("p")));
        const auto evidence = VoucherUsageDetector::detectV6(rows.sessions, available, rows.users, books.repo->now());
        QList<AccountingRepository::SaleDetection> detections;
        for (const VoucherStockItem &item : std::as_const(available)) {
            // The evidence is looked up by stock item id, and cards without an entry are skipped.
            // The detections keep the order of the stock list.
            const auto it = evidence.constFind(item.id);
            if (it != evidence.constEnd())
                detections.append({it->source, item, it->observedAt});
        }
        // Overwritten each round, so the counter reports the sales of the last round and not a
        // sum.
        sales = int(bench::await(books.repo->recordVoucherSales(detections)).size());
    }
    state.counters["sales"] = sales;
}
// The count is fixed because each round captures 5,000 cards off the clock; left to choose, the
// library might ask for many more rounds.
BENCHMARK(BM_ReconciliationRunV6)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100,000 stored records: 100 points, 50,000 cards, 40,000 sales, 2,000 sale
// reversals, 1,000 settlements of 30 sales, 5,000 payments, 1,000 payment
// reversals and 900 expenses.
int storeBooks(Books &books)
{
    QList<LocalAppDatabase::Capture> captures;
    // Collects records in memory; nothing reaches the database until the single captureEntities
    // call at the end.
    auto add = [&](const QString &type, const QString &id, const QJsonObject &payload) {
        captures.append({type, id, payload, std::nullopt, false});
    };
    for (int p = 0; p < 100; ++p)
        add(QStringLiteral("sales_point"), QStringLiteral("p%1").arg(p),
            SalesPoint::checked({.id = QStringLiteral("p%1").arg(p),
                                 .name = QStringLiteral("Point %1").arg(p),
                                 .currencyCode = "YER",
                                 .decimalDigits = 0,
                                 .createdAt = handOut,
                                 .updatedAt = handOut})
                .toJson());
    // Cards go round the 100 points by number, so each point gets 500: 400 sold and 100 still
    // available. Cards 0 to 39999 are the sold ones, and the later benchmark relies on card 40000
    // being the first unsold one.
    for (int i = 0; i < 50000; ++i) {
        VoucherStockItem item =
            VoucherStockItem::checked({.id = QStringLiteral("r::c%1").arg(i),
                                       .routerId = "r",
                                       .username = QStringLiteral("c%1").arg(i),
                                       .batchId = "r::b",
                                       .batchTag = "b",
                                       .salesPointId = QStringLiteral("p%1").arg(i % 100),
                                       .profileName = QStringLiteral("Profile %1").arg(i % 8),
                                       .unitPrice = yer(1000),
                                       .commissionBasisPoints = 1000,
                                       .allocatedAt = handOut,
                                       .state = i < 40000 ? VoucherStockState::sold : VoucherStockState::available});
        add(QStringLiteral("voucher_stock_item"), item.id, item.toJson());
        // An available card has no sale, so it adds its stock record and nothing more.
        if (i >= 40000)
            continue;
        // The sale takes the card's id, which gives one sale per card. The amounts agree with each
        // other: 1000 basis points are 10 percent, so 1,000 splits into 100 commission and 900
        // net. Sales are one second apart, the last one 39,999 seconds after the hand-out.
        const VoucherSale sale = VoucherSale::checked({.id = item.id,
                                                       .voucherId = item.id,
                                                       .routerId = "r",
                                                       .username = item.username,
                                                       .salesPointId = item.salesPointId,
                                                       .profileName = item.profileName,
                                                       .grossAmount = yer(1000),
                                                       .commissionBasisPoints = 1000,
                                                       .commissionAmount = yer(100),
                                                       .networkNetAmount = yer(900),
                                                       .soldAt = handOut.addSeconds(i),
                                                       .detectedAt = handOut.addSeconds(i),
                                                       .detectionSource = "session-active"});
        add(QStringLiteral("voucher_sale"), sale.id, sale.toJson());
        // One sale in twenty, so 40,000 sales give 2,000 reversals. Each copies its amounts and
        // times from the sale and shares its id.
        if (i % 20 == 0) {
            VoucherSaleReversal r{.id = sale.id,
                                  .saleId = sale.id,
                                  .voucherId = sale.id,
                                  .routerId = "r",
                                  .username = sale.username,
                                  .salesPointId = sale.salesPointId,
                                  .profileName = sale.profileName,
                                  .grossAmount = sale.grossAmount,
                                  .commissionBasisPoints = 1000,
                                  .commissionAmount = sale.commissionAmount,
                                  .networkNetAmount = sale.networkNetAmount,
                                  .soldAt = sale.soldAt,
                                  .detectedAt = sale.detectedAt,
                                  .detectionSource = sale.detectionSource,
                                  .reason = "bench",
                                  .reversedAt = sale.soldAt,
                                  .createdAt = sale.soldAt};
            add(QStringLiteral("voucher_sale_reversal"), r.id, VoucherSaleReversal::checked(r).toJson());
        }
    }
    for (int s = 0; s < 1000; ++s) {
        QStringList ids;
        // Consecutive blocks of 30: settlement 2 lists cards 60 to 89. The blocks do not overlap,
        // so no sale is settled twice, and together they cover cards 0 to 29999. The last 10,000
        // sales remain unsettled.
        for (int k = 0; k < 30; ++k)
            ids.append(QStringLiteral("r::c%1").arg(s * 30 + k));
        // The totals are those of 30 sales: 30 times 1,000 gross, 100 commission and 900 net.
        // Nothing is received at closing, so the whole 27,000 is outstanding, and the payments
        // follow as records of their own.
        const SalesPointSettlement settlement = SalesPointSettlement::checked(
            {.id = QStringLiteral("s%1").arg(s),
             .salesPointId = QStringLiteral("p%1").arg(s % 100),
             .periodStart = handOut,
             .periodEnd = handOut.addSeconds(s),
             .grossSales = yer(30000),
             .commissionAmount = yer(3000),
             .networkNetDue = yer(27000),
             .receivedAmount = yer(0),
             .outstandingAmount = yer(27000),
             .inventoryValueAtClose = yer(0),
             .saleIds = ids,
             .profileSnapshots = {SettlementProfileSnapshot::checked({"Profile 1", 5, yer(5000)})},
             .createdAt = handOut.addSeconds(s)});
        add(QStringLiteral("sales_point_settlement"), settlement.id, settlement.toJson());
        for (int k = 0; k < 5; ++k) {
            // Five payments of 1,000 for each settlement. The id holds both counters, as in
            // pay7-3, which keeps it unique across settlements.
            const SalesPointPayment payment =
                SalesPointPayment::checked({.id = QStringLiteral("pay%1-%2").arg(s).arg(k),
                                            .salesPointId = settlement.salesPointId,
                                            .settlementId = settlement.id,
                                            .amount = yer(1000),
                                            .method = SalesPointPaymentMethod::cash,
                                            .paidAt = handOut.addSeconds(s + k),
                                            .createdAt = handOut.addSeconds(s + k)});
            add(QStringLiteral("sales_point_payment"), payment.id, payment.toJson());
            // The first payment of each settlement is taken back, which leaves four standing, or
            // 4,000 of the 27,000 due.
            if (k == 0) {
                const SalesPointPaymentReversal r =
                    SalesPointPaymentReversal::checked({.id = payment.id,
                                                        .paymentId = payment.id,
                                                        .salesPointId = payment.salesPointId,
                                                        .settlementId = payment.settlementId,
                                                        .amount = payment.amount,
                                                        .reason = "bench",
                                                        .reversedAt = payment.paidAt,
                                                        .createdAt = payment.paidAt});
                add(QStringLiteral("sales_point_payment_reversal"), r.id, r.toJson());
            }
        }
    }
    for (int e = 0; e < 900; ++e) {
        // Expenses are an hour apart, so 900 of them span about 37 days. They are in a second
        // currency with two decimals, where 2500 means 25.00, and so they carry a rate to YER.
        const NetworkExpense expense = NetworkExpense::checked({.id = QStringLiteral("e%1").arg(e),
                                                                .title = "Fibre",
                                                                .payee = "ISP",
                                                                .reason = "monthly",
                                                                .amount = Money(2500, "USD", 2),
                                                                .expenseDate = handOut.addSeconds(e * 3600),
                                                                .exchangeRateToYer = ExactDecimal{5305, 1},
                                                                .category = NetworkExpenseCategory::internet});
        add(QStringLiteral("network_expense"), expense.id, expense.toJson());
    }
    // One call stores the whole list. The returned count feeds the "records" counter, which shows
    // how much data a reload had to deal with.
    books.db->captureEntities(captures);
    return int(captures.size());
}

// Nothing changed since the last reload: the common case of a reload after
// another feature's write.
void BM_ControllerReload(benchmark::State &state)
{
    // `books` is declared before the controller and therefore outlives it, which is needed because
    // the controller is given the address of `books.events`.
    Books books;
    state.counters["records"] = storeBooks(books);
    AccountingController controller(&books.events, books.repo);
    // No event loop is running here, so events are processed by hand until the controller stops
    // loading. Otherwise the first load would still be going on when the timed reloads start.
    while (controller.loading())
        QCoreApplication::processEvents();
    for (auto _ : state)
        bench::await(controller.reload());
    // The expected sizes come from the stored books: 50,000 cards and 40,000 sales, the reversed
    // ones included. A short list would make the reload look faster than it is.
    if (controller.voucherStock().size() != 50000 || controller.voucherSales().size() != 40000)
        state.SkipWithError("the books were not loaded whole");
}
// Three rounds are enough for a reload this long and keep the run short.
BENCHMARK(BM_ControllerReload)->Unit(benchmark::kMillisecond)->Iterations(3);

// One card sold since the last reload: the stock and sales lists are read
// again, and only their two changed rows parsed.
void BM_ControllerReloadAfterSale(benchmark::State &state)
{
    Books books;
    state.counters["records"] = storeBooks(books);
    AccountingController controller(&books.events, books.repo);
    while (controller.loading())
        QCoreApplication::processEvents();
    // The first unsold card. Each round sells the next one, and cards up to 49999 exist, so there
    // is room for 10,000 rounds. Past that the lookup would find no card, and `item` is
    // dereferenced without a check.
    int card = 40000;
    for (auto _ : state) {
        // Looking up the card and recording its sale happen off the clock; the reload alone is
        // measured. The sale is dated a full day after the hand-out, later than any stored sale.
        state.PauseTiming();
        auto item = bench::await(books.repo->getVoucherStockItem(QStringLiteral("r::c%1").arg(card++)));
        bench::await(
            books.repo->recordVoucherSales({{QStringLiteral("session-active"), *item, handOut.addSeconds(86400)}}));
        state.ResumeTiming();
        bench::await(controller.reload());
    }
    // Each round adds one sale, so after five rounds the controller must hold 40,005.
    if (controller.voucherSales().size() != 40000 + qsizetype(state.iterations()))
        state.SkipWithError("the new sales were not loaded");
}
BENCHMARK(BM_ControllerReloadAfterSale)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The application object comes first because the benchmark bodies process Qt events. The
// benchmarks registered themselves through the BENCHMARK lines before main began, and Initialize
// takes the library's own flags out of the arguments.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
