/*
 * Boils one customer's billing records down to the few values a card shows: state, open balance,
 * reversed money and latest dates. buildVipBillingCardSnapshot does the work on plain lists and
 * keeps no state; it filters them by customer, leaves the balances to VipBillingLedger and turns
 * the results into display text. The two functions that take a controller feed it, and the one for
 * many customers calls the single one for each id.
 */
#include "features/vip/vip_billing_summary.h"

#include "features/accounting/accounting_amount_text.h"
#include "features/vip/vip_billing_controller.h"

#include <QDateTime>

#include <algorithm>

namespace corvane {

namespace {

// Money can be added only within a compatible group, so each group gets its own sum. Reversals of
// 5 USD, 3 EUR and 2 USD give sums of 7 USD and 3 EUR, shown with EUR first. An empty list gives
// an empty text, which is why the caller asks only when there are reversals and otherwise keeps
// the default dash.
QString reversedAmounts(const QList<VipPaymentReversal> &reversals)
{
    QList<Money> sums;
    for (const VipPaymentReversal &reversal : reversals) {
        auto it =
            std::find_if(sums.begin(), sums.end(), [&](const Money &m) { return m.isCompatible(reversal.amount); });
        if (it == sums.end())
            sums.append(reversal.amount);
        else
            *it = *it + reversal.amount;
    }
    // Sorting by code keeps the text the same whatever order the reversals arrive in.
    std::stable_sort(sums.begin(), sums.end(),
                     [](const Money &a, const Money &b) { return a.currencyCode() < b.currencyCode(); });
    QStringList texts;
    for (const Money &sum : sums)
        texts.append(accountingMoneyText(sum));
    return texts.join(QStringLiteral(" + "));
}

} // namespace

QString vipBillingCardStateLabel(VipBillingCardState state)
{
    switch (state) {
    case VipBillingCardState::noActivity: return QStringLiteral("لا حركة مالية");
    case VipBillingCardState::settled: return QStringLiteral("مسدد");
    case VipBillingCardState::due: return QStringLiteral("مستحق");
    case VipBillingCardState::partial: return QStringLiteral("سداد جزئي");
    }
    return {};
}

QString vipShortDate(const std::optional<Timestamp> &time)
{
    if (!time)
        return QStringLiteral("—");
    // The date is that of the viewer's time zone: 22:30 UTC on 1 March shows as 2 March at UTC+3.
    return time->toDateTime().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

VipBillingCardSnapshot buildVipBillingCardSnapshot(const QString &customerId, const QList<VipInvoice> &invoices,
                                                   const QList<VipPaymentReversal> &reversals,
                                                   const QList<VipPayment> &payments,
                                                   const QList<VipRenewalRecord> &renewals)
{
    QList<VipInvoice> customerInvoices;
    for (const VipInvoice &invoice : invoices) {
        // Voided invoices drop out here, so a customer whose invoices are all voided ends up as
        // noActivity with an invoice count of 0.
        if (invoice.customerId == customerId && !invoice.voidedAt)
            customerInvoices.append(invoice);
    }
    QList<VipPayment> customerPayments;
    for (const VipPayment &payment : payments) {
        if (payment.customerId == customerId)
            customerPayments.append(payment);
    }
    QList<VipPaymentReversal> customerReversals;
    QHash<QString, const VipPaymentReversal *> byPayment;
    for (const VipPaymentReversal &reversal : reversals) {
        if (reversal.customerId == customerId)
            customerReversals.append(reversal);
    }
    // The map points into customerReversals, so it is filled only after that list is complete; a
    // later append could move the elements and leave the pointers dangling.
    for (const VipPaymentReversal &reversal : std::as_const(customerReversals))
        byPayment.insert(reversal.paymentId, &reversal);

    QList<VipPaymentReversal> reversed;
    std::optional<Timestamp> lastPayment;
    for (const VipPayment &payment : std::as_const(customerPayments)) {
        const VipPaymentReversal *reversal = byPayment.value(payment.id);
        // A payment counts as reversed only when the reversal found by its id also matches it;
        // otherwise it still competes for the last payment date.
        if (reversal && vipReversalMatches(payment, *reversal)) {
            reversed.append(*reversal);
            continue;
        }
        if (!lastPayment || payment.paidAt > *lastPayment)
            lastPayment = payment.paidAt;
    }

    VipBillingCardSnapshot snapshot;
    const QList<VipCurrencyBalance> balances =
        VipBillingLedger::customerBalances(customerId, customerInvoices, customerPayments, customerReversals);
    QStringList due;
    for (const VipCurrencyBalance &balance : balances) {
        // Settled and overpaid currencies are left out, so an empty list means that nothing is
        // owed in any currency.
        if (balance.outstanding.minorUnits() > 0)
            due.append(accountingMoneyText(balance.outstanding));
    }
    if (customerInvoices.isEmpty()) {
        snapshot.state = VipBillingCardState::noActivity;
    } else if (due.isEmpty()) {
        snapshot.state = VipBillingCardState::settled;
    } else {
        bool partial = false;
        for (const VipInvoice &invoice : std::as_const(customerInvoices)) {
            // One partly paid invoice is enough for the partial state, even when the others are
            // wholly unpaid.
            if (VipBillingLedger::invoiceBalance(invoice, customerPayments, customerReversals).state ==
                VipInvoicePaymentState::partial) {
                partial = true;
                break;
            }
        }
        snapshot.state = partial ? VipBillingCardState::partial : VipBillingCardState::due;
    }
    for (const VipRenewalRecord &renewal : renewals) {
        if (renewal.customerId != customerId || renewal.status != VipRenewalStatus::succeeded)
            continue;
        // A succeeded renewal without a completion time is dated by its request.
        const Timestamp at = renewal.completedAt.value_or(renewal.requestedAt);
        if (!snapshot.lastRenewalAt || at > *snapshot.lastRenewalAt)
            snapshot.lastRenewalAt = at;
    }
    snapshot.lastPaymentAt = lastPayment;
    // Without an open balance or an invoice, the snapshot keeps its default dash.
    if (!due.isEmpty())
        snapshot.balanceText = due.join(QStringLiteral(" + "));
    else if (!customerInvoices.isEmpty())
        snapshot.balanceText = QStringLiteral("مسدد");
    if (!reversed.isEmpty())
        snapshot.reversedAmountText = reversedAmounts(reversed);
    snapshot.invoiceCount = static_cast<int>(customerInvoices.size());
    snapshot.reversedPaymentCount = static_cast<int>(reversed.size());
    return snapshot;
}

VipBillingCardSnapshot vipBillingCardSnapshot(const VipBillingController &controller, const QString &customerId)
{
    return buildVipBillingCardSnapshot(
        customerId, controller.invoicesForCustomer(customerId), controller.reversalsForCustomer(customerId),
        controller.paymentsForCustomer(customerId), controller.renewalsForCustomer(customerId));
}

QHash<QString, VipBillingCardSnapshot> vipBillingCardSnapshots(const VipBillingController &controller,
                                                               const QList<QString> &customerIds)
{
    QHash<QString, VipBillingCardSnapshot> snapshots;
    snapshots.reserve(customerIds.size());
    for (const QString &id : customerIds)
        snapshots.insert(id, vipBillingCardSnapshot(controller, id));
    return snapshots;
}

} // namespace corvane
