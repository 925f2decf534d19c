#pragma once

#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"
#include "features/accounting/voucher_sale.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// What a settlement close-out prints. The lists may hold records of other
// settlements and points; only the settlement's own are used.
struct SettlementCloseoutPdfInput
{
    QList<SalesPointPaymentReversal> paymentReversals;
    QList<SalesPointPayment> payments;
    SalesPoint point;
    // The reversal that matches the settlement, when it was reversed.
    std::optional<SalesPointSettlementReversal> reversal;
    QList<VoucherSaleReversal> saleReversals;
    QList<VoucherSale> sales;
    SalesPointSettlement settlement;
    QList<VoucherStockRearm> stockRearms;
    Timestamp generatedAt; // the program's time of printing
};

// The derived figures of a close-out, also what its tests compare.
struct SettlementCloseoutFigures
{
    QList<SalesPointPayment> payments; // the settlement's, oldest first
    SalesPointSettlementBalance balance;
    int reversedPaymentCount = 0;
    QString statusText;
    QList<AccountingSaleCorrectionRecord> saleCorrections; // of the cycle's sales, oldest reversal first
    int rearmedCount = 0;
    int waitingCount = 0;

    static SettlementCloseoutFigures of(const SettlementCloseoutPdfInput &input);
};

// The formal record of one closed cycle of a sales point: the figures frozen
// at the close, their visual reading, the settlement's data and stock
// snapshot, then what came after without rewriting it (payment state and
// log, a later reversal of the settlement, reversals of the cycle's sales)
// and two places to sign.
class SettlementCloseoutPdf
{
public:
    static QByteArray build(const SettlementCloseoutPdfInput &input);
    // "CV_Settlement_Closeout_<point>_<settlement id>.pdf": the same for every print.
    static QString fileName(const SalesPoint &point, const SalesPointSettlement &settlement);
    // Earlier paidAt first, then earlier createdAt, then id by code units.
    static bool olderFirst(const SalesPointPayment &a, const SalesPointPayment &b);
};

} // namespace corvane
