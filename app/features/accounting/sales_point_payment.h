#pragma once

#include "core/timestamp.h"
#include "features/accounting/money.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane {

// Stored by name, in this order; `other` when unreadable.
enum class SalesPointPaymentMethod { cash, bankTransfer, electronic, other };
QString salesPointPaymentMethodName(SalesPointPaymentMethod method);

// What the close-cycle sheet collected: the amount received now (none when
// nothing is received now), its method and the trimmed note.
struct SalesPointSettlementEntry
{
    std::optional<Money> amount;
    SalesPointPaymentMethod method = SalesPointPaymentMethod::cash;
    QString note;
};

// What the payment sheet collected: a payment above zero, at most the outstanding balance.
struct SalesPointPaymentEntry
{
    Money amount;
    SalesPointPaymentMethod method = SalesPointPaymentMethod::cash;
    QString note;
};

// Money received from a sales point against one settlement.
struct SalesPointPayment
{
    QString id;
    QString salesPointId;
    QString settlementId;
    Money amount; // above zero
    SalesPointPaymentMethod method = SalesPointPaymentMethod::other;
    Timestamp paidAt;
    Timestamp createdAt;
    QString note;

    static SalesPointPayment checked(SalesPointPayment draft);
    QJsonObject toJson() const;
    static SalesPointPayment fromJson(const QJsonObject &json);
};

// The append-only undoing of one payment.
struct SalesPointPaymentReversal
{
    QString id; // the payment's id
    QString paymentId;
    QString salesPointId;
    QString settlementId;
    Money amount;
    QString reason;
    Timestamp reversedAt;
    Timestamp createdAt;

    static SalesPointPaymentReversal checked(SalesPointPaymentReversal draft);
    QJsonObject toJson() const;
    static SalesPointPaymentReversal fromJson(const QJsonObject &json);
    // Whether it undoes that payment: the same payment id, sales point,
    // settlement and an equal amount. A reversal that does not match leaves
    // the payment counted.
    bool matches(const SalesPointPayment &payment) const;
};

} // namespace corvane
