#pragma once

#include "features/accounting/money.h"
#include "features/accounting/reports/accounting_report_range.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"
#include "features/accounting/voucher_sale.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// A sale undone before the end of the period, and its card's return to stock
// when that also happened before the end.
struct AccountingSaleCorrectionRecord
{
    VoucherSale sale;
    VoucherSaleReversal reversal;
    std::optional<VoucherStockRearm> rearm;
};

struct AccountingPaymentCorrectionRecord
{
    SalesPointPayment payment;
    SalesPointPaymentReversal reversal;
};

struct AccountingSettlementCorrectionRecord
{
    SalesPointSettlement settlement;
    SalesPointSettlementReversal reversal;
};

// The sale corrections of one currency. recorded = net + reversed, and
// reversed = re-armed + not re-armed, in counts and amounts.
struct AccountingCorrectionCurrencySummary
{
    QString currencyCode;
    int decimalDigits = 0;
    qint64 recordedCount = 0;
    qint64 netCount = 0;
    qint64 reversedCount = 0;
    qint64 rearmedCount = 0;
    qint64 notRearmedCount = 0;
    Money recordedGrossAmount;
    Money reversedGrossAmount;
    Money netGrossAmount;
};

// The payment and settlement corrections of one currency.
struct AccountingFinancialCorrectionCurrencySummary
{
    QString currencyCode;
    int decimalDigits = 0;
    qint64 recordedPaymentCount = 0;
    qint64 netPaymentCount = 0;
    qint64 reversedPaymentCount = 0;
    Money recordedPaymentAmount;
    Money netPaymentAmount;
    Money reversedPaymentAmount;
    qint64 reversedSettlementCount = 0;
    Money reversedSettlementNetDue;
};

struct AccountingCorrectionAnalyticsResult
{
    VoucherSaleSelection sales;                                        // in scope, reversed or not, newest soldAt first
    QList<AccountingSaleCorrectionRecord> saleCorrections;             // newest reversedAt first
    QList<AccountingCorrectionCurrencySummary> summaries;              // by currency code
    QList<AccountingPaymentCorrectionRecord> paymentCorrections;       // newest reversedAt first
    QList<AccountingSettlementCorrectionRecord> settlementCorrections; // newest reversedAt first
    QList<AccountingFinancialCorrectionCurrencySummary> financialSummaries; // by currency code

    // The entry of exactly that code (case matters) and scale, or none.
    std::optional<AccountingCorrectionCurrencySummary> summaryForCurrency(const QString &currencyCode,
                                                                          int decimalDigits) const;
    std::optional<AccountingFinancialCorrectionCurrencySummary> financialSummaryForCurrency(const QString &currencyCode,
                                                                                            int decimalDigits) const;
    // The payment corrections of one settlement, in list order.
    QList<AccountingPaymentCorrectionRecord> paymentCorrectionsForSettlement(const QString &settlementId) const;
};

// Gathers the corrections of one selection (reversed sales with their
// re-arms, reversed payments, reversed settlements) with the records they
// correct, and sums per currency what was recorded, reversed and stays net.
// A correction counts only when it took place before the end of the period
// and still describes the record it reverses. Pure and static.
class AccountingCorrectionAnalyticsCalculator
{
public:
    struct Input
    {
        AccountingReportFilters filters;
        QList<VoucherSaleReversal> saleReversals;
        QList<VoucherSale> sales;
        QList<VoucherStockRearm> rearms;
        QList<SalesPointPayment> payments;
        QList<SalesPointPaymentReversal> paymentReversals;
        QList<SalesPointSettlement> settlements;
        QList<SalesPointSettlementReversal> settlementReversals;
    };

    static AccountingCorrectionAnalyticsResult build(const Input &input);

    // Same payment, sales point and settlement, and an equal amount (units,
    // code and scale); the reason and times are not compared.
    static bool paymentReversalMatches(const SalesPointPayment &payment, const SalesPointPaymentReversal &reversal);
};

} // namespace corvane
