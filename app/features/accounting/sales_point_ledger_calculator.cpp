/*
 * Works out what a sales point owes from its settlements, payments and reversals, keeping no state
 * between calls. The balances all come from balanceOf, which leaves out reversed payments and caps
 * the result. pointSummary first narrows the input to one point's unreversed settlements and then
 * adds up their balances, while receiptBalanceAfterPayment first cuts payments and reversals back
 * to one moment. The overlap functions compare sale ids, not amounts, and do not filter out
 * reversed settlements themselves, so the caller has to do that before.
 */
#include "features/accounting/sales_point_ledger_calculator.h"

#include "features/accounting/accounting_errors.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

bool compatible(const Money &a, const Money &b)
{
    return a.isCompatible(b);
}

// Finding a reversal by payment id is not enough, it must also agree with the payment in
// matches(). A payment of 500 with a reversal of 400 therefore still counts in full; there is no
// partial reversal.
bool isReversed(const SalesPointPayment &payment, const QHash<QString, const SalesPointPaymentReversal *> &byPayment)
{
    const auto it = byPayment.constFind(payment.id);
    return it != byPayment.constEnd() && (*it)->matches(payment);
}

// The total starts from the settlement's own receivedAmount and grows by each counted payment.
// With 1000 due, a receivedAmount of 200 and one payment of 300, received is 500, outstanding is
// 500 and the status is partial.
SalesPointSettlementBalance balanceOf(const QList<const SalesPointPayment *> &payments,
                                      const SalesPointSettlement &settlement,
                                      const QList<const SalesPointPaymentReversal *> &reversals)
{
    QHash<QString, const SalesPointPaymentReversal *> byPayment;
    for (const SalesPointPaymentReversal *r : reversals) {
        // insert replaces an earlier entry, so of several reversals of one payment the last in the
        // list is the one isReversed tests.
        if (r->settlementId == settlement.id && r->salesPointId == settlement.salesPointId)
            byPayment.insert(r->paymentId, r);
    }
    const Money &due = settlement.networkNetDue;
    QList<SalesPointPayment> counted;
    qint64 total = settlement.receivedAmount.minorUnits();
    for (const SalesPointPayment *p : payments) {
        // Minor units are added as plain integers below, so a payment whose money is not
        // compatible with the amount due has to drop out before the sum.
        if (p->settlementId != settlement.id || p->salesPointId != settlement.salesPointId ||
            !compatible(p->amount, due) || isReversed(*p, byPayment))
            continue;
        counted.append(*p);
        total += p->amount.minorUnits();
    }
    const qint64 limit = due.minorUnits();
    // The inner max keeps the upper bound from going below zero, since std::clamp needs low <=
    // high. A total of 1200 against 1000 due gives 1000 received and 0 outstanding; a due of -50
    // gives 0 for both.
    const qint64 received = std::clamp<qint64>(total, 0, std::max<qint64>(limit, 0));
    const qint64 outstanding = std::clamp<qint64>(limit - received, 0, std::max<qint64>(limit, 0));
    std::sort(counted.begin(), counted.end(),
              [](const SalesPointPayment &a, const SalesPointPayment &b) { return a.paidAt > b.paidAt; });
    SalesPointSettlementStatus status = SalesPointSettlementStatus::unpaid;
    // Tested before the total, so a settlement with nothing due is paid even when no payment
    // exists.
    if (outstanding == 0)
        status = SalesPointSettlementStatus::paid;
    else if (total > 0)
        status = SalesPointSettlementStatus::partial;
    return SalesPointSettlementBalance{settlement, counted, due.withMinorUnits(received),
                                       due.withMinorUnits(outstanding), status};
}

// The pointers refer to the list's own elements, so the result is valid only while that list lives
// and stays unchanged.
template<typename T>
QList<const T *> pointers(const QList<T> &list)
{
    QList<const T *> out;
    out.reserve(list.size());
    for (const T &item : list)
        out.append(&item);
    return out;
}

} // namespace

