/*
 * Pairs reversals with the sales, payments and settlements they undo, and sums the outcome per
 * currency. Sales and financial records are handled apart but in the same steps: index the
 * corrections by id, pick the records in scope, accept the corrections that match and happened in
 * time, then tally. The tally relies on the ids accepted in the step before, so that order must
 * hold. The indexes and scope lists hold pointers into the input lists, which must stay unchanged
 * during the call, while the result receives copies of the corrected records.
 */
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace corvane {

namespace {

// Code and scale together, since minor units of different scales cannot be summed: 100 is 1.00 at
// two digits and 100 at none. The ordering also sets the order of the summaries: by code, then the
// smaller scale first.
struct CurrencyKey
{
    QString code;
    int digits = 0;
    bool operator<(const CurrencyKey &other) const
    {
        const int byCode = QString::compare(code, other.code, Qt::CaseSensitive);
        return byCode != 0 ? byCode < 0 : digits < other.digits;
    }
};

CurrencyKey keyOf(const Money &money)
{
    return {money.currencyCode(), money.decimalDigits()};
}

// Corrections are tested against the end of the range alone, while sales must lie inside it. For a
// June range, a sale of 20 June reversed on 3 July still counts as net.
bool beforeEnd(const AccountingReportRange &range, const Timestamp &time)
{
    return range.hasOccurredByEnd(time);
}

// Amounts are bare minor units and mean something just beside their CurrencyKey, which supplies
// code and scale when they become Money again.
struct SaleTally
{
    qint64 recorded = 0, net = 0, reversed = 0, rearmed = 0;
    qint64 recordedGross = 0, reversedGross = 0, netGross = 0;
};

// Reversed settlements have their own count and sum and are not mixed into the payment figures.
struct FinancialTally
{
    qint64 recorded = 0, net = 0, reversed = 0;
    qint64 recordedAmount = 0, netAmount = 0, reversedAmount = 0;
    qint64 reversedSettlements = 0, reversedNetDue = 0;
};

// Settlements come first because they decide which payments count: a payment enters the tally when
// its settlement is in scope and still stands. Payments of a reversed settlement are left out
// altogether, neither recorded nor reversed, and the settlement is reported by its net due
// instead.
void buildFinancial(const AccountingCorrectionAnalyticsCalculator::Input &in,
                    AccountingCorrectionAnalyticsResult &result)
{
    const AccountingReportFilters &filters = in.filters;
    // A settlement and its payments cover a whole sales point: nothing of
    // them belongs to one profile.
    if (filters.hasProfileFilter())
        return;
    const AccountingReportRange &range = filters.range();
    QHash<QString, const SalesPointSettlementReversal *> settlementReversals;
    // insert replaces, so of several reversals for one settlement the last in the list is used.
    // The other indexes here behave alike.
    for (const SalesPointSettlementReversal &r : in.settlementReversals)
        settlementReversals.insert(r.settlementId, &r);
    QSet<QString> standing;
    for (const SalesPointSettlement &s : in.settlements) {
        if (!filters.matchesPoint(s.salesPointId) || !range.contains(s.periodEnd))
            continue;
        // value() gives a null pointer when there is no reversal. One that came after the end, or
        // no longer matches, leaves the settlement standing as well.
        const SalesPointSettlementReversal *r = settlementReversals.value(s.id);
        if (r && beforeEnd(range, r->reversedAt) && r->matches(s))
            result.settlementCorrections.append({s, *r});
        else
            standing.insert(s.id);
    }
    std::stable_sort(result.settlementCorrections.begin(), result.settlementCorrections.end(),
                     [](const AccountingSettlementCorrectionRecord &a, const AccountingSettlementCorrectionRecord &b) {
                         return a.reversal.reversedAt > b.reversal.reversedAt;
                     });

    QList<const SalesPointPayment *> inScope;
    for (const SalesPointPayment &p : in.payments) {
        if (standing.contains(p.settlementId) && filters.matchesPoint(p.salesPointId) &&
            range.hasOccurredByEnd(p.paidAt))
            inScope.append(&p);
    }
    QHash<QString, const SalesPointPaymentReversal *> paymentReversals;
    for (const SalesPointPaymentReversal &r : in.paymentReversals)
        paymentReversals.insert(r.paymentId, &r);
    QSet<QString> reversedPayments;
    for (const SalesPointPayment *p : inScope) {
        const SalesPointPaymentReversal *r = paymentReversals.value(p->id);
        if (r && beforeEnd(range, r->reversedAt) &&
            AccountingCorrectionAnalyticsCalculator::paymentReversalMatches(*p, *r)) {
            result.paymentCorrections.append({*p, *r});
            reversedPayments.insert(p->id);
        }
    }
    std::stable_sort(result.paymentCorrections.begin(), result.paymentCorrections.end(),
                     [](const AccountingPaymentCorrectionRecord &a, const AccountingPaymentCorrectionRecord &b) {
                         return a.reversal.reversedAt > b.reversal.reversedAt;
                     });

    std::map<CurrencyKey, FinancialTally> byCurrency;
    // Payments of 500, 300 and 200 with the 300 reversed give recorded 3 and 1000, reversed 1 and
    // 300, net 2 and 700.
    for (const SalesPointPayment *p : inScope) {
        FinancialTally &t = byCurrency[keyOf(p->amount)];
        ++t.recorded;
        t.recordedAmount += p->amount.minorUnits();
        if (reversedPayments.contains(p->id)) {
            ++t.reversed;
            t.reversedAmount += p->amount.minorUnits();
        } else {
            ++t.net;
            t.netAmount += p->amount.minorUnits();
        }
    }
    // A currency met here for the first time gets a new entry whose payment figures are zero.
    for (const AccountingSettlementCorrectionRecord &c : result.settlementCorrections) {
        FinancialTally &t = byCurrency[keyOf(c.settlement.networkNetDue)];
        ++t.reversedSettlements;
        t.reversedNetDue += c.settlement.networkNetDue.minorUnits();
    }
    for (const auto &[key, t] : byCurrency) {
        const Money zero(0, key.code, key.digits);
        result.financialSummaries.append({key.code, key.digits, t.recorded, t.net, t.reversed,
                                          zero.withMinorUnits(t.recordedAmount), zero.withMinorUnits(t.netAmount),
                                          zero.withMinorUnits(t.reversedAmount), t.reversedSettlements,
                                          zero.withMinorUnits(t.reversedNetDue)});
    }
}

} // namespace

// The id alone is not enough: a reversal whose amount or settlement differs from the payment's is
// ignored, and the payment stays in the net.
bool AccountingCorrectionAnalyticsCalculator::paymentReversalMatches(const SalesPointPayment &payment,
                                                                     const SalesPointPaymentReversal &reversal)
{
    return reversal.paymentId == payment.id && reversal.salesPointId == payment.salesPointId &&
           reversal.settlementId == payment.settlementId && reversal.amount == payment.amount;
}

AccountingCorrectionAnalyticsResult AccountingCorrectionAnalyticsCalculator::build(const Input &in)
{
    const AccountingReportFilters &filters = in.filters;
    const AccountingReportRange &range = filters.range();
    AccountingCorrectionAnalyticsResult result;

    QHash<QString, const VoucherSaleReversal *> reversalBySale;
    reversalBySale.reserve(in.saleReversals.size());
    for (const VoucherSaleReversal &r : in.saleReversals)
        reversalBySale.insert(r.saleId, &r);
    QHash<QString, const VoucherStockRearm *> rearmBySale;
    rearmBySale.reserve(in.rearms.size());
    for (const VoucherStockRearm &r : in.rearms)
        rearmBySale.insert(r.saleId, &r);

    QList<const VoucherSale *> inScope;
    for (const VoucherSale &sale : in.sales) {
        if (range.contains(sale.soldAt) && filters.matchesPoint(sale.salesPointId) &&
            filters.matchesProfile(sale.profileName))
            inScope.append(&sale);
    }
    std::stable_sort(inScope.begin(), inScope.end(),
                     [](const VoucherSale *a, const VoucherSale *b) { return a->soldAt > b->soldAt; });

    QSet<QString> reversedSales;
    QList<qsizetype> positions;
    positions.reserve(inScope.size());
    for (const VoucherSale *sale : inScope) {
        // Both pointers belong to the same list, so their difference is the sale's index in
        // in.sales. It is taken before the continue because unreversed sales belong to the
        // selection too. Sales of 1, 3 and 2 May at indexes 0, 1 and 2 give positions 1, 2, 0.
        positions.append(sale - in.sales.constData());
        const VoucherSaleReversal *reversal = reversalBySale.value(sale->id);
        if (!reversal || !beforeEnd(range, reversal->reversedAt) || !reversal->matches(*sale))
            continue;
        // A re-arm is looked at once the reversal is accepted and must match both reversal and
        // sale. If it fails, or came after the end, the correction stays with an empty rearm and
        // counts as not re-armed.
        std::optional<VoucherStockRearm> rearm;
        const VoucherStockRearm *r = rearmBySale.value(sale->id);
        if (r && beforeEnd(range, r->rearmedAt) && r->matches(*reversal, *sale))
            rearm = *r;
        result.saleCorrections.append({*sale, *reversal, rearm});
        reversedSales.insert(sale->id);
    }
    result.sales = VoucherSaleSelection(in.sales, std::move(positions));
    // Equal reversal times keep the order of inScope, newest sale first.
    std::stable_sort(result.saleCorrections.begin(), result.saleCorrections.end(),
                     [](const AccountingSaleCorrectionRecord &a, const AccountingSaleCorrectionRecord &b) {
                         return a.reversal.reversedAt > b.reversal.reversedAt;
                     });

    std::map<CurrencyKey, SaleTally> byCurrency;
    for (const VoucherSale *sale : inScope) {
        SaleTally &t = byCurrency[keyOf(sale->grossAmount)];
        ++t.recorded;
        t.recordedGross += sale->grossAmount.minorUnits();
        if (!reversedSales.contains(sale->id)) {
            ++t.net;
            t.netGross += sale->grossAmount.minorUnits();
        }
    }
    // These sales were tallied as recorded in the loop above, so their currency already has an
    // entry.
    for (const AccountingSaleCorrectionRecord &c : result.saleCorrections) {
        SaleTally &t = byCurrency[keyOf(c.sale.grossAmount)];
        ++t.reversed;
        t.reversedGross += c.sale.grossAmount.minorUnits();
        if (c.rearm)
            ++t.rearmed;
    }
    for (const auto &[key, t] : byCurrency) {
        const Money zero(0, key.code, key.digits);
        // Filled by position, and the order changes midway: counts go recorded, net, reversed, but
        // amounts go recorded, reversed, net. A swap would still compile, as the types are the
        // same.
        result.summaries.append({key.code, key.digits, t.recorded, t.net, t.reversed, t.rearmed, t.reversed - t.rearmed,
                                 zero.withMinorUnits(t.recordedGross), zero.withMinorUnits(t.reversedGross),
                                 zero.withMinorUnits(t.netGross)});
    }

    buildFinancial(in, result);
    return result;
}

// build fills the list from a map, so a code and scale pair occurs once and the first hit is the
// answer.
std::optional<AccountingCorrectionCurrencySummary>
AccountingCorrectionAnalyticsResult::summaryForCurrency(const QString &currencyCode, int decimalDigits) const
{
    for (const AccountingCorrectionCurrencySummary &s : summaries) {
        if (s.currencyCode == currencyCode && s.decimalDigits == decimalDigits)
            return s;
    }
    return std::nullopt;
}

std::optional<AccountingFinancialCorrectionCurrencySummary>
AccountingCorrectionAnalyticsResult::financialSummaryForCurrency(const QString &currencyCode, int decimalDigits) const
{
    for (const AccountingFinancialCorrectionCurrencySummary &s : financialSummaries) {
        if (s.currencyCode == currencyCode && s.decimalDigits == decimalDigits)
            return s;
    }
    return std::nullopt;
}

// A settlement that was itself reversed gives an empty list, because its payments were out of
// scope.
QList<AccountingPaymentCorrectionRecord>
AccountingCorrectionAnalyticsResult::paymentCorrectionsForSettlement(const QString &settlementId) const
{
    QList<AccountingPaymentCorrectionRecord> out;
    for (const AccountingPaymentCorrectionRecord &c : paymentCorrections) {
        if (c.payment.settlementId == settlementId)
            out.append(c);
    }
    return out;
}

} // namespace corvane
