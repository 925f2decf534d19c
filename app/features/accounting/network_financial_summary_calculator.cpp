/*
 * Adds up voucher sales, their commissions, VIP invoices and expenses in four separate tallies,
 * each split by currency code and scale. Reversed sales and voided invoices are dropped before
 * they reach a tally. The keys of the four tallies are then merged and sorted, and each key gives
 * one summary, with zero for a figure that has no entry in that currency. Nothing is kept between
 * calls.
 */
#include "features/accounting/network_financial_summary_calculator.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace corvane {

namespace {

// Amounts of one code but different scales get different keys ("YER|0", "YER|2"), so a tally only
// ever adds amounts of the same scale.
QString keyOf(const Money &m)
{
    return m.currencyCode() + QLatin1Char('|') + QString::number(m.decimalDigits());
}

struct Sums
{
    QHash<QString, Money> byKey;
    QStringList order;
    void add(const Money &m)
    {
        const QString key = keyOf(m);
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            byKey.insert(key, m);
            order.append(key);
        } else {
            *it = *it + m;
        }
    }
    // The pointer leads into the hash: it holds only until the next add().
    const Money *find(const QString &key) const
    {
        const auto it = byKey.constFind(key);
        return it == byKey.constEnd() ? nullptr : &*it;
    }
};

} // namespace

QList<NetworkFinancialCurrencySummary>
NetworkFinancialSummaryCalculator::build(const QList<NetworkExpense> &expenses,
                                         const QList<VoucherSaleReversal> &saleReversals,
                                         const QList<VoucherSale> &sales, const QList<VipInvoiceFigures> &vipInvoices)
{
    QMultiHash<QString, const VoucherSaleReversal *> reversalsBySale;
    for (const VoucherSaleReversal &r : saleReversals)
        reversalsBySale.insert(r.saleId, &r);
    Sums salesIncome, commissions, vip, spent;
    for (const VoucherSale &sale : sales) {
        bool reversed = false;
        // The sale id only finds candidates, and several reversals may carry the same one;
        // matches() decides. A reversed sale loses its income and its commission together.
        for (auto it = reversalsBySale.constFind(sale.id); it != reversalsBySale.constEnd() && it.key() == sale.id;
             ++it) {
            if ((*it)->matches(sale)) {
                reversed = true;
                break;
            }
        }
        if (reversed)
            continue;
        salesIncome.add(sale.grossAmount);
        commissions.add(sale.commissionAmount);
    }
    for (const VipInvoiceFigures &invoice : vipInvoices) {
        if (!invoice.voidedAt)
            vip.add(invoice.amount);
    }
    // A USD expense with a rate counts under the rial key; one without a rate stays under its own
    // currency.
    for (const NetworkExpense &expense : expenses)
        spent.add(expense.amountInYer().value_or(expense.amount));

    QStringList keys;
    for (const Sums *sums : {&salesIncome, &commissions, &vip, &spent}) {
        for (const QString &key : sums->order) {
            if (!keys.contains(key))
                keys.append(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    QList<NetworkFinancialCurrencySummary> out;
    for (const QString &key : std::as_const(keys)) {
        // Never null after the loop, since each key came from one of these four tallies.
        const Money *model = nullptr;
        for (const Sums *sums : {&salesIncome, &commissions, &vip, &spent}) {
            if ((model = sums->find(key)))
                break;
        }
        const Money zero = model->withMinorUnits(0);
        auto figure = [&](const Sums &sums) {
            const Money *m = sums.find(key);
            return m ? *m : zero;
        };
        out.append(NetworkFinancialCurrencySummary{model->currencyCode(), figure(salesIncome), figure(vip),
                                                   figure(commissions), figure(spent)});
    }
    return out;
}

} // namespace corvane
