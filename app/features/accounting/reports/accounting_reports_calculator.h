#pragma once

#include "features/accounting/money.h"
#include "features/accounting/reports/accounting_report_range.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"
#include "features/accounting/voucher_sale.h"
#include "features/accounting/voucher_stock_item.h"

#include <QHash>
#include <QList>
#include <QString>

namespace corvane {

// The stock and sales figures of one group (a currency, a sales point or a
// profile), every amount in the group's currency and scale.
struct AccountingReportFigures
{
    qint64 allocatedCount = 0; // cards handed out in the period
    Money allocatedValue;      // sum of their unit prices
    qint64 soldCount = 0;      // sales of the period not reversed by its end
    Money grossAmount;
    Money commissionAmount;
    Money networkNetAmount;
    qint64 availableCount = 0; // cards in stock now, whatever the period
    Money availableValue;
    qint64 unsettledCount = 0; // counted sales that no standing settlement lists
    Money unsettledNetAmount;

    // Every count 0 and every amount 0 in the currency.
    static AccountingReportFigures zero(const QString &currencyCode, int decimalDigits);
};

// The figures of one currency, with the settlements of the period in it.
struct AccountingReportCurrencySummary : AccountingReportFigures
{
    QString currencyCode;
    int decimalDigits = 0;
    qint64 settlementCount = 0;
    Money receivedAmount;    // received on them by the end of the period
    Money outstandingAmount; // still outstanding on them at the end of the period
};

// The figures of one sales point in the point's own currency.
struct AccountingReportPointRow : AccountingReportFigures
{
    SalesPoint point;
    // Cards and sales of the point priced in another currency or scale: they
    // cannot be added to the row, so they are counted in their own currency's
    // summary and the row says how many there were.
    qint64 otherCurrencyRecordCount = 0;
};

// The figures of one profile in one currency (no settlement figures: a
// settlement covers a whole sales point).
struct AccountingReportProfileRow : AccountingReportFigures
{
    QString profileName; // trimmed, as first met
    QString currencyCode;
    int decimalDigits = 0;
};

struct AccountingReportResult
{
    AccountingReportFilters filters;
    QList<AccountingReportCurrencySummary> currencySummaries; // by currency code
    QList<AccountingReportPointRow> pointRows;                // by point name, ignoring case
    QList<AccountingReportProfileRow> profileRows;            // by profile name, then currency code
    // The standing settlements whose periodEnd lies in the period, newest
    // first; empty under a profile filter.
    QList<SalesPointSettlement> settlements;
    // The balance of each of them as of the end of the period.
    QHash<QString, SalesPointSettlementBalance> settlementBalances;
    bool includesSettlements = true;

    const SalesPointSettlementBalance *balanceFor(const QString &settlementId) const;
};

// The financial report of one selection. The period decides which records
// count; the end of the period decides their standing: reversals, payments
// and payment reversals count only when they took place before the end, so a
// past period's figures do not move. The cards on hand are the current stock,
// and a sale is settled when any settlement standing at the end lists it.
// Pure and static: it reads the records and keeps nothing.
class AccountingReportsCalculator
{
public:
    struct Input
    {
        AccountingReportFilters filters;
        QList<SalesPoint> points;
        QList<VoucherStockItem> stock;
        QList<VoucherSale> sales;
        QList<VoucherSaleReversal> saleReversals;
        QList<SalesPointSettlement> settlements;
        QList<SalesPointSettlementReversal> settlementReversals;
        QList<SalesPointPayment> payments;
        QList<SalesPointPaymentReversal> paymentReversals;
    };

    static AccountingReportResult build(const Input &input);

    // A sale counts as reversed as of the end of `range` when the reversal
    // took place before the end and still describes the sale.
    static bool isSaleReversedAsOf(const VoucherSale &sale, const VoucherSaleReversal *reversal,
                                   const AccountingReportRange &range);
    static bool isSettlementReversedAsOf(const SalesPointSettlement &settlement,
                                         const SalesPointSettlementReversal *reversal,
                                         const AccountingReportRange &range);
    // Adds the values of `zero`'s currency and scale to it; others are passed over.
    static Money sumMoney(const QList<Money> &values, const Money &zero);
};

} // namespace corvane
