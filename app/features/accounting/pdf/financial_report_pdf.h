#pragma once

#include "features/accounting/network_expense.h"
#include "features/accounting/network_financial_summary_calculator.h"
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/reports/accounting_reports_calculator.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// What the financial report prints: results the caller computed for one
// selection, and the labels of that selection as the reports screen shows them.
struct FinancialReportPdfInput
{
    AccountingCorrectionAnalyticsResult corrections; // for the report's filters
    QList<NetworkExpense> expenses;                  // of the period, in the order to list
    VoucherSaleSelection filteredSales;              // to log, newest first (corrections.sales)
    QString pointLabel;                              // "كل نقاط البيع" or the point's name
    QHash<QString, QString> pointNames;              // sales point id -> name
    QString profileLabel;                            // "كل الباقات" or the trimmed profile
    QString rangeLabel;                              // "كل الفترات" or "first → last"
    AccountingReportResult report;
    QList<VipInvoiceFigures> vipInvoices; // of the period, counted as income unless voided
    Timestamp generatedAt;                // the program's time of printing
};

// The figures the report computes itself (also what its tests compare).
struct FinancialReportFigures
{
    // Expenses in rials: YER amounts at 0 decimals, USD with a rate converted.
    Money yerExpenseTotal;
    // The rial figures the net is made of, each printed on its own line:
    // YER net sales plus YER VIP invoices (not voided), and the points'
    // commissions on those sales.
    Money yerTotalIncome;
    Money yerCommissions;
    // Total income less commissions less expenses: the same net the network
    // financial summary gives.
    Money netYerIncome;
    int listedSales = 0; // at most 1000

    static FinancialReportFigures of(const FinancialReportPdfInput &input);
};

// The printable form of the accounting reports screen: per-currency charts
// and totals, expenses and the net rial income after them, payment and
// settlement corrections, every sales point and profile, the newest 1000
// sales and the settlements of the period with the reversed ones.
class FinancialReportPdf
{
public:
    static constexpr int kMaxListedSales = 1000;

    static QByteArray build(const FinancialReportPdfInput &input);
    // "CV_Financial_Report_<label>_<stamp>.pdf" from the raw period label.
    static QString fileName(const QString &rangeLabel, const Timestamp &now);
};

} // namespace corvane