SalesPointSettlementBalance
SalesPointLedgerCalculator::settlementBalance(const QList<SalesPointPayment> &payments,
                                              const SalesPointSettlement &settlement,
                                              const QList<SalesPointPaymentReversal> &reversals)
{
    return balanceOf(pointers(payments), settlement, pointers(reversals));
}

SalesPointAccountSummary
SalesPointLedgerCalculator::pointSummary(const SalesPoint &point, const QList<SalesPointPayment> &payments,
                                         const QList<SalesPointPaymentReversal> &paymentReversals,
                                         const QList<SalesPointSettlementReversal> &settlementReversals,
                                         const QList<SalesPointSettlement> &settlements)
{
    QHash<QString, const SalesPointSettlementReversal *> reversalBySettlement;
    for (const SalesPointSettlementReversal &r : settlementReversals) {
        if (r.salesPointId == point.id)
            reversalBySettlement.insert(r.settlementId, &r);
    }
    QList<SalesPointSettlement> active;
    for (const SalesPointSettlement &s : settlements) {
        if (s.salesPointId != point.id)
            continue;
        // A reversed settlement takes its payments out of the account with it, because payments
        // are counted only through the balance of an active settlement.
        const auto it = reversalBySettlement.constFind(s.id);
        if (it != reversalBySettlement.constEnd() && (*it)->matches(s))
            continue;
        active.append(s);
    }
    // Only periodEnd is compared here, so settlements with equal ends have no fixed order among
    // themselves; overlaps sorts its own copy with newerFirst.
    std::sort(active.begin(), active.end(),
              [](const SalesPointSettlement &a, const SalesPointSettlement &b) { return a.periodEnd > b.periodEnd; });
    QList<const SalesPointPayment *> pointPayments;
    for (const SalesPointPayment &p : payments) {
        if (p.salesPointId == point.id)
            pointPayments.append(&p);
    }
    const QList<const SalesPointPaymentReversal *> allReversals = pointers(paymentReversals);
    const Money zero = Money::zero(point.currencyCode, point.decimalDigits);
    // Overlaps are taken from the active settlements, so once one of two overlapping settlements
    // is reversed the pair is gone from the summary.
    SalesPointAccountSummary summary{point, {}, zero, zero, zero, 0, 0, overlappingSaleIds(active), overlaps(active)};
    for (const SalesPointSettlement &s : active) {
        SalesPointSettlementBalance balance = balanceOf(pointPayments, s, allReversals);
        // Received and outstanding are capped per settlement, so money paid over on one does not
        // lower another. With two settlements of 1000 due and 1200 paid on the first, the totals
        // are 1000 received and 1000 outstanding.
        summary.totalNetDue = summary.totalNetDue + s.networkNetDue;
        summary.totalReceived = summary.totalReceived + balance.received;
        summary.totalOutstanding = summary.totalOutstanding + balance.outstanding;
        summary.paymentCount += int(balance.payments.size());
        if (balance.status != SalesPointSettlementStatus::paid)
            ++summary.openSettlementCount;
        summary.settlements.append(std::move(balance));
    }
    return summary;
}

