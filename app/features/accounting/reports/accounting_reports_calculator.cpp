/*
 * Turns stock, sales, settlement and payment records into one report with figures per currency,
 * sales point and profile. The build first fixes which settlements stand at the end of the period
 * and which sales they settle, then works out balances, then passes over stock, sales and stock
 * again, adding a record to as many as three tallies. Sums run in plain minor units and become
 * Money only when tallies are turned into rows. The sales pass needs the settled sale ids gathered
 * before it, and the rows need all the passes done.
 */
#include "features/accounting/reports/accounting_reports_calculator.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace corvane {

namespace {

// A currency and its scale; codes compare exactly.
struct CurrencyKey
{
    QString code;
    int digits = 0;
    bool operator==(const CurrencyKey &other) const = default;
    bool operator<(const CurrencyKey &other) const
    {
        // One code at scale 0 and at scale 2 makes two separate, neighbouring entries. The
        // currency summaries take their order from this comparison, because they are read from a
        // sorted map.
        const int byCode = QString::compare(code, other.code, Qt::CaseSensitive);
        return byCode != 0 ? byCode < 0 : digits < other.digits;
    }
};

CurrencyKey keyOf(const Money &money)
{
    return {money.currencyCode(), money.decimalDigits()};
}

bool inCurrency(const Money &money, const CurrencyKey &key)
{
    // Same answer as keyOf(money) == key without building a key. The scale must match too, since
    // minor units of different scales are not worth the same and cannot be summed.
    return money.decimalDigits() == key.digits && money.currencyCode() == key.code;
}

// Running sums in minor units of one currency.
struct Tally
{
    qint64 allocatedCount = 0, allocatedValue = 0;
    qint64 soldCount = 0, gross = 0, commission = 0, net = 0;
    qint64 availableCount = 0, availableValue = 0;
    qint64 unsettledCount = 0, unsettledNet = 0;
    // Filled for the currency tallies only; figures() leaves them out, so the summaries read them
    // directly.
    qint64 settlementCount = 0, received = 0, outstanding = 0;

    void allocated(const VoucherStockItem &item)
    {
        ++allocatedCount;
        allocatedValue += item.unitPrice.minorUnits();
    }
    void onHand(const VoucherStockItem &item)
    {
        ++availableCount;
        availableValue += item.unitPrice.minorUnits();
    }
    // The three amounts of a sale may in principle differ in currency from
    // its gross amount; only those of the group's currency are added.
    void sold(const VoucherSale &sale, bool settled, const CurrencyKey &key)
    {
        ++soldCount;
        // Added without a check: the key is made from this very amount, and the point and profile
        // lookups hand out only a tally of the same currency.
        gross += sale.grossAmount.minorUnits();
        if (inCurrency(sale.commissionAmount, key))
            commission += sale.commissionAmount.minorUnits();
        const bool netFits = inCurrency(sale.networkNetAmount, key);
        if (netFits)
            net += sale.networkNetAmount.minorUnits();
        // The sale is counted as unsettled even when its net amount is in another currency and
        // adds nothing to the sum.
        if (!settled) {
            ++unsettledCount;
            if (netFits)
                unsettledNet += sale.networkNetAmount.minorUnits();
        }
    }

    AccountingReportFigures figures(const CurrencyKey &key) const
    {
        const Money zero(0, key.code, key.digits);
        // Filled by position, so the values must follow the field order of
        // AccountingReportFigures; two swapped amounts would still compile.
        return {allocatedCount,
                zero.withMinorUnits(allocatedValue),
                soldCount,
                zero.withMinorUnits(gross),
                zero.withMinorUnits(commission),
                zero.withMinorUnits(net),
                availableCount,
                zero.withMinorUnits(availableValue),
                unsettledCount,
                zero.withMinorUnits(unsettledNet)};
    }
};

struct ProfileKey
{
    QString lowered;
    CurrencyKey currency;
    bool operator==(const ProfileKey &other) const = default;
};

size_t qHash(const ProfileKey &key, size_t seed = 0)
{
    // Hashes the same three parts that equality compares, so equal keys get equal hashes, as QHash
    // requires.
    return qHashMulti(seed, key.lowered, key.currency.code, key.currency.digits);
}

struct ProfileTally
{
    QString name; // trimmed, as first met
    CurrencyKey currency;
    Tally tally;
};

struct PointTally
{
    CurrencyKey currency;
    Tally tally;
    // Counts the times a record was turned away for its currency, while `any` notes that at least
    // one was accepted. Together they decide whether the point gets a row.
    qint64 otherCurrency = 0;
    bool any = false;
};

} // namespace

