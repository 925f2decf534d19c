/*
 * Times the accounting calculators and the PDF builder on made-up books held in memory. The books
 * are computed from loop counters and a fixed date, so the input is the same on each run; they are
 * built on first use and then shared, read-only, by the benchmarks. Small helpers pass the lists
 * to the two calculators, and the PDF benchmark feeds the results of both into the builder, timing
 * the build alone. main deals with the --busy case first, then sets up Qt, and only then lets the
 * benchmark library run.
 */
#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/reports/accounting_reports_calculator.h"
#include "platform/process_memory.h"

#include "bench/bench_neighbour.h"

#include <QGuiApplication>

#include <optional>

#include <benchmark/benchmark.h>

// Targets: the reports calculator and the correction analytics over 100,000
// sales and 10,000 payments under 200 ms together; the financial report PDF
// of that workspace (its sales log cut to the newest 1,000) under 1 s of
// CPU, alone and beside a busy second process (this program started again
// with --busy, spinning two threads), each with the machine's load average;
// the first build in the process (cold font and shaping caches) is reported
// apart as `firstCpuMs`.

// Fixtures build records with only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;

namespace {

// The times in the workspace are offsets from this instant and not from the clock, so the
// one-month filter cuts the data at the same sale on every run.
const Timestamp start = Timestamp::fromMilliseconds(1767225600000); // 2026-01-01

// With zero decimal digits a minor unit is a whole unit: yer(500) is 500, not 5.00.
Money yer(qint64 minor)
{
    return Money(minor, QStringLiteral("YER"), 0);
}

// 20 sales points, 4 profiles, 110,000 cards of which 100,000 sold over 90
// days (one in fifty reversed, half of those re-armed), 2,000 settlements
// (one in a hundred reversed) and 10,000 payments (one in fifty reversed).
struct Workspace
{
    // The lists refer to each other by id only: a sale holds its card's id, a reversal its sale's,
    // a payment its settlement's. An id format changed in one place must still match where it is
    // copied.
    QList<SalesPoint> points;
    QList<VoucherStockItem> stock;
    QList<VoucherSale> sales;
    QList<VoucherSaleReversal> saleReversals;
    QList<VoucherStockRearm> rearms;
    QList<SalesPointSettlement> settlements;
    QList<SalesPointSettlementReversal> settlementReversals;
    QList<SalesPointPayment> payments;
    QList<SalesPointPaymentReversal> paymentReversals;

