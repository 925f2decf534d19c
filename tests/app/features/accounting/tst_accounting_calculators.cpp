/*
 * Checks the accounting calculations on records built in memory, comparing their results with
 * figures worked out by hand. The helpers in the anonymous namespace fill in consistent defaults
 * around one shared instant, so a test states only what matters to it: amounts, instants, sale ids
 * or states. The tests hand these records to the calculators as plain lists and read the returned
 * summaries. Much of what they pin down is which records must not count: reversed ones, those of
 * another currency, and those already settled. A reversal takes its data from the record it
 * undoes, so changing either side afterwards makes the pair stop matching.
 */
#include "features/accounting/accounting_errors.h"
#include "features/accounting/accounting_ledger_calculator.h"
#include "features/accounting/network_financial_summary_calculator.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_stock_filter.h"
#include "support/accounting_books_fixture.h"
#include "support/test_support.h"

#include <QtTest>

// Records are built with only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace corvane;

namespace {

// The other instants are offsets from this one. By default a settlement period starts here and
// ends an hour later, and a payment follows an hour after that.
const Timestamp t0 = Timestamp::fromMilliseconds(1735689600000); // 2025-01-01

using test::books::yer;

// The id is passed twice, so one string is enough to make a point. The defaults give the same
// currency as yer().
SalesPoint point(const QString &id, const QString &code = QStringLiteral("YER"), int digits = 0)
{
    return test::books::point(id, id, code, digits);
}

// Commission is zero, so gross sales equal the net due, and outstanding is what the close left
// unpaid: 100 due with 30 received gives 70. The point is fixed to "p", and createdAt follows the
// end of the period.
SalesPointSettlement settlement(const QString &id, qint64 netDue, qint64 receivedAtClose = 0,
                                Timestamp end = t0.addSeconds(3600), QStringList saleIds = {},
                                QList<SettlementProfileSnapshot> snapshots = {})
{
    return SalesPointSettlement::checked({.id = id,
                                          .salesPointId = QStringLiteral("p"),
                                          .periodStart = t0,
                                          .periodEnd = end,
                                          .grossSales = yer(netDue),
                                          .commissionAmount = yer(0),
                                          .networkNetDue = yer(netDue),
                                          .receivedAmount = yer(receivedAtClose),
                                          .outstandingAmount = yer(netDue - receivedAtClose),
                                          .inventoryValueAtClose = yer(0),
                                          .saleIds = saleIds,
                                          .profileSnapshots = snapshots,
                                          .createdAt = end,
                                          .note = {}});
}

// Only the currency code and decimal digits of `currency` are used; its own amount is replaced by
// `amount`. The default settlement id "s" must match the settlement under test.
SalesPointPayment payment(const QString &id, qint64 amount, const QString &settlementId = QStringLiteral("s"),
                          Timestamp paidAt = t0.addSeconds(7200), Money currency = yer(1))
{
    return SalesPointPayment::checked({.id = id,
                                       .salesPointId = QStringLiteral("p"),
                                       .settlementId = settlementId,
                                       .amount = currency.withMinorUnits(amount),
                                       .method = SalesPointPaymentMethod::cash,
                                       .paidAt = paidAt,
                                       .createdAt = paidAt,
                                       .note = {}});
}

// A reversal of `p` that names `amount` (a mismatching amount makes it stale).
SalesPointPaymentReversal reversalOf(const SalesPointPayment &p, qint64 amount, Timestamp at)
{
    SalesPointPaymentReversal reversal = test::books::reversalOf(p, at, QStringLiteral("x"));
    // The reversal matches `p` up to here. Keeping p's currency means that 59 against 60 differs
    // in the amount alone.
    reversal.amount = p.amount.withMinorUnits(amount);
    return reversal;
}

SalesPointSettlementReversal reversalOf(const SalesPointSettlement &s)
{
    return test::books::reversalOf(s, s.periodEnd, QStringLiteral("x"));
}

// `name` becomes the username. The default price of 1000 makes the sums easy to follow: a sale
// made from such a card carries 100 commission and 900 net.
VoucherStockItem stock(const QString &name, const QString &profile, Timestamp allocatedAt,
                       VoucherStockState state = VoucherStockState::available, qint64 price = 1000,
                       const QString &pointId = QStringLiteral("p"))
{
    return test::books::card(name, pointId, profile, yer(price), allocatedAt, state);
}

using test::books::saleOf;

// Describes the sale as it is at the time of the call. A sale edited later no longer matches,
// which networkFinancialSummary() relies on.
VoucherSaleReversal reversalOf(const VoucherSale &s)
{
    return test::books::reversalOf(s, s.soldAt, QStringLiteral("x"));
}

} // namespace

