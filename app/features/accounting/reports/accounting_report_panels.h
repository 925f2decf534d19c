#pragma once

#include "features/accounting/network_expense.h"
#include "features/accounting/network_financial_summary_calculator.h"
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/reports/accounting_reports_calculator.h"

#include <QList>

#include <optional>

namespace corvane {

// The income of one currency in a report: the voucher figures of the period
// beside its VIP invoices and, for rials, the period's expenses.
struct AccountingIncomeEntry
{
    // Income of the summary's voucher sales only, no VIP invoice, no expense.
    explicit AccountingIncomeEntry(const AccountingReportCurrencySummary &currency);

    // The currency's voucher figures; every figure 0 for a currency that
    // only has VIP invoices in the period.
    AccountingReportCurrencySummary summary;
    std::optional<AccountingCorrectionCurrencySummary> saleCorrections;
    Money totalIncome; // unreversed voucher sales + VIP invoices
    Money vipIncome;
    qint64 vipCount = 0;
    Money expenses; // the period's expenses in this currency and scale (only rials ever have some)

    Money incomeAfterExpenses() const { return totalIncome - expenses; }
};

// The counts behind one currency's chart of the report.
struct AccountingVisualCard
{
    explicit AccountingVisualCard(const AccountingReportCurrencySummary &currency)
        : summary(currency)
    {}

    AccountingReportCurrencySummary summary;
    std::optional<AccountingCorrectionCurrencySummary> saleCorrections;
    std::optional<AccountingFinancialCorrectionCurrencySummary> financial;
    QList<AccountingReportPointRow> pointRows;     // of this currency, largest gross sales first
    QList<AccountingReportProfileRow> profileRows; // of this currency, largest current stock first
    qint64 netSold = 0;
    qint64 reversed = 0;
    qint64 restored = 0;
    qint64 notRestored = 0;
    qint64 recorded = 0;
    qint64 reversedPayments = 0;
    qint64 reversedSettlements = 0;
    qint64 remaining = 0;
    qint64 shown = 0; // net sold + reversed + remaining
    int netShare = 0; // net sold against recorded, whole percent, halves away from zero

    bool hasCorrections() const { return reversed > 0 || reversedPayments > 0 || reversedSettlements > 0; }
};

// What the report's summary sections show, worked out once from the
// calculators' results: per currency, never adding currencies together.
class AccountingReportPanels
{
public:
    // One entry per currency summary, in their order, then one for each
    // further currency that only VIP invoices bring, in the invoices' order.
    static QList<AccountingIncomeEntry> incomeByCurrency(const QList<AccountingReportCurrencySummary> &summaries,
                                                         const AccountingCorrectionAnalyticsResult &corrections,
                                                         const QList<NetworkExpense> &periodExpenses,
                                                         const QList<VipInvoiceFigures> &periodInvoices);
    // One card per currency summary, in the report's order.
    static QList<AccountingVisualCard> visualCards(const AccountingReportResult &report,
                                                   const AccountingCorrectionAnalyticsResult &corrections);
    // The payment and settlement corrections worth a card: those with a
    // reversed payment or a reversed settlement.
    static QList<AccountingFinancialCorrectionCurrencySummary>
    financialCorrections(const AccountingCorrectionAnalyticsResult &corrections);
    // The invoices not voided whose issue time lies in `range`, in their order.
    static QList<VipInvoiceFigures> periodInvoices(const QList<VipInvoiceFigures> &invoices,
                                                   const AccountingReportRange &range);
    // The sum of the period expenses' rial amounts; none when no expense has one.
    static std::optional<Money> rialTotal(const QList<NetworkExpense> &periodExpenses);
    // The expenses' own amounts summed per currency, in the order each currency first occurs.
    static QList<Money> totalsByCurrency(const QList<NetworkExpense> &periodExpenses);
};

} // namespace corvane
