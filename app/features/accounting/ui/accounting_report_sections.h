#pragma once

#include "core/presentation/app_status_tone.h"
#include "features/accounting/reports/accounting_report_panels.h"
#include "features/accounting/ui/accounting_screen.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace corvane {

// One figure of a metrics grid.
struct AccountingReportMetricData
{
    QString label;
    QString value;   // the formatted amount or count
    QString caption; // a count or remark under the value; none when empty
    QString icon;
    AppStatusTone tone = AppStatusTone::neutral;
};

// Metric tiles in rows: 4 a row from 1080 wide, 2 from 680, else 1, all of
// one width and 12 apart. Each tile carries its label as accessible name and
// its value, caption and tone as the properties "metricValue",
// "metricCaption" and "metricTone".
class AccountingReportMetricsGrid : public AccountingGrid
{
    Q_OBJECT
public:
    explicit AccountingReportMetricsGrid(const QList<AccountingReportMetricData> &metrics, QWidget *parent = nullptr);
};

// The summary sections of the financial report, built from what one refresh
// worked out: each is a fresh widget that presents its inputs and keeps no state.
class AccountingReportSections
{
public:
    // One card per currency of income (or the "no movement" empty state),
    // with the note about settlements under a profile filter.
    static QWidget *currencySummary(const QList<AccountingIncomeEntry> &entries, bool includesSettlements);
    static QWidget *networkExpenses(const QList<NetworkExpense> &periodExpenses);
    // Nothing (a null widget) when no currency had a payment or settlement reversed.
    static QWidget *financialCorrections(const QList<AccountingFinancialCorrectionCurrencySummary> &summaries);
    // Nothing (a null widget) without a currency summary.
    static QWidget *visualAnalytics(const QList<AccountingVisualCard> &cards, bool includesSettlements);
    static QWidget *pointReport(const QList<AccountingReportPointRow> &rows);
    static QWidget *profileReport(const QList<AccountingReportProfileRow> &rows);
};

} // namespace corvane