AccountingReportFigures AccountingReportFigures::zero(const QString &currencyCode, int decimalDigits)
{
    const Money z(0, currencyCode, decimalDigits);
    return {0, z, 0, z, z, z, 0, z, 0, z};
}

const SalesPointSettlementBalance *AccountingReportResult::balanceFor(const QString &settlementId) const
{
    const auto it = settlementBalances.constFind(settlementId);
    // The pointer leads into this result's own hash, so it holds only while the result lives and
    // the hash is unchanged.
    return it == settlementBalances.constEnd() ? nullptr : &*it;
}

bool AccountingReportsCalculator::isSaleReversedAsOf(const VoucherSale &sale, const VoucherSaleReversal *reversal,
                                                     const AccountingReportRange &range)
{
    // Only the end of the range matters: a reversal from before its start counts too, while one at
    // exactly the end does not. The null test must come first, as the other two read the reversal.
    return reversal && range.hasOccurredByEnd(reversal->reversedAt) && reversal->matches(sale);
}

bool AccountingReportsCalculator::isSettlementReversedAsOf(const SalesPointSettlement &settlement,
                                                           const SalesPointSettlementReversal *reversal,
                                                           const AccountingReportRange &range)
{
    return reversal && range.hasOccurredByEnd(reversal->reversedAt) && reversal->matches(settlement);
}

Money AccountingReportsCalculator::sumMoney(const QList<Money> &values, const Money &zero)
{
    // Starts from the amount `zero` carries: 100 with matching values 150 and 250 gives 500, and
    // an empty list gives 100.
    qint64 total = zero.minorUnits();
    for (const Money &value : values) {
        if (value.isCompatible(zero))
            total += value.minorUnits();
    }
    return zero.withMinorUnits(total);
}

