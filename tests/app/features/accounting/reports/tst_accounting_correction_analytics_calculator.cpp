/*
 * Tests how reversed sales, re-armed cards, reversed payments and reversed settlements are turned
 * into correction lists and sums per currency. The worked scenario runs the whole fixture through
 * three filters and compares ids and figures; the rule tests build one sale or one payment by hand
 * and change a single thing per row. Helpers flatten a summary into a list of numbers, so one
 * comparison covers all its fields. Throughout, a correction has to match its record and fall
 * before the end of the report, which is itself excluded.
 */
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "support/accounting_books_fixture.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::test::books;
using corvane::test::AccountingBooks;

namespace {

// Start of the hand-made reports below; the day offsets in the tests count from here.
const Timestamp mar1 = at(QStringLiteral("2026-03-01T00:00:00Z"));

// The braces fill the input by position, so this order has to follow the declaration of Input.
AccountingCorrectionAnalyticsCalculator::Input inputOf(const AccountingBooks &b, const AccountingReportFilters &f)
{
    return {f,          b.saleReversals,    b.sales,       b.rearms,
            b.payments, b.paymentReversals, b.settlements, b.settlementReversals};
}

// Fixes the order of the expected lists: counts as recorded, net, reversed, re-armed, not
// re-armed, then amounts as recorded, reversed, net. Note that net and reversed swap places
// between the counts and the amounts.
QList<qint64> saleFigures(const AccountingCorrectionCurrencySummary &s)
{
    return {s.recordedCount,
            s.netCount,
            s.reversedCount,
            s.rearmedCount,
            s.notRearmedCount,
            s.recordedGrossAmount.minorUnits(),
            s.reversedGrossAmount.minorUnits(),
            s.netGrossAmount.minorUnits()};
}

// Here counts and amounts both run recorded, net, reversed, unlike in saleFigures; the reversed
// settlements and their net due close the list.
QList<qint64> financialFigures(const AccountingFinancialCorrectionCurrencySummary &s)
{
    return {s.recordedPaymentCount,          s.netPaymentCount,
            s.reversedPaymentCount,          s.recordedPaymentAmount.minorUnits(),
            s.netPaymentAmount.minorUnits(), s.reversedPaymentAmount.minorUnits(),
            s.reversedSettlementCount,       s.reversedSettlementNetDue.minorUnits()};
}

// Keeps the order of the records and marks those with a re-arm, so that one list comparison checks
// selection, order and re-arms together.
QStringList saleIdsOf(const QList<AccountingSaleCorrectionRecord> &records)
{
    QStringList out;
    for (const AccountingSaleCorrectionRecord &r : records)
        out.append(r.sale.id + (r.rearm ? "+rearm" : ""));
    return out;
}

} // namespace

// Lets QtTest store the filters in a data column and fetch them again. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(corvane::AccountingReportFilters)

