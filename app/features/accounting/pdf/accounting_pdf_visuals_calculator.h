#pragma once

#include "features/accounting/money.h"
#include "features/accounting/reports/accounting_reports_calculator.h"
#include "features/accounting/sales_point_ledger_calculator.h"

#include <QList>
#include <QString>

namespace corvane {

// One line of a money ranking.
struct AccountingPdfMoneyRankDatum
{
    QString label;
    Money amount;
};

// The charts of a sales point statement.
struct AccountingPdfStatementVisual
{
    int paidSettlements = 0;
    int partialSettlements = 0;
    int unpaidSettlements = 0;
    QList<AccountingPdfMoneyRankDatum> topOutstanding; // at most five, largest first
};

// The charts of one currency of the financial report.
struct AccountingPdfCurrencyVisual
{
    AccountingReportCurrencySummary summary;
    QList<AccountingPdfMoneyRankDatum> topPoints;   // by gross sales, at most five
    QList<AccountingPdfMoneyRankDatum> topProfiles; // by stock value, at most five
};

// The figures the accounting documents draw as charts; pure and static.
class AccountingPdfVisualsCalculator
{
public:
    static AccountingPdfStatementVisual statement(const SalesPointAccountSummary &summary);
    static QList<AccountingPdfCurrencyVisual> financial(const AccountingReportResult &report);

    // The largest first (a negative amount counts as 0; equal amounts keep
    // their order), at most five.
    static QList<AccountingPdfMoneyRankDatum> topFive(QList<AccountingPdfMoneyRankDatum> data);
    // A segment's share of a bar in parts of 1000: value / total × 1000 to the
    // nearest whole (halves away from zero), kept within 1..1000; 1 when
    // either is zero or below.
    static int visualFlex(qint64 value, qint64 total);
    // A ranking line's fill in parts of 1000 of the largest amount (negative
    // counted as 0); 0 when the scale is zero.
    static int rankingShare(qint64 amount, qint64 scale);
};

} // namespace corvane
