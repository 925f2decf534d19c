/*
 * Works out the open cycle of a sales point from plain record lists, then adds such summaries up
 * per currency. pointSummary narrows the lists to one point, drops what a matching reversal
 * cancels, and takes as open the sales that no remaining settlement holds. The latest remaining
 * settlement gives the cycle its start and its opening quantities. networkByCurrency takes the
 * finished summaries and reads no records itself. Nothing is kept between calls.
 */
#include "features/accounting/accounting_ledger_calculator.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// An amount that is not compatible with the running total is left out, and the total comes back
// unchanged. The totals must therefore start from a zero in the right currency and decimal digits.
Money sumMoney(const Money &start, const Money &amount)
{
    return amount.isCompatible(start) ? start + amount : start;
}

// No total means no percentage, which is different from 0 percent. 3 of 4 gives 75.0; the
// multiplication is done in double, so no digits are lost to integer division.
std::optional<double> percentOf(qint64 part, qint64 total)
{
    if (total == 0)
        return std::nullopt;
    return std::clamp(double(part) * 100.0 / double(total), 0.0, 100.0);
}

} // namespace

AccountingPointSummary AccountingLedgerCalculator::pointSummary(
    const SalesPoint &point, const QList<VoucherSaleReversal> &saleReversals, const QList<VoucherSale> &sales,
    const QList<SalesPointSettlementReversal> &settlementReversals, const QList<SalesPointSettlement> &settlements,
    const QList<VoucherStockItem> &stock)
{
    const Money zero = Money::zero(point.currencyCode, point.decimalDigits);
    // The pointer lists and hashes below point into the caller's lists, which stay unchanged for
    // the whole call, so no record is copied.
    QList<const VoucherStockItem *> pointStock;
    for (const VoucherStockItem &item : stock) {
        if (item.salesPointId == point.id)
            pointStock.append(&item);
    }
    QHash<QString, const VoucherSaleReversal *> saleReversalById;
    for (const VoucherSaleReversal &r : saleReversals) {
        if (r.salesPointId == point.id)
            saleReversalById.insert(r.saleId, &r);
    }
    QHash<QString, const SalesPointSettlementReversal *> settlementReversalById;
    for (const SalesPointSettlementReversal &r : settlementReversals) {
        if (r.salesPointId == point.id)
            settlementReversalById.insert(r.settlementId, &r);
    }
    QList<const VoucherSale *> pointSales;
    for (const VoucherSale &s : sales) {
        if (s.salesPointId != point.id)
            continue;
        const auto it = saleReversalById.constFind(s.id);
        // A reversal cancels its sale only when it matches the sale's data; with a reversal that
        // does not match, the sale still counts.
        if (it != saleReversalById.constEnd() && (*it)->matches(s))
            continue;
        pointSales.append(&s);
    }
    QList<const SalesPointSettlement *> pointSettlements;
    for (const SalesPointSettlement &s : settlements) {
        if (s.salesPointId != point.id)
            continue;
        const auto it = settlementReversalById.constFind(s.id);
        if (it != settlementReversalById.constEnd() && (*it)->matches(s))
            continue;
        pointSettlements.append(&s);
    }
    // Oldest first, so that the last element is the settlement that closed most recently, whatever
    // order the caller's list has.
    std::stable_sort(
        pointSettlements.begin(), pointSettlements.end(),
        [](const SalesPointSettlement *a, const SalesPointSettlement *b) { return a->periodEnd < b->periodEnd; });
    const SalesPointSettlement *last = pointSettlements.isEmpty() ? nullptr : pointSettlements.last();
    // Only settlements that are still active are left here, so reversing a settlement makes its
    // sales open again.
    QSet<QString> settledIds;
    for (const SalesPointSettlement *s : pointSettlements) {
        for (const QString &id : s->saleIds)
            settledIds.insert(id);
    }
    QList<const VoucherSale *> openSales;
    for (const VoucherSale *s : pointSales) {
        if (!settledIds.contains(s->id))
            openSales.append(s);
    }

    // The values follow the field order of AccountingPointSummary. The four zeros carry the
    // point's currency, which sumMoney needs to accept the point's amounts.
    AccountingPointSummary summary{point, std::nullopt, 0, 0, zero, zero, zero, zero, std::nullopt, {}, {}};
    if (last) {
        summary.cycleStart = last->periodEnd;
    } else {
        // Before the first settlement the cycle starts with the earliest card allocated to the
        // point; without stock it has no start.
        for (const VoucherStockItem *item : pointStock) {
            if (!summary.cycleStart || item->allocatedAt < *summary.cycleStart)
                summary.cycleStart = item->allocatedAt;
        }
    }

    QStringList names;
    QSet<QString> seen;
    auto addName = [&](const QString &name) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            seen.insert(trimmed);
            names.append(trimmed);
        }
    };
    for (const VoucherStockItem *item : pointStock)
        addName(item->profileName);
    for (const VoucherSale *s : openSales)
        addName(s->profileName);
    // A profile that was left over at the last close is listed even if it has neither stock nor
    // open sales now.
    if (last) {
        for (const SettlementProfileSnapshot &snapshot : last->profileSnapshots)
            addName(snapshot.profileName);
    }

    // One pass over the stock and the open sales, by profile.
    struct Tally
    {
        qint64 added = 0, available = 0, sold = 0;
        Money value;
    };
    QHash<QString, Tally> tallies;
    for (const QString &name : std::as_const(names))
        tallies.insert(name, Tally{0, 0, 0, zero});
    for (const VoucherStockItem *item : pointStock) {
        const bool available = item->state == VoucherStockState::available;
        if (available) {
            ++summary.availableCount;
            summary.inventoryValue = sumMoney(summary.inventoryValue, item->unitPrice);
        }
        const auto it = tallies.find(item->profileName);
        // A card without a tally, such as one with a blank profile name, is still in the point's
        // totals above but in no profile cycle.
        if (it == tallies.end())
            continue;
        // Cards allocated up to the last close are already covered by its snapshot; counting them
        // as added would count them twice.
        if (!last || item->allocatedAt > last->periodEnd)
            ++it->added;
        if (available) {
            ++it->available;
            it->value = sumMoney(it->value, item->unitPrice);
        }
    }
    for (const VoucherSale *s : openSales) {
        ++summary.soldCount;
        summary.grossSales = sumMoney(summary.grossSales, s->grossAmount);
        summary.commissionAmount = sumMoney(summary.commissionAmount, s->commissionAmount);
        summary.networkNetDue = sumMoney(summary.networkNetDue, s->networkNetAmount);
        summary.saleIds.append(s->id);
        const auto it = tallies.find(s->profileName);
        if (it != tallies.end())
            ++it->sold;
    }
    qint64 availableSum = 0, totalSum = 0;
    for (const QString &name : std::as_const(names)) {
        const Tally &t = *tallies.constFind(name);
        qint64 opening = 0;
        if (last) {
            for (const SettlementProfileSnapshot &snapshot : last->profileSnapshots) {
                if (snapshot.profileName == name) {
                    opening = snapshot.remainingQuantity;
                    break;
                }
            }
        }
        // With 10 at opening, 5 added and 12 available the total is 15, so 80 percent remain.
        // Available can be the larger side when a card allocated before the close returns to stock
        // after it: 0, 0 and 2 give a total of 2.
        const qint64 total = std::max(opening + t.added, t.available);
        summary.profileCycles.append(ProfileInventoryCycle{name, opening, t.added, total, t.available, t.sold,
                                                           percentOf(t.available, total), t.value});
        availableSum += t.available;
        totalSum += total;
    }
    std::sort(summary.profileCycles.begin(), summary.profileCycles.end(),
              [](const ProfileInventoryCycle &a, const ProfileInventoryCycle &b) {
                  return a.profileName.toLower() < b.profileName.toLower();
              });
    // Taken from the summed quantities, not as an average of the profiles: 1 of 1 and 0 of 9 give
    // 10 percent, not 50.
    summary.remainingPercent = percentOf(availableSum, totalSum);
    return summary;
}