AccountingReportResult AccountingReportsCalculator::build(const Input &in)
{
    const AccountingReportFilters &filters = in.filters;
    const AccountingReportRange &range = filters.range();

    // Standing as of the end of the period, whatever the selection.
    QHash<QString, const VoucherSaleReversal *> saleReversalBySale;
    saleReversalBySale.reserve(in.saleReversals.size());
    // A later insert replaces an earlier one, so of several reversals of one sale the last in the
    // list is tested. The pointers lead into the input, which must stay unchanged during the
    // build.
    for (const VoucherSaleReversal &r : in.saleReversals)
        saleReversalBySale.insert(r.saleId, &r);
    QHash<QString, const SalesPointSettlementReversal *> settlementReversalById;
    for (const SalesPointSettlementReversal &r : in.settlementReversals)
        settlementReversalById.insert(r.settlementId, &r);

    QList<const SalesPointSettlement *> activeSettlements;
    // Gathered before the point and period filters apply, so a sale of this period counts as
    // settled even when the settlement listing it ends in a later one.
    QSet<QString> settledSaleIds;
    qsizetype listed = 0;
    for (const SalesPointSettlement &s : in.settlements)
        listed += s.saleIds.size();
    settledSaleIds.reserve(listed);
    for (const SalesPointSettlement &s : in.settlements) {
        // A settlement without a reversal yields a null pointer here, which the test takes as
        // standing.
        if (isSettlementReversedAsOf(s, settlementReversalById.value(s.id), range))
            continue;
        activeSettlements.append(&s);
        for (const QString &id : s.saleIds)
            settledSaleIds.insert(id);
    }

    // Settlements of the period.
    AccountingReportResult result{filters, {}, {}, {}, {}, {}, !filters.hasProfileFilter()};
    // Under a profile filter the settlement list stays empty, so the currency loop further down
    // adds no settlement figures either.
    if (result.includesSettlements) {
        for (const SalesPointSettlement *s : activeSettlements) {
            // The settlement's periodEnd alone places it: one ending exactly at the range's end is
            // left to the range that starts there.
            if (filters.matchesPoint(s->salesPointId) && range.contains(s->periodEnd))
                result.settlements.append(*s);
        }
        std::stable_sort(
            result.settlements.begin(), result.settlements.end(),
            [](const SalesPointSettlement &a, const SalesPointSettlement &b) { return a.periodEnd > b.periodEnd; });
        // Payments and payment reversals by the end, grouped by settlement,
        // so each balance reads only its own.
        QSet<QString> wanted;
        for (const SalesPointSettlement &s : result.settlements)
            wanted.insert(s.id);
        QHash<QString, QList<SalesPointPayment>> paymentsBySettlement;
        for (const SalesPointPayment &p : in.payments) {
            // There is no lower bound: a payment made before the period starts still belongs in a
            // balance drawn up as of its end.
            if (wanted.contains(p.settlementId) && range.hasOccurredByEnd(p.paidAt))
                paymentsBySettlement[p.settlementId].append(p);
        }
        QHash<QString, QList<SalesPointPaymentReversal>> reversalsBySettlement;
        for (const SalesPointPaymentReversal &r : in.paymentReversals) {
            if (wanted.contains(r.settlementId) && range.hasOccurredByEnd(r.reversedAt))
                reversalsBySettlement[r.settlementId].append(r);
        }
        for (const SalesPointSettlement &s : result.settlements) {
            result.settlementBalances.insert(
                s.id, SalesPointLedgerCalculator::settlementBalance(paymentsBySettlement.value(s.id), s,
                                                                    reversalsBySettlement.value(s.id)));
        }
    }

    std::map<CurrencyKey, Tally> byCurrency;
    QHash<QString, PointTally> byPoint;
    for (const SalesPoint &p : in.points) {
        // The first point with an id fixes the currency its row is kept in; later duplicates are
        // passed over.
        if (!byPoint.contains(p.id))
            byPoint.insert(p.id, PointTally{{p.currencyCode, p.decimalDigits}, {}, 0, false});
    }
    // Holds positions in `profiles`, not pointers, because appending to the list can move its
    // elements.
    QHash<ProfileKey, int> profileIndex;
    QList<ProfileTally> profiles;
    // Names repeat over thousands of records: trim and lower-case each
    // spelling once.
    QHash<QString, std::pair<QString, QString>> nameForms;
    // Finds or creates the tally of a name in the price's currency; a blank name gives null. "
    // Gold " and "gold" at one currency and scale share a tally, shown as "Gold" if the first
    // spelling came first. Use the returned pointer before the next call, which may append and
    // move the list.
    const auto profileTally = [&](const QString &rawName, const Money &price) -> Tally * {
        auto form = nameForms.constFind(rawName);
        if (form == nameForms.constEnd()) {
            const QString trimmed = rawName.trimmed();
            form = nameForms.insert(rawName, {trimmed, trimmed.toLower()});
        }
        const QString &name = form->first;
        if (name.isEmpty())
            return nullptr;
        const ProfileKey key{form->second, keyOf(price)};
        const auto it = profileIndex.constFind(key);
        if (it != profileIndex.constEnd())
            return &profiles[*it].tally;
        profileIndex.insert(key, int(profiles.size()));
        profiles.append({name, key.currency, {}});
        return &profiles.last().tally;
    };
    // Null for an unknown point and for a price in another currency or scale, but only the second
    // is counted. A point kept at scale 2 turns away a price of the same code at scale 0.
    const auto pointTally = [&](const QString &pointId, const Money &price) -> Tally * {
        const auto it = byPoint.find(pointId);
        if (it == byPoint.end())
            return nullptr;
        if (!inCurrency(price, it->currency)) {
            ++it->otherCurrency;
            return nullptr;
        }
        it->any = true;
        return &it->tally;
    };

    // Cards handed out in the period, whatever their state now.
    for (const VoucherStockItem &item : in.stock) {
        if (!filters.matchesPoint(item.salesPointId) || !filters.matchesProfile(item.profileName) ||
            !range.contains(item.allocatedAt))
            continue;
        // The currency total takes the card even if its point is unknown or its profile name
        // blank, so it can exceed the sum of the rows.
        byCurrency[keyOf(item.unitPrice)].allocated(item);
        if (Tally *t = pointTally(item.salesPointId, item.unitPrice))
            t->allocated(item);
        if (Tally *t = profileTally(item.profileName, item.unitPrice))
            t->allocated(item);
    }
    // Sales of the period: every one names its currency, the standing ones count.
    for (const VoucherSale &sale : in.sales) {
        if (!filters.matchesPoint(sale.salesPointId) || !filters.matchesProfile(sale.profileName) ||
            !range.contains(sale.soldAt))
            continue;
        const CurrencyKey key = keyOf(sale.grossAmount);
        // Taking the reference creates the entry, so a currency whose sales were all reversed
        // still gets a summary, with zero sales.
        Tally &currency = byCurrency[key];
        // Reversed sales stop before the point and profile lookups, so they neither open a profile
        // row nor count as another currency's record.
        if (isSaleReversedAsOf(sale, saleReversalBySale.value(sale.id), range))
            continue;
        const bool settled = settledSaleIds.contains(sale.id);
        currency.sold(sale, settled, key);
        if (Tally *t = pointTally(sale.salesPointId, sale.grossAmount))
            t->sold(sale, settled, key);
        if (Tally *t = profileTally(sale.profileName, sale.grossAmount))
            t->sold(sale, settled, key);
    }
    // Cards on hand now.
    for (const VoucherStockItem &item : in.stock) {
        // The period is not tested: a card handed out before it and still available counts here,
        // though the first loop passed it over.
        if (item.state != VoucherStockState::available || !filters.matchesPoint(item.salesPointId) ||
            !filters.matchesProfile(item.profileName))
            continue;
        byCurrency[keyOf(item.unitPrice)].onHand(item);
        if (Tally *t = pointTally(item.salesPointId, item.unitPrice))
            t->onHand(item);
        if (Tally *t = profileTally(item.profileName, item.unitPrice))
            t->onHand(item);
    }
    for (const SalesPointSettlement &s : result.settlements) {
        // Creates the entry when only a settlement brings this currency, giving a summary with no
        // stock or sales.
        Tally &t = byCurrency[keyOf(s.networkNetDue)];
        ++t.settlementCount;
        const SalesPointSettlementBalance *balance = result.balanceFor(s.id);
        // Each listed settlement was given a balance above; the amounts stored on the settlement
        // serve only as a fallback.
        t.received += balance ? balance->received.minorUnits() : s.receivedAmount.minorUnits();
        t.outstanding += balance ? balance->outstanding.minorUnits() : s.outstandingAmount.minorUnits();
    }

    for (const auto &[key, t] : byCurrency) {
        const Money zero(0, key.code, key.digits);
        result.currencySummaries.append({t.figures(key), key.code, key.digits, t.settlementCount,
                                         zero.withMinorUnits(t.received), zero.withMinorUnits(t.outstanding)});
    }

    QSet<QString> seenPoints;
    for (const SalesPoint &p : in.points) {
        if (filters.hasPointFilter() && !filters.matchesPoint(p.id))
            continue;
        if (seenPoints.contains(p.id))
            continue;
        seenPoints.insert(p.id);
        // Finds an existing entry, since byPoint was filled from this same list of points.
        const PointTally &t = byPoint[p.id];
        // A point whose only records are in another currency still gets its
        // row, so the report can say where they went.
        if (!t.any && t.otherCurrency == 0 && !filters.hasPointFilter())
            continue;
        // Under a point filter the chosen point gets here even without records, as a row of zeros
        // in its own currency.
        result.pointRows.append({t.tally.figures(t.currency), p, t.otherCurrency});
    }
    // The sort is stable, so points whose names differ only in case keep their input order.
    std::stable_sort(result.pointRows.begin(), result.pointRows.end(),
                     [](const AccountingReportPointRow &a, const AccountingReportPointRow &b) {
                         return QString::compare(a.point.name.toLower(), b.point.name.toLower(), Qt::CaseSensitive) < 0;
                     });

    for (const ProfileTally &p : profiles)
        result.profileRows.append({p.tally.figures(p.currency), p.name, p.currency.code, p.currency.digits});
    std::stable_sort(result.profileRows.begin(), result.profileRows.end(),
                     [](const AccountingReportProfileRow &a, const AccountingReportProfileRow &b) {
                         const int byName =
                             QString::compare(a.profileName.toLower(), b.profileName.toLower(), Qt::CaseSensitive);
                         if (byName != 0)
                             return byName < 0;
                         // The scale is not compared, so rows of one name and code at different
                         // scales stay in the order they were first met.
                         return QString::compare(a.currencyCode, b.currencyCode, Qt::CaseSensitive) < 0;
                     });
    return result;
}

} // namespace corvane