class TestAccountingCorrectionAnalyticsCalculator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedScenario_data()
    {
        QTest::addColumn<AccountingReportFilters>("filters");
        QTest::addColumn<QStringList>("corrections");
        QTest::addColumn<QList<qint64>>("yerSales");
        // An empty list in this column means that no financial summary is expected at all, which
        // differs from a summary of zeros.
        QTest::addColumn<QList<qint64>>("yerFinancial");
        QTest::addColumn<QStringList>("payments");
        QTest::addColumn<QStringList>("settlements");
        // h2 reversed on the 10th and re-armed on the 11th, d1 reversed on the
        // 12th; payment 2 reversed; settlement s2 reversed.
        QTest::newRow("all periods") << AccountingReportFilters(AccountingReportRange::open())
                                     << QStringList{"sale-d1", "sale-h2+rearm"}
                                     << QList<qint64>{9, 7, 2, 1, 1, 9000, 1500, 7500}
                                     << QList<qint64>{4, 3, 1, 3000, 2500, 500, 1, 2550} << QStringList{"pay-2"}
                                     << QStringList{"set-p2-1"};
        // To the start of the 11th: h2's re-arm and d1's reversal come later;
        // s2 (ending on the 9th) was reversed on the 10th; payments 2 and 3
        // come later.
        QTest::newRow("ten days") << AccountingReportFilters(AccountingReportRange(mar1, at("2026-03-11T00:00:00Z")))
                                  << QStringList{"sale-h2"} << QList<qint64>{9, 8, 1, 0, 1, 9000, 500, 8500}
                                  << QList<qint64>{1, 1, 0, 1000, 1000, 0, 1, 2550} << QStringList{}
                                  << QStringList{"set-p2-1"};
        // A profile filter: sales of that profile only, nothing financial.
        QTest::newRow("one profile") << AccountingReportFilters(AccountingReportRange::open(), std::nullopt,
                                                                QStringLiteral("ساعة"))
                                     << QStringList{"sale-h2+rearm"} << QList<qint64>{4, 3, 1, 1, 0, 2000, 500, 1500}
                                     << QList<qint64>{} << QStringList{} << QStringList{};
    }
    // Runs the fixture through each filter. In the row over all periods, 9 recorded sales split
    // into 7 net and 2 reversed, and 9000 into 7500 and 1500. On the financial side 4 payments of
    // 3000 lose the reversed one of 500 and leave 2500.
    void workedScenario()
    {
        QFETCH(AccountingReportFilters, filters);
        QFETCH(QStringList, corrections);
        QFETCH(QList<qint64>, yerSales);
        QFETCH(QList<qint64>, yerFinancial);
        QFETCH(QStringList, payments);
        QFETCH(QStringList, settlements);
        const AccountingCorrectionAnalyticsResult r =
            AccountingCorrectionAnalyticsCalculator::build(inputOf(AccountingBooks::sample(), filters));
        QCOMPARE(saleIdsOf(r.saleCorrections), corrections);
        // Each row has sales in YER, so the summary exists. The lookup takes the number of decimal
        // digits besides the code.
        QCOMPARE(saleFigures(*r.summaryForCurrency("YER", 0)), yerSales);
        const auto financial = r.financialSummaryForCurrency("YER", 0);
        // The profile row has no financial summary; the empty list stands in for it so that the
        // comparison still works.
        QCOMPARE(financial ? financialFigures(*financial) : QList<qint64>{}, yerFinancial);
        QStringList paymentIds, settlementIds;
        for (const AccountingPaymentCorrectionRecord &c : r.paymentCorrections)
            paymentIds.append(c.payment.id);
        for (const AccountingSettlementCorrectionRecord &c : r.settlementCorrections)
            settlementIds.append(c.settlement.id);
        QCOMPARE(paymentIds, payments);
        QCOMPARE(settlementIds, settlements);
        // The sums hold for every currency.
        for (const AccountingCorrectionCurrencySummary &s : r.summaries) {
            // These sums must hold whatever the filter. For the ten days: 9 = 8 + 1 sales, 1 = 0 +
            // 1 between re-armed and not re-armed, and 9000 = 8500 + 500.
            QCOMPARE(s.recordedCount, s.netCount + s.reversedCount);
            QCOMPARE(s.reversedCount, s.rearmedCount + s.notRearmedCount);
            QCOMPARE(s.recordedGrossAmount, s.netGrossAmount + s.reversedGrossAmount);
        }
        // The sales ledger is newest first.
        for (qsizetype i = 1; i < r.sales.size(); ++i)
            QVERIFY(r.sales[i - 1].soldAt >= r.sales[i].soldAt);
    }

    // One sale of 1 March with a reversal and perhaps a re-arm. Day 31 falls on 1 April at
    // midnight, the excluded end of the report, so a reversal or re-arm at that moment does not
    // count yet. A re-arm that does not count leaves the sale reversed; a reversal that does not
    // count takes its re-arm with it.
    void saleCorrectionRules_data()
    {
        QTest::addColumn<qint64>("reversedDay"); // days after 1 March; the report ends on 1 April
        QTest::addColumn<qint64>("rearmedDay");  // 0: none
        QTest::addColumn<bool>("rearmMatches");
        QTest::addColumn<bool>("reversalMatches");
        QTest::addColumn<QString>("outcome"); // "", "reversed", "rearmed"
        QTest::newRow("reversed at the end") << qint64(31) << qint64(0) << true << true << "";
        QTest::newRow("reversed, re-armed after the end") << qint64(5) << qint64(40) << true << true << "reversed";
        QTest::newRow("reversed, re-armed at the end") << qint64(5) << qint64(31) << true << true << "reversed";
        QTest::newRow("reversed and re-armed") << qint64(5) << qint64(6) << true << true << "rearmed";
        QTest::newRow("re-arm of another reversal") << qint64(5) << qint64(6) << false << true << "reversed";
        QTest::newRow("reversal no longer matches") << qint64(5) << qint64(6) << true << false << "";
    }
    void saleCorrectionRules()
    {
        QFETCH(qint64, reversedDay);
        QFETCH(qint64, rearmedDay);
        QFETCH(bool, rearmMatches);
        QFETCH(bool, reversalMatches);
        QFETCH(QString, outcome);
        const VoucherSale sale = saleOf(card("c", "p", "Gold", yer(1000), mar1), mar1.addSeconds(3600));
        // Day 5, for example, gives 6 March at midnight, well after the sale at 01:00 on 1 March.
        VoucherSaleReversal reversal = reversalOf(sale, mar1.addSeconds(reversedDay * 86400));
        AccountingCorrectionAnalyticsCalculator::Input in;
        in.sales = {sale};
        if (rearmedDay) {
            // Built from the reversal before that is altered below, so in the last row the re-arm
            // itself stays as it was and just the link between reversal and sale is broken.
            VoucherStockRearm rearm = rearmOf(reversal, sale, mar1.addSeconds(rearmedDay * 86400));
            if (!rearmMatches)
                rearm.saleReversalId = "another";
            in.rearms = {rearm};
        }
        if (!reversalMatches)
            reversal.username = "someone else";
        // Assigned after the change above, because the list takes a copy of the reversal.
        in.saleReversals = {reversal};
        in.filters = AccountingReportFilters(AccountingReportRange(mar1, at("2026-04-01T00:00:00Z")));
        AccountingCorrectionAnalyticsResult r = AccountingCorrectionAnalyticsCalculator::build(in);
        // Any counted reversal gives one record, re-armed or not; the re-arm is a detail of that
        // record and never a record of its own here.
        QCOMPARE(r.saleCorrections.size(), outcome.isEmpty() ? 0 : 1);
        if (!outcome.isEmpty())
            QCOMPARE(r.saleCorrections[0].rearm.has_value(), outcome == "rearmed");
        // The sale is recorded in each row, so there is one summary; a reversal moves it from net
        // to reversed.
        QCOMPARE(r.summaries[0].netCount, outcome.isEmpty() ? 1 : 0);
        // Over all periods a matching re-arm always counts.
        in.filters = AccountingReportFilters(AccountingReportRange::open());
        r = AccountingCorrectionAnalyticsCalculator::build(in);
        // Without an end, the re-arms of day 31 and day 40 count as well, so two rows that
        // expected "reversed" above now expect a re-arm. A wrong reversal id or a reversal that no
        // longer matches still rules it out.
        QCOMPARE(r.summaries[0].rearmedCount, (reversalMatches && rearmMatches && rearmedDay) ? 1 : 0);
    }

    // The time of the sale decides. It was sold at 23:00 on 28 February, and its reversal at 01:00
    // on 1 March lies in the period but brings in neither a record nor a summary.
    void saleOutsideThePeriodIsNeitherRecordedNorCorrected()
    {
        const VoucherSale sale = saleOf(card("c", "p", "Gold", yer(1000), mar1), mar1.addSeconds(-3600));
        AccountingCorrectionAnalyticsCalculator::Input in;
        in.sales = {sale};
        in.saleReversals = {reversalOf(sale, mar1.addSeconds(3600))};
        in.filters = AccountingReportFilters(AccountingReportRange(mar1, at("2026-04-01T00:00:00Z")));
        const AccountingCorrectionAnalyticsResult r = AccountingCorrectionAnalyticsCalculator::build(in);
        QVERIFY(r.sales.isEmpty());
        QVERIFY(r.saleCorrections.isEmpty());
        QVERIFY(r.summaries.isEmpty());
    }

    // Each row changes one thing against a payment of 400 with a matching reversal. A reversal
    // that differs in amount, settlement or point is ignored and the payment stays net; a payment
    // whose settlement is reversed or outside the period is not even recorded.
    void paymentCorrectionRules_data()
    {
        QTest::addColumn<QString>("change"); // what differs in the reversal or the setting
        QTest::addColumn<qint64>("recorded");
        QTest::addColumn<qint64>("reversed");
        QTest::newRow("matching reversal") << "" << qint64(1) << qint64(1);
        QTest::newRow("another amount") << "amount" << qint64(1) << qint64(0);
        QTest::newRow("another settlement") << "settlement" << qint64(1) << qint64(0);
        QTest::newRow("another point") << "point" << qint64(1) << qint64(0);
        QTest::newRow("paid at the end") << "paidAtEnd" << qint64(0) << qint64(0);
        QTest::newRow("settlement reversed") << "settlementReversed" << qint64(0) << qint64(0);
        QTest::newRow("settlement outside the period") << "settlementOutside" << qint64(0) << qint64(0);
    }
    void paymentCorrectionRules()
    {
        QFETCH(QString, change);
        QFETCH(qint64, recorded);
        QFETCH(qint64, reversed);
        const Timestamp end = at("2026-04-01T00:00:00Z");
        const VoucherSale sale = saleOf(card("c", "p", "Gold", yer(1000), mar1), mar1.addSeconds(3600));
        // The settlement normally closes on 2 March at midnight. Closing it at the report's end
        // puts it outside, as the end is excluded, and the payment times move along with it.
        const Timestamp close = change == "settlementOutside" ? end : mar1.addSeconds(86400);
        const SalesPointSettlement s = settlementOf("s", "p", mar1, close, {sale});
        const SalesPointPayment p = payment("pay", s, 400, change == "paidAtEnd" ? end : close.addSeconds(60));
        SalesPointPaymentReversal pr = reversalOf(p, close.addSeconds(120));
        if (change == "amount")
            pr.amount = yer(300);
        if (change == "settlement")
            pr.settlementId = "other";
        if (change == "point")
            pr.salesPointId = "other";
        AccountingCorrectionAnalyticsCalculator::Input in;
        in.filters = AccountingReportFilters(AccountingReportRange(mar1, end));
        in.payments = {p};
        in.paymentReversals = {pr};
        in.settlements = {s};
        // The settlement is reversed 30 seconds after its close, before the payment at 60 and the
        // payment's reversal at 120.
        if (change == "settlementReversed")
            in.settlementReversals = {reversalOf(s, close.addSeconds(30))};
        const AccountingCorrectionAnalyticsResult r = AccountingCorrectionAnalyticsCalculator::build(in);
        QCOMPARE(r.paymentCorrections.size(), reversed);
        const auto f = r.financialSummaryForCurrency("YER", 0);
        // Rows with nothing recorded may have no summary at all, which counts as 0 here.
        QCOMPARE(f ? f->recordedPaymentCount : 0, recorded);
        QCOMPARE(f ? f->netPaymentCount : 0, recorded - reversed);
        // The lookup by settlement has to agree with the full list, since this input has a single
        // settlement.
        QCOMPARE(r.paymentCorrectionsForSettlement("s").size(), reversed);
        if (change == "settlementReversed") {
            // Met only through the reversed settlement: zero payment figures.
            QCOMPARE(r.settlementCorrections.size(), 1);
            // The net due is the sale of 1000 less 100 commission. The payment of 400 is in none
            // of the figures, though its own reversal matches.
            QCOMPARE(financialFigures(*f), (QList<qint64>{0, 0, 0, 0, 0, 0, 1, 900}));
        }
    }

    // Currency codes compare with case, and the digits are part of the key: OMR is found with 3
    // digits but not with 2. A settlement without corrections gives an empty list.
    void lookupsAreExact()
    {
        const AccountingCorrectionAnalyticsResult r = AccountingCorrectionAnalyticsCalculator::build(
            inputOf(AccountingBooks::sample(), AccountingReportFilters(AccountingReportRange::open())));
        QVERIFY(r.summaryForCurrency("OMR", 3));
        QVERIFY(!r.summaryForCurrency("omr", 3));
        QVERIFY(!r.summaryForCurrency("OMR", 2));
        QVERIFY(!r.financialSummaryForCurrency("YER", 2));
        QVERIFY(r.paymentCorrectionsForSettlement("set-p3-1").isEmpty());
        QCOMPARE(r.paymentCorrectionsForSettlement("set-p1-1").size(), 1);
        // Summaries are ordered by currency code, so OMR comes before YER.
        QCOMPARE(r.summaries.first().currencyCode, QStringLiteral("OMR"));
    }
};

// The calculator needs no window system, so a core application is enough here.
QTEST_GUILESS_MAIN(TestAccountingCorrectionAnalyticsCalculator)
#include "tst_accounting_correction_analytics_calculator.moc"
