#pragma once

#include "features/accounting/ui/accounting_reason_sheet.h"
#include "features/accounting/money.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// What the operator confirmed: why the payment is reversed (trimmed, never empty).
struct PaymentReversalRequest
{
    QString reason;
};

// The payment the sheet shows. The sheet knows nothing of who took it: a sales
// point's payment against a settlement or a VIP customer's payment alike.
struct PaymentReversalSubject
{
    QString title;     // "عكس سداد نقطة البيع", "عكس سداد VIP"
    QString partyName; // the point's or the customer's name
    Money amount = Money::zero(QStringLiteral("YER"), 0);
    QString methodLabel; // "نقدًا", "تحويل بنكي", "دفع إلكتروني", "أخرى"
    QDateTime paidAt;
    QString paymentId;
    QString reference; // shown only when not blank
};

// Asks for the reason of reversing one recorded payment. It writes nothing:
// the caller hands the reason to its own controller, which keeps the payment
// and records a separate reversal.
class PaymentReversalSheet : public AccountingReasonSheet
{
    Q_OBJECT
public:
    PaymentReversalSheet(QWidget *over, const PaymentReversalSubject &subject);
};

// Opens the sheet over the window of `over` and gives the request, or nothing
// when the sheet was closed any other way than by confirming.
QCoro::Task<std::optional<PaymentReversalRequest>> showPaymentReversalSheet(QWidget *over,
                                                                            PaymentReversalSubject subject);

} // namespace corvane