    Workspace()
    {
        // Arabic and Latin names are mixed. A card's profile is picked by i % 4, so the order here
        // also fixes the price: the first costs 500 and the last 2,000.
        const QStringList profiles{QStringLiteral("ساعة"), QStringLiteral("يوم"), QStringLiteral("Gold"),
                                   QStringLiteral("أسبوع")};
        for (int p = 0; p < 20; ++p)
            points.append(SalesPoint::checked({.id = QStringLiteral("p%1").arg(p),
                                               .name = QStringLiteral("نقطة %1").arg(p),
                                               .currencyCode = QStringLiteral("YER"),
                                               .decimalDigits = 0,
                                               .createdAt = start,
                                               .updatedAt = start}));
        // Sales of each point not yet put into a settlement, in order of sale.
        QHash<QString, QList<VoucherSale>> open;
        for (int i = 0; i < 110000; ++i) {
            // Because 4 divides 20, a point sells a single profile at a single price: p7 gets only
            // cards with i % 4 == 3, at 2,000 each. Changing either divisor can mix prices within
            // a point and so change the settlement sums.
            const QString point = QStringLiteral("p%1").arg(i % 20);
            const QString profile = profiles[i % 4];
            const Money price = yer(500 * (1 + i % 4));
            VoucherStockItem item = VoucherStockItem::checked({.id = QStringLiteral("r::u%1").arg(i),
                                                               .routerId = QStringLiteral("r"),
                                                               .username = QStringLiteral("u%1").arg(i),
                                                               .salesPointId = point,
                                                               .profileName = profile,
                                                               .unitPrice = price,
                                                               .commissionBasisPoints = 1000,
                                                               .allocatedAt = start.addSeconds(i)});
            // Cards from 100,000 up stay unsold and go into the stock as first made, so the stock
            // list is longer than the sales list.
            if (i < 100000) {
                item = item.copyWith(VoucherStockState::sold);
                // 1,000 basis points are 10%: a price of 500 gives a commission of 50 and a net of
                // 450. The four prices all divide evenly, so rounding plays no part in the totals.
                const Money commission = price.commissionForBasisPoints(1000);
                // Sales come 77 seconds apart, so the last one falls about 89 days after the
                // start. A card is allocated at i seconds and sold at 60 + 77 * i, which keeps
                // each sale later than its card's allocation.
                const VoucherSale sale = VoucherSale::checked({.id = QStringLiteral("s%1").arg(i),
                                                               .voucherId = item.id,
                                                               .routerId = item.routerId,
                                                               .username = item.username,
                                                               .salesPointId = point,
                                                               .profileName = profile,
                                                               .grossAmount = price,
                                                               .commissionBasisPoints = 1000,
                                                               .commissionAmount = commission,
                                                               .networkNetAmount = price - commission,
                                                               .soldAt = start.addSeconds(60 + i * 77),
                                                               .detectedAt = start.addSeconds(120 + i * 77),
                                                               .detectionSource = QStringLiteral("session-active")});
                sales.append(sale);
                open[point].append(sale);
                // This hits i = 7, 57, 107 and so on, which belong to p7 and p17 in turn, so only
                // these two points have reversed sales. A reversed sale stays in its open cycle
                // and is settled with the others.
                if (i % 50 == 7) {
                    const VoucherSaleReversal r = VoucherSaleReversal::of(
                        sale, QStringLiteral("خطأ"), sale.soldAt.addSeconds(3600), sale.soldAt.addSeconds(3600));
                    saleReversals.append(r);
                    // Of the reversed sales, those with i % 100 == 7 all belong to p7, so p17's
                    // are never re-armed. The times keep the order of events: reversed, verified
                    // 30 seconds later, re-armed 60 seconds after the reversal.
                    if (i % 100 == 7)
                        rearms.append(VoucherStockRearm::checked({.id = sale.id,
                                                                  .saleId = sale.id,
                                                                  .saleReversalId = r.id,
                                                                  .voucherId = sale.voucherId,
                                                                  .routerId = sale.routerId,
                                                                  .username = sale.username,
                                                                  .salesPointId = sale.salesPointId,
                                                                  .profileName = sale.profileName,
                                                                  .newLifecycleId = QStringLiteral("l2"),
                                                                  .reversalReason = r.reason,
                                                                  .rearmedAt = r.reversedAt.addSeconds(60),
                                                                  .routerVerifiedAt = r.reversedAt.addSeconds(30),
                                                                  .verificationSource = QStringLiteral("v7"),
                                                                  .createdAt = r.reversedAt.addSeconds(60)}));
                }
                // Every 50 sales of a point close a cycle.
                QList<VoucherSale> &cycle = open[point];
                // A point's sales are 20 apart in i, so p0 closes its first cycle at i = 980 and
                // p19 at 999. Settlement n therefore belongs to point n % 20. Each point has 5,000
                // sales, a multiple of 50, so no sale is left unsettled at the end.
                if (cycle.size() == 50) {
                    // The sums come from the sales themselves, so gross equals commission plus
                    // net. For p0, 50 sales of 500 give 25,000 gross, 2,500 commission and 22,500
                    // net.
                    qint64 gross = 0, commissionSum = 0, net = 0;
                    QStringList ids;
                    for (const VoucherSale &s : cycle) {
                        gross += s.grossAmount.minorUnits();
                        commissionSum += s.commissionAmount.minorUnits();
                        net += s.networkNetAmount.minorUnits();
                        ids.append(s.id);
                    }
                    // Taken before the append, so n is the index this settlement will have in the
                    // list; its id, its payments' ids and the choice of reversed payments all
                    // build on it.
                    const int n = int(settlements.size());
                    // Sales arrive in time order, so the first in the cycle opens the period. The
                    // period ends 10 seconds after the last sale, well before the point's next one
                    // 1,540 seconds later, so a point's periods do not overlap. The settlement
                    // records nothing as received; the payments are separate records made after
                    // it.
                    const SalesPointSettlement s =
                        SalesPointSettlement::checked({.id = QStringLiteral("set%1").arg(n),
                                                       .salesPointId = point,
                                                       .periodStart = cycle.first().soldAt,
                                                       .periodEnd = sale.soldAt.addSeconds(10),
                                                       .grossSales = yer(gross),
                                                       .commissionAmount = yer(commissionSum),
                                                       .networkNetDue = yer(net),
                                                       .receivedAmount = yer(0),
                                                       .outstandingAmount = yer(net),
                                                       .inventoryValueAtClose = yer(0),
                                                       .saleIds = ids,
                                                       .createdAt = sale.soldAt.addSeconds(10)});
                    settlements.append(s);
                    // cycle refers to the list inside the hash, so this starts the point's next
                    // cycle. Without it the size would pass 50 and the point would never settle
                    // again.
                    cycle.clear();
                    for (int k = 0; k < 5; ++k) {
                        // Five payments of a sixth each leave a sixth of the net unpaid: of
                        // 22,500, five times 3,750 is paid and 3,750 stays due. They come 10 to 50
                        // minutes after the period ends, so the later ones fall inside the point's
                        // next period.
                        const SalesPointPayment pay =
                            SalesPointPayment::checked({.id = QStringLiteral("pay%1-%2").arg(n).arg(k),
                                                        .salesPointId = point,
                                                        .settlementId = s.id,
                                                        .amount = yer(net / 6),
                                                        .method = SalesPointPaymentMethod::cash,
                                                        .paidAt = s.periodEnd.addSeconds(600 * (k + 1)),
                                                        .createdAt = s.periodEnd.addSeconds(600 * (k + 1))});
                        payments.append(pay);
                        // n * 5 + k numbers the payments across all settlements. The remainder 3
                        // means k = 3 with n a multiple of 10, so the fourth payment of every
                        // tenth settlement is reversed, and only p0 and p10 are touched.
                        if ((n * 5 + k) % 50 == 3)
                            paymentReversals.append(
                                SalesPointPaymentReversal::checked({.id = pay.id,
                                                                    .paymentId = pay.id,
                                                                    .salesPointId = pay.salesPointId,
                                                                    .settlementId = pay.settlementId,
                                                                    .amount = pay.amount,
                                                                    .reason = QStringLiteral("مكرر"),
                                                                    .reversedAt = pay.paidAt.addSeconds(60),
                                                                    .createdAt = pay.paidAt.addSeconds(60)}));
                    }
                }
            }
            stock.append(item);
        }
        // Runs once all settlements exist. Multiples of 100 are multiples of 20 too, so every
        // reversed settlement belongs to p0, and each also has a reversed payment. The reversal
        // comes a day after the period ends, later than the settlement's payments and their
        // reversals.
        for (int n = 0; n < settlements.size(); n += 100) {
            const SalesPointSettlement &s = settlements[n];
            settlementReversals.append(
                SalesPointSettlementReversal::checked({.id = s.id,
                                                       .settlementId = s.id,
                                                       .salesPointId = s.salesPointId,
                                                       .periodStart = s.periodStart,
                                                       .periodEnd = s.periodEnd,
                                                       .grossSales = s.grossSales,
                                                       .commissionAmount = s.commissionAmount,
                                                       .networkNetDue = s.networkNetDue,
                                                       .receivedAmount = s.receivedAmount,
                                                       .outstandingAmount = s.outstandingAmount,
                                                       .inventoryValueAtClose = s.inventoryValueAtClose,
                                                       .saleIds = s.saleIds,
                                                       .reason = QStringLiteral("خطأ"),
                                                       .reversedAt = s.periodEnd.addSeconds(86400),
                                                       .createdAt = s.periodEnd.addSeconds(86400)}));
        }
    }
};

// The function-local static is built by the first call and kept until the process ends. Callers
// that time something must trigger that call before their loop, or the first iteration pays for
// building the fixture.
const Workspace &workspace()
{
    static const Workspace w;
    return w;
}

AccountingReportFilters allPeriods()
{
    return AccountingReportFilters(AccountingReportRange::open());
}

// Nothing is cached: each call runs the whole calculation again, which is what lets the benchmark
// loop call it repeatedly.
AccountingReportResult report(const AccountingReportFilters &filters)
{
    const Workspace &w = workspace();
    return AccountingReportsCalculator::build({filters, w.points, w.stock, w.sales, w.saleReversals, w.settlements,
                                               w.settlementReversals, w.payments, w.paymentReversals});
}

// The input is filled by position, and the order differs from the one in report(): here the sale
// reversals come before the sales and the payments before the settlements.
AccountingCorrectionAnalyticsResult corrections(const AccountingReportFilters &filters)
{
    const Workspace &w = workspace();
    return AccountingCorrectionAnalyticsCalculator::build({filters, w.saleReversals, w.sales, w.rearms, w.payments,
                                                           w.paymentReversals, w.settlements, w.settlementReversals});
}

// Both calculators, as the reports screen runs them on a rebuild: all
// periods, and one month ending before the last reversals.
void BM_ReportAndCorrections(benchmark::State &state)
{
    // Builds the fixture outside the timed loop.
    workspace();
    // Argument 0 takes all periods, 1 the first 30 days. That month is 2,592,000 seconds long and
    // holds the sales up to i = 33,661, about a third of them.
    const AccountingReportFilters filters =
        state.range(0) == 0 ? allPeriods()
                            : AccountingReportFilters(AccountingReportRange(start, start.addSeconds(30LL * 86400)));
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping results nobody reads. Each result is
        // destroyed at the end of its statement, so freeing it is part of the measured time.
        benchmark::DoNotOptimize(report(filters));
        benchmark::DoNotOptimize(corrections(filters));
    }
}
BENCHMARK(BM_ReportAndCorrections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FinancialReportPdf(benchmark::State &state)
{
    const AccountingReportFilters filters = allPeriods();
    // Both results are computed once, before the loop, so the calculators' cost stays out of the
    // PDF figures.
    const AccountingReportResult r = report(filters);
    const AccountingCorrectionAnalyticsResult c = corrections(filters);
    QHash<QString, QString> names;
    for (const SalesPoint &p : workspace().points)
        names.insert(p.id, p.name);
    // Filled by position. The labels are fixed text and have to be kept in step with the filters
    // by hand; the last value is the fixed start and not the current time, so the input does not
    // vary between runs.
    const FinancialReportPdfInput input{c,
                                        {},
                                        c.sales,
                                        QStringLiteral("كل نقاط البيع"),
                                        names,
                                        QStringLiteral("كل الباقات"),
                                        QStringLiteral("كل الفترات"),
                                        r,
                                        {},
                                        start};
    // Declared outside the loop so that the neighbour lives through all the builds. A false result
    // ends the run before any build and leaves `built` as it was.
    std::optional<bench::BusyNeighbour> neighbour;
    if (!bench::startNeighbourIf(state.range(0) != 0, neighbour, state))
        return;
    // Static, so it spans the quiet and the busy run: only the first build of the process sets
    // firstCpuMs. If a filter selects the busy run alone, the counter appears there.
    static bool built = false;
    qint64 size = 0;
    qint64 pages = 0;
    double cpu = 0;
    double slowest = 0;
    double load = 0;
    int runs = 0;
    for (auto _ : state) {
        load += bench::loadAverage();
        // The two readings enclose the build alone, so the load reading before it and the page
        // count after it are left out of the CPU figures.
        const double before = bench::threadCpuMs();
        const QByteArray bytes = FinancialReportPdf::build(input);
        const double spent = bench::threadCpuMs() - before;
        if (!built) {
            built = true;
            state.counters["firstCpuMs"] = spent;
        }
        // The first, cold build is counted here as well, so with three iterations it makes up a
        // third of cpuMs in the run that has it.
        cpu += spent;
        slowest = std::max(slowest, spent);
        ++runs;
        size = bytes.size();
        // The newline keeps the page tree's "/Type /Pages" entry out of the count. This relies on
        // the page objects being uncompressed and the line ending right after the name.
        pages = bytes.count("/Type /Page\n");
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(size);
    state.counters["pages"] = double(pages);
    // The check avoids dividing zero by zero when the loop made no pass.
    state.counters["cpuMs"] = runs ? cpu / runs : 0;
    state.counters["slowestCpuMs"] = slowest;
    state.counters["load1"] = runs ? load / runs : 0;
    state.counters["busyNeighbour"] = double(state.range(0));
}
// A fixed iteration count stops the library from calling the function again and again to find one,
// so the setup and the neighbour's start happen once per argument.
BENCHMARK(BM_FinancialReportPdf)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Comes before Qt and the benchmark library, so a process started with --busy reaches its
    // spinning without setting up either.
    bench::runBusyNeighbourIfAsked(argc, argv);
    // As the program's own main does.
    platform::returnFreedMemoryPromptly();
    // Must be set before the application object is made, since its constructor picks the platform
    // plugin. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's fonts need a live QGuiApplication, so it is created before the benchmarks run and
    // outlives them.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
