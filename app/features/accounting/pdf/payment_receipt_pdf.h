#pragma once

#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// What a payment receipt prints.
struct PaymentReceiptPdfInput
{
    // The settlement's balance right after the payment
    // (SalesPointLedgerCalculator::receiptBalanceAfterPayment).
    SalesPointSettlementBalance balanceAfterPayment;
    SalesPointPayment payment;
    SalesPoint point;
    // The stored reversal of the payment, when it was reversed later.
    std::optional<SalesPointPaymentReversal> reversal;
    // Printed in the header and the footer: the program's time of printing.
    Timestamp generatedAt;
};

// The A5 receipt handed to a sales point for one payment: the amount, the
// settlement's state right after it, the payment's details, its note and two
// places to sign; a later reversal is told without changing what the
// receipt said.
class PaymentReceiptPdf
{
public:
    static QByteArray build(const PaymentReceiptPdfInput &input);
    // "CV_Receipt_<point>_<payment id>.pdf".
    static QString fileName(const SalesPoint &point, const SalesPointPayment &payment);
};

} // namespace corvane
