#pragma once

#include "core/timestamp.h"
#include "features/accounting/money.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The sync entity types of VIP billing.
namespace vip_entity {
inline const QString payment = QStringLiteral("vip_payment");
inline const QString invoice = QStringLiteral("vip_invoice");
inline const QString renewal = QStringLiteral("vip_renewal");
inline const QString paymentReversal = QStringLiteral("vip_payment_reversal");
} // namespace vip_entity

enum class VipPaymentMethod { cash, bankTransfer, electronic, other };
enum class VipRenewalStatus { pending, succeeded, failed };
enum class VipInvoicePaymentState { unpaid, partial, paid, voided };

QString vipPaymentMethodName(VipPaymentMethod method);
VipPaymentMethod vipPaymentMethodFromName(const QString &name);
// "نقدًا", "تحويل بنكي", "دفع إلكتروني", "أخرى".
QString vipPaymentMethodLabel(VipPaymentMethod method);
QString vipRenewalStatusName(VipRenewalStatus status);

// Every reader below fails (with the Money or argument error) on a payload it
// cannot read: an amount that is not an object, a missing currency code, a
// reversal that fails its checks. Loaders skip such records.
struct VipPayment
{
    QString id;
    QString scope;
    QString customerId;
    QString invoiceId;
    Money amount{0, QStringLiteral("YER"), 0};
    VipPaymentMethod method = VipPaymentMethod::other;
    Timestamp paidAt;
    QString reference;
    QString note;

    QJsonObject toJson() const;
    static VipPayment fromJson(const QJsonObject &json);
};

struct VipInvoice
{
    QString id;
    QString scope;
    QString customerId;
    QString renewalId;
    QString invoiceNumber;
    QString profileName;
    Money amount{0, QStringLiteral("YER"), 0};
    Timestamp issuedAt;
    std::optional<Timestamp> dueAt;
    std::optional<Timestamp> voidedAt;
    QString note;

    QJsonObject toJson() const;
    static VipInvoice fromJson(const QJsonObject &json);
};

struct VipRenewalRecord
{
    QString id;
    QString scope;
    QString customerId;
    QString routerId;
    QString cardNumber;
    QString profileName;
    Money amount{0, QStringLiteral("YER"), 0};
    Timestamp requestedAt;
    VipRenewalStatus status = VipRenewalStatus::pending;
    std::optional<Timestamp> completedAt;
    std::optional<QString> routerUserProfileId;
    std::optional<QString> invoiceId;
    std::optional<QString> error;

    QJsonObject toJson() const;
    static VipRenewalRecord fromJson(const QJsonObject &json);
    // A copy with the new status and completion time; the assignment id and
    // invoice id are replaced when given; the error is the given one (none when
    // `clearError` or none given).
    VipRenewalRecord copyWith(VipRenewalStatus newStatus, std::optional<Timestamp> newCompletedAt,
                              std::optional<QString> newRouterUserProfileId = std::nullopt,
                              std::optional<QString> newInvoiceId = std::nullopt,
                              std::optional<QString> newError = std::nullopt, bool clearError = false) const;
};

struct VipPaymentReversal
{
    // Checked: identifiers not blank, amount at least one minor unit, a reason
    // that is not blank (stored trimmed).
    VipPaymentReversal(QString id, QString scope, QString customerId, QString invoiceId, QString paymentId,
                       Money amount, QString reason, Timestamp reversedAt, Timestamp createdAt);

    QString id;
    QString scope;
    QString customerId;
    QString invoiceId;
    QString paymentId;
    Money amount;
    QString reason;
    Timestamp reversedAt;
    Timestamp createdAt;

    QJsonObject toJson() const;
    static VipPaymentReversal fromJson(const QJsonObject &json);
};

struct VipInvoiceBalance
{
    VipInvoice invoice;
    Money paid;
    Money outstanding;
    VipInvoicePaymentState state = VipInvoicePaymentState::unpaid;
};

struct VipCurrencyBalance
{
    QString currencyCode;
    Money outstanding;
};

// Whether `reversal` withdraws `payment`: same payment id, scope, customer,
// invoice and amount.
bool vipReversalMatches(const VipPayment &payment, const VipPaymentReversal &reversal);

// The arithmetic of VIP balances; only whole minor units of one currency and
// scale are ever combined.
class VipBillingLedger
{
public:
    static VipInvoiceBalance invoiceBalance(const VipInvoice &invoice, const QList<VipPayment> &payments,
                                            const QList<VipPaymentReversal> &reversals);
    // One row per currency and scale of the customer's standing invoices, by code.
    static QList<VipCurrencyBalance> customerBalances(const QString &customerId, const QList<VipInvoice> &invoices,
                                                      const QList<VipPayment> &payments,
                                                      const QList<VipPaymentReversal> &reversals);
};

} // namespace corvane
