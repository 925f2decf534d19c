/*
 * Tests the report of sales, stock and settlements per currency, point and profile. The first
 * tests run the sample books through several filters and compare whole rows of figures; the later
 * ones build a single card, sale, settlement or payment and move one date across the end of the
 * report. Sales, payments and their reversals count as they stood at that end, which is excluded,
 * whereas stock on hand follows the state each card carries. Helpers flatten the figures into
 * lists in a fixed order.
 */
#include "features/accounting/reports/accounting_reports_calculator.h"
#include "support/accounting_books_fixture.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;

namespace {

// Default start of the reports below; the offsets in days count from this midnight.
const Timestamp mar1 = at(QStringLiteral("2026-03-01T00:00:00Z"));

// The end is excluded, so until 1 April covers the whole of March.
AccountingReportRange until(const QString &endIso, const Timestamp &start = mar1)
{
    return AccountingReportRange(start, at(endIso));
}

// Filled by position: the order has to follow the declaration of Input.
AccountingReportsCalculator::Input inputOf(const AccountingBooks &b, const AccountingReportFilters &filters)
{
    return {filters,    b.points,          b.stock, b.sales, b.saleReversals, b.settlements, b.settlementReversals,
            b.payments, b.paymentReversals};
}

// Looks at the code alone and returns the first match, so with two YER summaries of different
// digits it gives the one listed first. The pointer leads into r, which has to outlive it; nullptr
// means no such currency.
const AccountingReportCurrencySummary *summaryOf(const AccountingReportResult &r, const QString &code)
{
    for (const AccountingReportCurrencySummary &s : r.currencySummaries) {
        if (s.currencyCode == code)
            return &s;
    }
    return nullptr;
}

// The figures a row or summary holds, in one comparable list.
QList<qint64> figures(const AccountingReportFigures &f)
{
    // The order the expected lists rely on: handed out (count, value), sold (count, gross,
    // commission, net), on hand (count, value), unsettled (count, net).
    return {f.allocatedCount,
            f.allocatedValue.minorUnits(),
            f.soldCount,
            f.grossAmount.minorUnits(),
            f.commissionAmount.minorUnits(),
            f.networkNetAmount.minorUnits(),
            f.availableCount,
            f.availableValue.minorUnits(),
            f.unsettledCount,
            f.unsettledNetAmount.minorUnits()};
}

// Count, received, outstanding; kept apart from figures() because rows of points and profiles have
// no settlement part.
QList<qint64> settlementFigures(const AccountingReportCurrencySummary &s)
{
    return {s.settlementCount, s.receivedAmount.minorUnits(), s.outstandingAmount.minorUnits()};
}

// One card of point p sold on 2 March, in a report of March.
struct OneSale
{
    // Handed out at 01:00 on 1 March, inside the period. It must stay declared before sale, since
    // members are initialised in the order of declaration and sale is built from it.
    VoucherStockItem item = card("c1", "p", "Gold", yer(1000), mar1.addSeconds(3600), VoucherStockState::sold);
    VoucherSale sale = saleOf(item, mar1.addSeconds(86400));
};

} // namespace

// Needed to carry the filters through a QtTest data column; it has to stand at global scope.
Q_DECLARE_METATYPE(corvane::AccountingReportFilters)