QList<AccountingCurrencySummary>
AccountingLedgerCalculator::networkByCurrency(const QList<AccountingPointSummary> &summaries)
{
    QStringList keys;
    QHash<QString, AccountingCurrencySummary> groups;
    for (const AccountingPointSummary &s : summaries) {
        // The decimal digits are part of the key, so one currency code kept at two scales forms
        // two groups instead of losing amounts in sumMoney.
        const QString key = s.point.currencyCode + QLatin1Char('|') + QString::number(s.point.decimalDigits);
        auto it = groups.find(key);
        if (it == groups.end()) {
            const Money zero = Money::zero(s.point.currencyCode, s.point.decimalDigits);
            it = groups.insert(key, AccountingCurrencySummary{s.point.currencyCode, zero, zero, zero, zero, 0, 0});
            // The hash has no order of its own; keys remembers the order in which the groups were
            // first met, and the stable sort below keeps it among equal currency codes.
            keys.append(key);
        }
        it->grossSales = sumMoney(it->grossSales, s.grossSales);
        it->commissionAmount = sumMoney(it->commissionAmount, s.commissionAmount);
        it->networkNetDue = sumMoney(it->networkNetDue, s.networkNetDue);
        it->inventoryValue = sumMoney(it->inventoryValue, s.inventoryValue);
        it->availableCount += s.availableCount;
        it->soldCount += s.soldCount;
    }
    QList<AccountingCurrencySummary> out;
    for (const QString &key : std::as_const(keys))
        out.append(*groups.constFind(key));
    std::stable_sort(out.begin(), out.end(),
                     [](const AccountingCurrencySummary &a, const AccountingCurrencySummary &b) {
                         return a.currencyCode < b.currencyCode;
                     });
    return out;
}

} // namespace corvane
