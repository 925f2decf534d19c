#pragma once

#include "features/vip/vip_billing_models.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

class VipBillingController;

enum class VipBillingCardState { noActivity, settled, due, partial };

// The account summary on a customer's card.
struct VipBillingCardSnapshot
{
    QString balanceText = QStringLiteral("—");
    VipBillingCardState state = VipBillingCardState::noActivity;
    int invoiceCount = 0;
    std::optional<Timestamp> lastRenewalAt;
    std::optional<Timestamp> lastPaymentAt;
    int reversedPaymentCount = 0;
    QString reversedAmountText = QStringLiteral("—");
};

QString vipBillingCardStateLabel(VipBillingCardState state);
// "—" for none, else the local date as yyyy-MM-dd.
QString vipShortDate(const std::optional<Timestamp> &time);

// The summary from any lists; only the customer's records are used.
VipBillingCardSnapshot buildVipBillingCardSnapshot(const QString &customerId, const QList<VipInvoice> &invoices,
                                                   const QList<VipPaymentReversal> &reversals,
                                                   const QList<VipPayment> &payments,
                                                   const QList<VipRenewalRecord> &renewals);
// The summary over the controller's loaded lists.
VipBillingCardSnapshot vipBillingCardSnapshot(const VipBillingController &controller, const QString &customerId);
// The summaries of many customers in one pass over the loaded lists (the
// lists are grouped by customer once, not walked per customer).
QHash<QString, VipBillingCardSnapshot> vipBillingCardSnapshots(const VipBillingController &controller,
                                                               const QList<QString> &customerIds);

} // namespace corvane