class TestAccountingReportsCalculator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The workspace of the fixture, over three selections.
    void workedScenario_data()
    {
        // On-hand figures are equal in the first two rows although the sold count drops from 9 to
        // 7. They follow the state of the cards, so 9 sold and 7 on hand may add up to more than
        // the 15 handed out.
        QTest::addColumn<AccountingReportFilters>("filters");
        QTest::addColumn<QList<qint64>>("yer");
        QTest::addColumn<QList<qint64>>("yerSettlements");
        // An empty list means that the currency has no summary, not that its figures are zero.
        QTest::addColumn<QList<qint64>>("omr");
        QTest::addColumn<QList<qint64>>("omrSettlements");
        QTest::addColumn<QStringList>("settlementIds");
        // All periods: h2 and d1 are reversed; every counted sale is in s1 or
        // s3; s1 received 500 at close + 1000 + 700 (500 reversed), s3 800.
        QTest::newRow("all periods") << AccountingReportFilters(AccountingReportRange::open())
                                     << QList<qint64>{15, 16000, 7, 7500, 850, 6650, 7, 7500, 0, 0}
                                     << QList<qint64>{2, 3000, 4100}
                                     << QList<qint64>{3, 4500, 2, 3000, 300, 2700, 1, 1500, 0, 0}
                                     << QList<qint64>{1, 2700, 0} << QStringList{"set-p2-2", "set-p3-1", "set-p1-1"};
        // Up to 9 March: both reversals and every payment come later, so nine
        // sales count; s2 still stands and settles d1..d3; only s1 closed in
        // the period, with what it received at close.
        QTest::newRow("first eight days")
            << AccountingReportFilters(until("2026-03-09T00:00:00Z"))
            << QList<qint64>{15, 16000, 9, 9000, 1050, 7950, 7, 7500, 0, 0} << QList<qint64>{1, 500, 4900}
            << QList<qint64>{3, 4500, 2, 3000, 300, 2700, 1, 1500, 0, 0} << QList<qint64>{0, 0, 0}
            << QStringList{"set-p1-1"};
        // Shop A/B up to 11 March: s2 was reversed on the 10th, so d1 (whose
        // own reversal comes on the 12th) is sold and unsettled.
        QTest::newRow("one point, ten days")
            << AccountingReportFilters(until("2026-03-11T00:00:00Z"), QStringLiteral("p2"))
            << QList<qint64>{5, 5000, 3, 3000, 450, 2550, 2, 2000, 1, 850} << QList<qint64>{0, 0, 0} << QList<qint64>{}
            << QList<qint64>{} << QStringList{};
    }
    // Compares the summaries of both currencies, the listed settlements and their balances. In the
    // last row d2 and d3 already count as settled by s3, which closes after the report's end, so
    // just d1 is unsettled with its 850.
    void workedScenario()
    {
        QFETCH(AccountingReportFilters, filters);
        QFETCH(QList<qint64>, yer);
        QFETCH(QList<qint64>, yerSettlements);
        QFETCH(QList<qint64>, omr);
        QFETCH(QList<qint64>, omrSettlements);
        QFETCH(QStringList, settlementIds);
        const AccountingReportResult r =
            AccountingReportsCalculator::build(inputOf(AccountingBooks::sample(), filters));
        const AccountingReportCurrencySummary *y = summaryOf(r, "YER");
        // Leaves the test before y is dereferenced below, should YER be missing.
        QVERIFY(y);
        QCOMPARE(figures(*y), yer);
        // Over all periods received and outstanding make 3000 + 4100 = 7100, not the 6650 net of
        // the counted sales. The missing 450 is h2, reversed after its settlement closed: the sale
        // drops out while the settlement keeps its due.
        QCOMPARE(settlementFigures(*y), yerSettlements);
        const AccountingReportCurrencySummary *o = summaryOf(r, "OMR");
        // The row of one point holds no OMR, hence the fallback to the empty list.
        QCOMPARE(o ? figures(*o) : QList<qint64>{}, omr);
        QCOMPARE(o ? settlementFigures(*o) : QList<qint64>{}, omrSettlements);
        QStringList ids;
        for (const SalesPointSettlement &s : r.settlements) {
            ids.append(s.id);
            // Each listed settlement needs a balance; the size check below then rules out balances
            // of settlements that are not listed.
            QVERIFY(r.balanceFor(s.id));
        }
        QCOMPARE(ids, settlementIds);
        QCOMPARE(r.settlementBalances.size(), settlementIds.size());
        // Currencies by code; the rows add up to the summaries.
        if (o)
            QCOMPARE(r.currencySummaries.first().currencyCode, QStringLiteral("OMR"));
        // A point row holds amounts in the point's own currency, so YER points are added up alone.
        // Over all periods they have to reach 7500.
        qint64 pointGross = 0;
        for (const AccountingReportPointRow &row : r.pointRows) {
            if (row.point.currencyCode == "YER")
                pointGross += row.grossAmount.minorUnits();
        }
        QCOMPARE(pointGross, y->grossAmount.minorUnits());
    }

    void workedScenarioRows()
    {
        // With no filter, checks the order of the rows and one row of each kind in full.
        const AccountingReportResult r = AccountingReportsCalculator::build(
            inputOf(AccountingBooks::sample(), AccountingReportFilters(AccountingReportRange::open())));
        QStringList points;
        for (const AccountingReportPointRow &row : r.pointRows)
            points.append(row.point.name);
        // By name ignoring case: Latin before Arabic.
        QCOMPARE(points, (QStringList{"Shop A/B", "متجر النور", "مقهى مسقط"}));
        // Five sales of 5500 less 10% commission leave 4950, and the other five cards are on hand.
        // The reversed h2 is not among the sold.
        QCOMPARE(figures(r.pointRows[1]), (QList<qint64>{10, 11000, 5, 5500, 550, 4950, 5, 5500, 0, 0}));
        QStringList profiles;
        for (const AccountingReportProfileRow &row : r.profileRows)
            profiles.append(row.profileName + "/" + row.currencyCode);
        // The name leads the order: Week/OMR stands between Gold/YER and the Arabic names, so rows
        // are not grouped by currency.
        QCOMPARE(profiles, (QStringList{"Gold/YER", "Week/OMR", "ساعة/YER", "يوم/YER"}));
        // Six cards of 500 make 3000. Of the four sales of this profile h2 is reversed, which
        // leaves 3 sold for 1500 and 3 on hand.
        QCOMPARE(figures(r.profileRows[2]), (QList<qint64>{6, 3000, 3, 1500, 150, 1350, 3, 1500, 0, 0}));
    }

    // A reversal counts only before the end and while it still matches the sale.
    void saleReversalStanding_data()
    {
        // Day 31 is midnight of 1 April, the excluded end. A reversal at that instant is too late
        // for this report, just like one on day 40, and the sale still counts.
        QTest::addColumn<qint64>("reversedAfterStartDays");
        QTest::addColumn<bool>("altered");
        QTest::addColumn<qint64>("soldCount");
        QTest::newRow("reversed in the period") << qint64(5) << false << qint64(0);
        QTest::newRow("reversed exactly at the end") << qint64(31) << false << qint64(1);
        QTest::newRow("reversed after the end") << qint64(40) << false << qint64(1);
        QTest::newRow("reversal no longer matches") << qint64(5) << true << qint64(1);
    }
    // The same card and sale in each row; the reversal's date and content alone decide whether the
    // sale counts.
    void saleReversalStanding()
    {
        QFETCH(qint64, reversedAfterStartDays);
        QFETCH(bool, altered);
        QFETCH(qint64, soldCount);
        OneSale one;
        VoucherSaleReversal reversal = reversalOf(one.sale, mar1.addSeconds(reversedAfterStartDays * 86400));
        // The sale was for 1000, so a reversal of 999 no longer matches and is ignored even though
        // its date is in the period.
        if (altered)
            reversal.grossAmount = yer(999);
        AccountingReportsCalculator::Input in;
        in.filters = AccountingReportFilters(until("2026-04-01T00:00:00Z"));
        in.stock = {one.item};
        in.sales = {one.sale};
        in.saleReversals = {reversal};
        const AccountingReportResult r = AccountingReportsCalculator::build(in);
        // The summary is there even when the sale is reversed, as the card handed out in March
        // brings in the currency too.
        QCOMPARE(r.currencySummaries.size(), 1);
        QCOMPARE(r.currencySummaries[0].soldCount, soldCount);
        QCOMPARE(r.currencySummaries[0].grossAmount, yer(1000 * soldCount));
        // No settlement is passed in, so a sale that counts is also unsettled.
        QCOMPARE(r.currencySummaries[0].unsettledCount, soldCount);
    }

    // No stock is passed in, so the reversed sale is the one thing that can bring OMR into the
    // report. The currency still gets a summary, with all figures at zero.
    void reversedSaleStillNamesItsCurrency()
    {
        const VoucherStockItem item = card("o1", "p", "Week", omr(1500), mar1.addSeconds(-86400));
        const VoucherSale sale = saleOf(item, mar1.addSeconds(3600));
        AccountingReportsCalculator::Input in;
        in.filters = AccountingReportFilters(until("2026-04-01T00:00:00Z"));
        in.sales = {sale};
        in.saleReversals = {reversalOf(sale, mar1.addSeconds(7200))};
        const AccountingReportResult r = AccountingReportsCalculator::build(in);
        QCOMPARE(r.currencySummaries.size(), 1);
        QCOMPARE(r.currencySummaries[0].currencyCode, QStringLiteral("OMR"));
        QCOMPARE(r.currencySummaries[0].decimalDigits, 3);
        QCOMPARE(figures(r.currencySummaries[0]), (QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }

    // Handed out goes by the date, on hand by the state. A card of 26 February still in stock is
    // on hand but not handed out in March; one of 3 March that was sold, lost, returned or moved
    // is handed out but not on hand.
    void handedOutAgainstOnHand_data()
    {
        QTest::addColumn<qint64>("allocatedDay"); // days after 1 March
        // The state travels as an int, which QtTest can store without registering the enum; the
        // test casts it back.
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("allocatedCount");
        QTest::addColumn<qint64>("availableCount");
        QTest::newRow("before the period, still in stock")
            << qint64(-3) << int(VoucherStockState::available) << qint64(0) << qint64(1);
        QTest::newRow("in the period, in stock")
            << qint64(2) << int(VoucherStockState::available) << qint64(1) << qint64(1);
        // One row per state other than available; each must give the same result, and the state's
        // name tells the rows apart in the output.
        for (VoucherStockState s : {VoucherStockState::sold, VoucherStockState::missing, VoucherStockState::returned,
                                    VoucherStockState::transferred})
            QTest::addRow("in the period, %s", qPrintable(voucherStockStateName(s)))
                << qint64(2) << int(s) << qint64(1) << qint64(0);
    }
    void handedOutAgainstOnHand()
    {
        QFETCH(qint64, allocatedDay);
        QFETCH(int, state);
        QFETCH(qint64, allocatedCount);
        QFETCH(qint64, availableCount);
        AccountingReportsCalculator::Input in;
        in.filters = AccountingReportFilters(until("2026-04-01T00:00:00Z"));
        // The card is the only input, so even a sold one adds nothing to the sales figures.
        in.stock = {card("c", "p", "Gold", yer(700), mar1.addSeconds(allocatedDay * 86400), VoucherStockState(state))};
        const AccountingReportResult r = AccountingReportsCalculator::build(in);
        // Either figure is enough for a summary, so the card of February has one as well, with
        // nothing handed out.
        QCOMPARE(r.currencySummaries.size(), 1);
        QCOMPARE(r.currencySummaries[0].allocatedCount, allocatedCount);
        QCOMPARE(r.currencySummaries[0].allocatedValue, yer(700 * allocatedCount));
        QCOMPARE(r.currencySummaries[0].availableCount, availableCount);
        QCOMPARE(r.currencySummaries[0].availableValue, yer(700 * availableCount));
    }

    // Settled: listed by any settlement standing at the end, whenever it was made.
    void settledSales_data()
    {
        // Days from 1 March, with the report ending on day 31. A settlement of day 45 still
        // settles the sale, while its reversal has to come before the end to undo that: day 20
        // does, day 40 does not.
        QTest::addColumn<qint64>("createdDay");
        QTest::addColumn<qint64>("reversedDay"); // 0: never
        QTest::addColumn<qint64>("unsettled");
        QTest::newRow("settled after the end") << qint64(45) << qint64(0) << qint64(0);
        QTest::newRow("settlement reversed before the end") << qint64(10) << qint64(20) << qint64(1);
        QTest::newRow("settlement reversed after the end") << qint64(10) << qint64(40) << qint64(0);
    }
    void settledSales()
    {
        QFETCH(qint64, createdDay);
        QFETCH(qint64, reversedDay);
        QFETCH(qint64, unsettled);
        OneSale one;
        // End of the settled period. The smallest value, day 10, is still after the sale on 2
        // March.
        const Timestamp end = mar1.addSeconds(createdDay * 86400);
        const SalesPointSettlement s = settlementOf("s", "p", mar1, end, {one.sale});
        AccountingReportsCalculator::Input in;
        in.filters = AccountingReportFilters(until("2026-04-01T00:00:00Z"));
        in.sales = {one.sale};
        in.settlements = {s};
        // Zero stands for no reversal, so the list stays empty in that row.
        if (reversedDay)
            in.settlementReversals = {reversalOf(s, mar1.addSeconds(reversedDay * 86400))};
        const AccountingReportResult r = AccountingReportsCalculator::build(in);
        QCOMPARE(r.currencySummaries[0].unsettledCount, unsettled);
        // The sale of 1000 less 100 commission gives 900, the amount left open when no settlement
        // stands.
        QCOMPARE(r.currencySummaries[0].unsettledNetAmount, yer(900 * unsettled));
    }

    // Payments and their reversals count by the end of the period only.
    void settlementBalanceAsOfEnd_data()
    {
        // Hours from the close, with the report ending at hour 24. That hour is excluded on both
        // sides: a payment made then is not received yet, and a reversal made then does not take
        // the 600 away yet.
        QTest::addColumn<qint64>("paidHour");     // hours after the settlement's close
        QTest::addColumn<qint64>("reversedHour"); // 0: never
        QTest::addColumn<qint64>("received");
        QTest::newRow("paid in the period") << qint64(1) << qint64(0) << qint64(600);
        QTest::newRow("paid at the end") << qint64(24) << qint64(0) << qint64(0);
        QTest::newRow("paid after the end") << qint64(30) << qint64(0) << qint64(0);
        QTest::newRow("reversed in the period") << qint64(1) << qint64(2) << qint64(0);
        QTest::newRow("reversed at the end") << qint64(1) << qint64(24) << qint64(600);
    }
    void settlementBalanceAsOfEnd()
    {
        QFETCH(qint64, paidHour);
        QFETCH(qint64, reversedHour);
        QFETCH(qint64, received);
        OneSale one;
        // 6 March at midnight, which places the report's end at midnight of the 7th.
        const Timestamp close = mar1.addSeconds(5 * 86400);
        const SalesPointSettlement s = settlementOf("s", "p", mar1, close, {one.sale});
        // 600 of the 900 due, so a payment that counts leaves a remainder and paid can be told
        // from unpaid.
        const SalesPointPayment p = payment("pay", s, 600, close.addSeconds(paidHour * 3600));
        AccountingReportsCalculator::Input in;
        in.filters = AccountingReportFilters(AccountingReportRange(mar1, close.addSeconds(24 * 3600)));
        in.sales = {one.sale};
        in.settlements = {s};
        in.payments = {p};
        if (reversedHour)
            in.paymentReversals = {reversalOf(p, close.addSeconds(reversedHour * 3600))};
        const AccountingReportResult r = AccountingReportsCalculator::build(in);
        // The settlement is listed in each row, whatever became of its payment: 600 received
        // leaves 300, nothing received leaves 900.
        QCOMPARE(settlementFigures(r.currencySummaries[0]), (QList<qint64>{1, received, 900 - received}));
        // The balance of the settlement itself has to agree with the currency's total.
        QCOMPARE(r.balanceFor("s")->received, yer(received));
    }

    // A settlement belongs to the report its period ends in: an end exactly at the start is in, an
    // end exactly at the close of the report is out.
    void settlementPeriodBounds_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<int>("count");
        QTest::newRow("period end at the report's start") << true << 1;
        QTest::newRow("period end at the report's end") << false << 0;
    }
    void settlementPeriodBounds()
    {
        QFETCH(bool, atStart);
        QFETCH(int, count);
        const Timestamp end = at("2026-04-01T00:00:00Z");
        // The period begins a day before the report in both rows, which does not keep the
        // settlement out. It lists no sales, so its end alone matters.
        const SalesPointSettlement s = settlementOf("s", "p", mar1.addSeconds(-86400), atStart ? mar1 : end, {});
        AccountingReportsCalculator::Input in;
        in.filters = AccountingReportFilters(AccountingReportRange(mar1, end));
        in.settlements = {s};
        QCOMPARE(AccountingReportsCalculator::build(in).settlements.size(), count);
    }

    // A profile filter leaves settlements out altogether. The filter " gold " also has to find
    // "Gold", as blanks and case do not count.
    void profileFilterHidesSettlements()
    {
        AccountingBooks b = AccountingBooks::sample();
        const AccountingReportResult r = AccountingReportsCalculator::build(
            inputOf(b, AccountingReportFilters(AccountingReportRange::open(), std::nullopt, QStringLiteral(" gold "))));
        // Tells a reader of the result that the zeros below mean left out, not that there were no
        // settlements; emptyInputs expects the opposite value.
        QVERIFY(!r.includesSettlements);
        QVERIFY(r.settlements.isEmpty());
        QVERIFY(r.settlementBalances.isEmpty());
        QCOMPARE(r.currencySummaries.size(), 1);
        QCOMPARE(settlementFigures(r.currencySummaries[0]), (QList<qint64>{0, 0, 0}));
        // Four cards of 2000 make 8000. Two are sold for 4000, less 400 commission, and two are on
        // hand.
        QCOMPARE(figures(r.currencySummaries[0]), (QList<qint64>{4, 8000, 2, 4000, 400, 3600, 2, 4000, 0, 0}));
        QCOMPARE(r.profileRows.size(), 1);
    }

    // Covers which points get a row and what happens to a card in another currency than its
    // point's.
    void pointRows()
    {
        const SalesPoint idle = point("idle", "Idle");
        const SalesPoint omani = point("om", "Omani", "OMR", 3);
        AccountingReportsCalculator::Input in;
        in.points = {idle, omani};
        const Money usd(250, "USD", 2);
        // Both cards belong to the Omani point, but just the second is in its currency.
        in.stock = {card("u1", "om", "Week", usd, mar1), card("o1", "om", "Week", omr(1500), mar1)};
        in.filters = AccountingReportFilters(AccountingReportRange::open());
        AccountingReportResult r = AccountingReportsCalculator::build(in);
        // No filter: the idle point has no row; the Omani row leaves the
        // dollar card out and says so, the dollar summary holds it.
        QCOMPARE(r.pointRows.size(), 1);
        QCOMPARE(r.pointRows[0].point.id, QStringLiteral("om"));
        // One of the point's two cards: the dollar card is kept out of the count as well as the
        // value, so the two figures belong together.
        QCOMPARE(r.pointRows[0].availableCount, 1);
        QCOMPARE(r.pointRows[0].availableValue, omr(1500));
        QCOMPARE(r.pointRows[0].otherCurrencyRecordCount, 2); // handed out and on hand
        QCOMPARE(summaryOf(r, "USD")->availableValue, usd);
        // Filtered on the idle point: a row of zeros.
        in.filters = AccountingReportFilters(AccountingReportRange::open(), QStringLiteral(" idle"));
        // The stock is unchanged, but its cards belong to the other point, so no currency is left.
        // The named point still gets its row, which the run without a filter left out.
        r = AccountingReportsCalculator::build(in);
        QCOMPARE(r.pointRows.size(), 1);
        QCOMPARE(r.pointRows[0].point.id, QStringLiteral("idle"));
        QCOMPARE(figures(r.pointRows[0]), (QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        QVERIFY(r.currencySummaries.isEmpty());
    }

    // Profiles are grouped by trimmed name without case, plus currency and digits. The third card
    // has the name in common but YER with 2 digits, so its amount could not be added to the others
    // and it gets a row of its own.
    void profilesOfDifferentCaseShareARow()
    {
        AccountingReportsCalculator::Input in;
        in.filters = AccountingReportFilters(AccountingReportRange::open());
        in.stock = {card("a", "p", " Gold", yer(100), mar1), card("b", "p", "gold ", yer(100), mar1),
                    card("c", "p", "GOLD", Money(100, "YER", 2), mar1), card("d", "p", "  ", yer(100), mar1)};
        const AccountingReportResult r = AccountingReportsCalculator::build(in);
        // Four cards give two rows: the first two share one, the third stands alone and the blank
        // name has none.
        QCOMPARE(r.profileRows.size(), 2);
        // Shown trimmed and in the spelling of the first card.
        QCOMPARE(r.profileRows[0].profileName, QStringLiteral("Gold"));
        QCOMPARE(r.profileRows[0].availableCount, 2);
        // The summaries are split by digits as well. The lookup below returns the first YER one,
        // without digits, which holds the first two cards and the blank one.
        QCOMPARE(r.profileRows[1].decimalDigits, 2);
        // The blank profile counts in the currency, in no profile.
        QCOMPARE(summaryOf(r, "YER")->availableCount, 3);
    }

    // Default filters and empty lists are valid input: the result has no rows, and settlements
    // count as included because no profile filter is set.
    void emptyInputs()
    {
        AccountingReportsCalculator::Input in;
        const AccountingReportResult r = AccountingReportsCalculator::build(in);
        QVERIFY(r.currencySummaries.isEmpty());
        QVERIFY(r.pointRows.isEmpty());
        QVERIFY(r.profileRows.isEmpty());
        QVERIFY(r.settlements.isEmpty());
        QVERIFY(r.settlementBalances.isEmpty());
        QVERIFY(r.includesSettlements);
    }

    void sumMoneySkipsOtherCurrencies()
    {
        const Money zero = yer(0);
        // The zero names the currency to add up, digits included: 7 in YER with 2 digits and 3 in
        // OMR are passed over, and 5 + 10 gives 15. An empty list returns the zero itself.
        QCOMPARE(AccountingReportsCalculator::sumMoney({yer(5), Money(7, "YER", 2), omr(3), yer(10)}, zero), yer(15));
        QCOMPARE(AccountingReportsCalculator::sumMoney({}, zero), zero);
    }
};

// A core application is enough, as these tests draw nothing. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestAccountingReportsCalculator)
#include "tst_accounting_reports_calculator.moc"