SalesPointSettlementBalance SalesPointLedgerCalculator::receiptBalanceAfterPayment(
    const SalesPointPayment &payment, const QList<SalesPointPayment> &payments,
    const QList<SalesPointPaymentReversal> &reversals, const SalesPointSettlement &settlement)
{
    if (payment.settlementId != settlement.id || payment.salesPointId != settlement.salesPointId ||
        !compatible(payment.amount, settlement.networkNetDue))
        accounting_errors::argument(
            QStringLiteral("Receipt payment must belong to the requested settlement and currency."));
    QList<const SalesPointPayment *> kept;
    for (const SalesPointPayment &p : payments) {
        if (p.settlementId != settlement.id || p.salesPointId != settlement.salesPointId ||
            !compatible(p.amount, settlement.networkNetDue))
            continue;
        // Orders payments by paidAt, then createdAt, then id. The receipt's own payment passes the
        // last test, and it is counted only through this list, so `payments` must contain it. If
        // p1, p2 and p3 share both times, the receipt of p2 counts p1 and p2.
        const bool occurred =
            p.paidAt < payment.paidAt ||
            (p.paidAt == payment.paidAt &&
             (p.createdAt < payment.createdAt || (p.createdAt == payment.createdAt && !(p.id > payment.id))));
        if (occurred)
            kept.append(&p);
    }
    QList<const SalesPointPaymentReversal *> keptReversals;
    for (const SalesPointPaymentReversal &r : reversals) {
        if (r.settlementId != settlement.id || r.salesPointId != settlement.salesPointId)
            continue;
        // A reversal made after the payment, even one of this very payment, must not change its
        // receipt. When reversedAt equals paidAt, createdAt decides, and a reversal equal in both
        // is left out.
        if (r.reversedAt < payment.paidAt || (r.reversedAt == payment.paidAt && r.createdAt < payment.createdAt))
            keptReversals.append(&r);
    }
    return balanceOf(kept, settlement, keptReversals);
}

QStringList SalesPointLedgerCalculator::overlappingSaleIds(const QList<SalesPointSettlement> &activeSettlements)
{
    QHash<QString, QString> ownerOf;
    QSet<QString> reported;
    QStringList out;
    for (const SalesPointSettlement &s : activeSettlements) {
        for (const QString &saleId : s.saleIds) {
            // The first settlement that lists a sale stays its owner. A sale repeated inside one
            // settlement is not reported, and one shared by three settlements is reported once.
            const auto it = ownerOf.constFind(saleId);
            if (it == ownerOf.constEnd()) {
                ownerOf.insert(saleId, s.id);
            } else if (*it != s.id && !reported.contains(saleId)) {
                reported.insert(saleId);
                out.append(saleId);
            }
        }
    }
    return out;
}

// A later key is used only when the earlier ones tie. The id as last key gives settlements with
// different ids one fixed order, whatever order the list came in.
bool SalesPointLedgerCalculator::newerFirst(const SalesPointSettlement &a, const SalesPointSettlement &b)
{
    if (a.periodEnd != b.periodEnd)
        return a.periodEnd > b.periodEnd;
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return a.id > b.id;
}

QList<SalesPointSettlementOverlap>
SalesPointLedgerCalculator::overlaps(const QList<SalesPointSettlement> &activeSettlements)
{
    QList<SalesPointSettlement> ordered = activeSettlements;
    std::stable_sort(ordered.begin(), ordered.end(), newerFirst);
    // Oldest first, each sale owned by the first settlement that closed it:
    // a later one that lists it again overlaps that owner.
    QHash<QString, int> ownerOf;
    QList<SalesPointSettlementOverlap> found; // in the order met, oldest newer settlement first
    QHash<QPair<int, int>, int> pairAt;
    for (int i = ordered.size() - 1; i >= 0; --i) {
        const SalesPointSettlement &s = ordered[i];
        for (const QString &saleId : s.saleIds) {
            const auto owner = ownerOf.constFind(saleId);
            if (owner == ownerOf.constEnd()) {
                ownerOf.insert(saleId, i);
                continue;
            }
            // A sale listed twice in the same settlement is no overlap.
            if (*owner == i)
                continue;
            // The pair is formed with the first owner only: when A, B and C, oldest first, all
            // list one sale, the pairs are B with A and C with A, not C with B.
            const QPair<int, int> key(i, *owner);
            auto at = pairAt.constFind(key);
            if (at == pairAt.constEnd()) {
                // Keeps an index instead of a pointer because append may move the elements of
                // found. The size before the append is the index the new pair gets.
                at = pairAt.insert(key, int(found.size()));
                found.append({s, ordered[*owner], {}});
            }
            if (!found[*at].saleIds.contains(saleId))
                found[*at].saleIds.append(saleId);
        }
    }
    std::reverse(found.begin(), found.end());
    return found;
}

} // namespace corvane