// Qt Test runs the private slots as test cases, except that a slot ending in _data supplies the
// rows for the slot it is named after. The class has no members, so the cases share no state and
// none depends on another having run.
class TestAccountingCalculators : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The column names and types must agree with the QFETCH lines in settlementBalance(). The
    // status is stored as an int on both sides.
    void settlementBalance_data()
    {
        QTest::addColumn<qint64>("netDue");
        QTest::addColumn<qint64>("atClose");
        QTest::addColumn<QList<qint64>>("payments");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("outstanding");
        QTest::addColumn<int>("status");
        QTest::newRow("partly received at close") << qint64(100) << qint64(30) << QList<qint64>{} << qint64(30)
                                                  << qint64(70) << int(SalesPointSettlementStatus::partial);
        QTest::newRow("paid by one payment") << qint64(100) << qint64(30) << QList<qint64>{70} << qint64(100)
                                             << qint64(0) << int(SalesPointSettlementStatus::paid);
        // 30 at close plus 50 and 50 makes 130. Received is capped at the 100 due, so outstanding
        // stops at 0 instead of becoming -30.
        QTest::newRow("overpaid is limited") << qint64(100) << qint64(30) << QList<qint64>{50, 50} << qint64(100)
                                             << qint64(0) << int(SalesPointSettlementStatus::paid);
        QTest::newRow("nothing received") << qint64(100) << qint64(0) << QList<qint64>{} << qint64(0) << qint64(100)
                                          << int(SalesPointSettlementStatus::unpaid);
        // Zero received would also fit "unpaid", but with nothing outstanding the settlement has
        // to count as paid.
        QTest::newRow("nothing due") << qint64(0) << qint64(0) << QList<qint64>{} << qint64(0) << qint64(0)
                                     << int(SalesPointSettlementStatus::paid);
    }
    void settlementBalance()
    {
        QFETCH(qint64, netDue);
        QFETCH(qint64, atClose);
        QFETCH(QList<qint64>, payments);
        QFETCH(qint64, received);
        QFETCH(qint64, outstanding);
        QFETCH(int, status);
        QList<SalesPointPayment> list;
        // The list size gives the ids pay0, pay1 and so on, which keeps two payments of the same
        // amount distinct.
        for (qint64 amount : payments)
            list.append(payment(QStringLiteral("pay%1").arg(list.size()), amount));
        // The amount received at close is held by the settlement and is not in the list, so the
        // calculator has to add the two together.
        const auto balance = SalesPointLedgerCalculator::settlementBalance(list, settlement("s", netDue, atClose));
        QCOMPARE(balance.received, yer(received));
        QCOMPARE(balance.outstanding, yer(outstanding));
        QCOMPARE(int(balance.status), status);
    }

    void reversalsAndCurrencies()
    {
        const SalesPointSettlement s = settlement("s", 100);
        const SalesPointPayment p = payment("a", 60);
        // Same code but two decimals instead of none, which already makes it another currency: the
        // 40 is left out and received stays 60, not 100.
        const SalesPointPayment foreign = payment("b", 40, "s", t0.addSeconds(7200), Money(1, "YER", 2));
        QCOMPARE(SalesPointLedgerCalculator::settlementBalance({p, foreign}, s).received, yer(60));
        // The reversal is dated before the payment and still cancels it, so this balance depends
        // on the contents matching and not on the order in time.
        QCOMPARE(SalesPointLedgerCalculator::settlementBalance({p}, s, {reversalOf(p, 60, t0)}).received, yer(0));
        // A stored reversal with another amount does not undo the payment.
        QCOMPARE(SalesPointLedgerCalculator::settlementBalance({p}, s, {reversalOf(p, 59, t0)}).received, yer(60));
        // Both lists are empty, so the refusal comes from comparing the receipt's own payment with
        // the settlement.
        QVERIFY(CORVANE_VERIFY_THROWS(SalesPointLedgerCalculator::receiptBalanceAfterPayment(foreign, {}, {}, s),
                                      ArgumentError)
                    .contains("Receipt payment must belong to the requested settlement and currency."));
    }

    void receiptBalance()
    {
        const SalesPointSettlement s = settlement("s", 100);
        const Timestamp paid = t0.addSeconds(7200);
        // Both payments have the same instants, so time alone cannot order them. "a" counts as the
        // earlier one: the receipt for "b" shows 10 + 20 = 30, the one for "a" only its own 10.
        const SalesPointPayment low = payment("a", 10, "s", paid);
        const SalesPointPayment high = payment("b", 20, "s", paid);
        QCOMPARE(SalesPointLedgerCalculator::receiptBalanceAfterPayment(high, {low, high}, {}, s).received, yer(30));
        QCOMPARE(SalesPointLedgerCalculator::receiptBalanceAfterPayment(low, {low, high}, {}, s).received, yer(10));
        // A reversal made after the receipt does not change it.
        const auto later = reversalOf(low, 10, paid.addSeconds(60));
        QCOMPARE(SalesPointLedgerCalculator::receiptBalanceAfterPayment(low, {low}, {later}, s).received, yer(10));
    }

    void accountSummary()
    {
        const SalesPointSettlement older = settlement("s1", 100, 0, t0.addSeconds(100), {"x", "y"});
        const SalesPointSettlement newer = settlement("s2", 50, 0, t0.addSeconds(200), {"y", "z"});
        // The large amount makes a mistake visible: if the reversed settlement were counted, the
        // net due would be 1149 instead of 150.
        const SalesPointSettlement reversed = settlement("s3", 999, 0, t0.addSeconds(300));
        const auto summary = SalesPointLedgerCalculator::pointSummary(point("p"), {payment("a", 100, "s1")}, {},
                                                                      {reversalOf(reversed)}, {older, newer, reversed});
        QCOMPARE(summary.settlements.size(), 2);
        // The settlement that closed last comes first, although it was passed in second.
        QCOMPARE(summary.settlements.first().settlement.id, QStringLiteral("s2"));
        QCOMPARE(summary.totalNetDue, yer(150));
        QCOMPARE(summary.totalReceived, yer(100));
        QCOMPARE(summary.totalOutstanding, yer(50));
        QCOMPARE(summary.paymentCount, 1);
        // The payment of 100 covers s1 in full, so only s2 with its 50 is still open.
        QCOMPARE(summary.openSettlementCount, 1);
        // Two active settlements that both bill sale y are reported, not silently summed.
        QCOMPARE(summary.overlappingSaleIds, QStringList{"y"});
        // A point without records still gets zero totals in its own currency.
        const auto empty = SalesPointLedgerCalculator::pointSummary(point("q"), {}, {}, {}, {});
        QCOMPARE(empty.totalNetDue, yer(0));
        QVERIFY(empty.settlements.isEmpty());
    }

    // The open cycle of the worked example: 10 A cards left at the last close,
    // 5 handed out since, 9 available now.
    void openCycle()
    {
        const Timestamp close = t0.addSeconds(1000);
        // The snapshots supply the opening quantities of the new cycle. "Gone" has no cards in the
        // list below, so its snapshot is the only source for its row.
        const SalesPointSettlement last = settlement("s", 0, 0, close, {},
                                                     {SettlementProfileSnapshot::checked({"A", 10, yer(0)}),
                                                      SettlementProfileSnapshot::checked({"Gone", 3, yer(0)})});
        // The order matters because the sales below pick cards by index: 0 to 8 are the old ones,
        // 9 to 13 the new ones.
        QList<VoucherStockItem> items;
        for (int i = 0; i < 9; ++i)
            items.append(stock(QStringLiteral("old%1").arg(i), "A", t0));
        for (int i = 0; i < 5; ++i)
            items.append(stock(QStringLiteral("new%1").arg(i), "A", close.addSeconds(1), VoucherStockState::sold));
        items.append(stock("edge", "B", close, VoucherStockState::sold)); // at the close: not added
        // A card with a blank profile counts in the point's stock and value but gets no profile
        // row.
        items.append(stock("noprofile", " ", t0));
        const VoucherSale open = saleOf(items[9], close.addSeconds(5));
        const VoucherSale reversedSale = saleOf(items[10], close.addSeconds(6));
        // This sale is left out because the last settlement lists its id, set just below.
        const VoucherSale settledSale = saleOf(items[11], close.addSeconds(-5));
        SalesPointSettlement withSettled = last;
        withSettled.saleIds = {settledSale.id};
        const auto summary = AccountingLedgerCalculator::pointSummary(
            point("p"), {reversalOf(reversedSale)}, {open, reversedSale, settledSale}, {}, {withSettled}, items);
        QCOMPARE(summary.cycleStart, std::optional<Timestamp>(close));
        QCOMPARE(summary.availableCount, 10); // nine A cards and the one without profile
        QCOMPARE(summary.inventoryValue, yer(10000));
        QCOMPARE(summary.soldCount, 1);
        // Of the three sales one is reversed and one is settled, so the count and the money
        // figures below come from a single sale of 1000.
        QCOMPARE(summary.saleIds, QStringList{open.id});
        QCOMPARE(summary.grossSales, yer(1000));
        QCOMPARE(summary.commissionAmount, yer(100));
        QCOMPARE(summary.networkNetDue, yer(900));
        QCOMPARE(summary.profileCycles.size(), 3);
        const ProfileInventoryCycle &a = summary.profileCycles[0];
        QCOMPARE(a.profileName, QStringLiteral("A"));
        QCOMPARE(a.openingQuantity, 10);
        QCOMPARE(a.addedQuantity, 5);
        // The total is opening plus added: 10 + 5 = 15. The available share is then 9 / 15, or 60
        // percent.
        QCOMPARE(a.totalQuantity, 15);
        QCOMPARE(a.availableQuantity, 9);
        // Five A cards are in the sold state, but only the open sale counts here.
        QCOMPARE(a.soldQuantity, 1);
        QCOMPARE(a.remainingPercent, std::optional<double>(60.0));
        QCOMPARE(a.remainingValue, yer(9000));
        QCOMPARE(summary.profileCycles[1].profileName, QStringLiteral("B"));
        QCOMPARE(summary.profileCycles[1].addedQuantity, 0);
        QCOMPARE(summary.profileCycles[2].profileName, QStringLiteral("Gone"));
        QCOMPARE(summary.profileCycles[2].openingQuantity, 3);
        QVERIFY(!summary.profileCycles[1].remainingPercent); // B: nothing to count
        // 9 of 15 (A) + 0 of 0 (B) + 0 of 3 (Gone).
        QCOMPARE(summary.remainingPercent, std::optional<double>(50.0));
    }

    void reversedSettlementReopensItsSales()
    {
        const VoucherStockItem card = stock("c", "A", t0, VoucherStockState::sold);
        const VoucherSale sold = saleOf(card, t0.addSeconds(10));
        // The sale took place before this period ended, yet it is expected to be open: what
        // settles a sale is an active settlement listing its id, not its date.
        const SalesPointSettlement first = settlement("s1", 0, 0, t0.addSeconds(50));
        const SalesPointSettlement second = settlement("s2", 0, 0, t0.addSeconds(100), {sold.id},
                                                       {SettlementProfileSnapshot::checked({"A", 7, yer(0)})});
        const auto summary = AccountingLedgerCalculator::pointSummary(point("p"), {}, {sold}, {reversalOf(second)},
                                                                      {first, second}, {card});
        QCOMPARE(summary.saleIds, QStringList{sold.id});
        QCOMPARE(summary.cycleStart, std::optional<Timestamp>(first.periodEnd));
        // The opening quantity comes from the first settlement, which has no snapshots. The 7
        // recorded by the reversed one must not be used.
        QCOMPARE(summary.profileCycles.first().openingQuantity, 0);
        // Without a settlement there is no cycle start, and without cards there is nothing to take
        // a percentage of, so both stay unset instead of being zero.
        const auto nothing = AccountingLedgerCalculator::pointSummary(point("q"), {}, {}, {}, {}, {});
        QVERIFY(!nothing.cycleStart);
        QVERIFY(!nothing.remainingPercent);
    }

    void networkByCurrency()
    {
        QList<AccountingPointSummary> summaries;
        for (const SalesPoint &p : {point("a"), point("b"), point("c", "USD", 2), point("d", "YER", 2)}) {
            // One card of 500 minor units per point, in that point's currency. The state is left
            // at its default, which counts as available.
            const VoucherStockItem item =
                VoucherStockItem::checked({.id = p.id,
                                           .username = p.id,
                                           .salesPointId = p.id,
                                           .unitPrice = Money(500, p.currencyCode, p.decimalDigits),
                                           .allocatedAt = t0});
            summaries.append(AccountingLedgerCalculator::pointSummary(p, {}, {}, {}, {}, {item}));
        }
        const auto byCurrency = AccountingLedgerCalculator::networkByCurrency(summaries);
        // Points are grouped by code and decimals together, so a and b merge into 500 + 500 = 1000
        // while d, also YER but with two decimals, keeps its own row. The rows are sorted by code,
        // then by decimals.
        QCOMPARE(byCurrency.size(), 3);
        QCOMPARE(byCurrency[0].currencyCode, QStringLiteral("USD"));
        QCOMPARE(byCurrency[1].inventoryValue, yer(1000));
        QCOMPARE(byCurrency[1].availableCount, 2);
        QCOMPARE(byCurrency[2].inventoryValue, Money(500, "YER", 2));
    }

    void networkFinancialSummary()
    {
        const VoucherStockItem card = stock("a", "A", t0);
        const VoucherSale counted = saleOf(card, t0);
        const VoucherSale reversed = saleOf(stock("b", "A", t0), t0);
        VoucherSale stale = saleOf(stock("c", "A", t0), t0);
        // Must be made before the next line edits the sale. Since it no longer matches, the sale
        // still counts, giving 1000 + 1000 = 2000 of sales income.
        const VoucherSaleReversal staleReversal = reversalOf(stale);
        stale.detectionSource = QStringLiteral("changed since"); // its reversal no longer matches
        const auto omrSale = VoucherSale::checked({.id = "o",
                                                   .voucherId = "o",
                                                   .grossAmount = Money(2000, "OMR", 3),
                                                   .commissionAmount = Money(200, "OMR", 3),
                                                   .networkNetAmount = Money(1800, "OMR", 3),
                                                   .soldAt = t0,
                                                   .detectedAt = t0});
        auto expense = [](const char *id, Money amount, std::optional<ExactDecimal> rate) {
            return NetworkExpense::checked(
                {.id = id, .title = "t", .payee = "p", .reason = "r", .amount = amount, .exchangeRateToYer = rate});
        };
        // An expense with a rate moves to YER: 10.00 USD at 530 becomes 5300. Without a rate it
        // stays in its own currency, so e2 is the only one left under USD.
        const QList<NetworkExpense> expenses = {expense("e1", Money(1000, "USD", 2), ExactDecimal{530, 0}),
                                                expense("e2", Money(1000, "USD", 2), std::nullopt),
                                                expense("e3", yer(700), std::nullopt)};
        // The invoice of 9999 has its second field set and is not counted. The last one, with two
        // decimals, goes to a separate YER row.
        const QList<VipInvoiceFigures> invoices = {
            {yer(4000), std::nullopt, t0}, {yer(9999), t0, t0}, {Money(100, "YER", 2), std::nullopt, t0}};
        const auto summaries = NetworkFinancialSummaryCalculator::build(expenses, {reversalOf(reversed), staleReversal},
                                                                        {counted, reversed, stale, omrSale}, invoices);
        QCOMPARE(summaries.size(), 4); // OMR|3, USD|2, YER|0, YER|2
        QCOMPARE(summaries[0].currencyCode, QStringLiteral("OMR"));
        // A currency that has only sales still reports its expenses, as zero in that same
        // currency.
        QCOMPARE(summaries[0].expenses, Money(0, "OMR", 3));
        QCOMPARE(summaries[0].netProfit(), Money(1800, "OMR", 3));
        QCOMPARE(summaries[1].expenses, Money(1000, "USD", 2));
        const NetworkFinancialCurrencySummary &yer0 = summaries[2];
        QCOMPARE(yer0.salesIncome, yer(2000));
        QCOMPARE(yer0.commissions, yer(200));
        QCOMPARE(yer0.vipIncome, yer(4000));
        QCOMPARE(yer0.expenses, yer(5300 + 700));
        // Comes to -200: a loss is reported as a negative profit and is not cut off at zero.
        QCOMPARE(yer0.netProfit(), yer(2000 + 4000 - 200 - 6000));
        QCOMPARE(summaries[3].vipIncome, Money(100, "YER", 2));
        QVERIFY(NetworkFinancialSummaryCalculator::build({}, {}, {}, {}).isEmpty());
    }

    void stockFilter()
    {
        // The last card belongs to point "q", so it must be absent from the results below, even
        // where its state and profile would fit.
        const QList<VoucherStockItem> items = {
            stock("abc", "A", t0), stock("def", "B", t0, VoucherStockState::sold),
            stock("ghi", "A", t0, VoucherStockState::returned),
            stock("other", "A", t0, VoucherStockState::available, 1000, QStringLiteral("q"))};
        // Collects usernames in the order the filter returns them, so the comparisons check the
        // order as well as the selection.
        auto names = [&](SalesPointStockFilter f, const QString &profile, const QString &search) {
            QStringList out;
            for (const auto &i : filterSalesPointStock(f, profile, search, QStringLiteral("p"), items))
                out.append(i.username);
            return out;
        };
        // A search of only spaces counts as no search.
        QCOMPARE(names(SalesPointStockFilter::all, {}, QStringLiteral("   ")), (QStringList{"abc", "def", "ghi"}));
        // "other" takes the cards that are neither available nor sold, here the returned one.
        QCOMPARE(names(SalesPointStockFilter::other, {}, {}), QStringList{"ghi"});
        QCOMPARE(names(SalesPointStockFilter::available, {}, {}), QStringList{"abc"});
        QCOMPARE(names(SalesPointStockFilter::all, QStringLiteral(" A "), {}), (QStringList{"abc", "ghi"}));
        // The profile is trimmed before comparing, as the line above shows, but its case must
        // match. The search text below ignores case.
        QCOMPARE(names(SalesPointStockFilter::all, QStringLiteral("a"), {}), QStringList{});
        QCOMPARE(names(SalesPointStockFilter::all, {}, QStringLiteral("DEF")), QStringList{"def"});
        // Neither the username "def" nor the profile "B" contains an r, so the search looks at
        // further fields of the card too.
        QCOMPARE(names(SalesPointStockFilter::sold, {}, QStringLiteral("r")), QStringList{"def"});
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The moc include after it is needed because
// a class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestAccountingCalculators)
#include "tst_accounting_calculators.moc"
