#pragma once

#include "core/lifetime_scope.h"
#include "features/accounting/reports/accounting_reports_workflow.h"
#include "features/accounting/ui/accounting_screen.h"
#include "features/accounting/voucher_sale.h"

#include <QCoroTask>
#include <QDate>

#include <optional>

class QDateEdit;
class QDialog;
class QPushButton;

namespace corvane {

// The financial reports of a period, optionally of one sales point and one
// profile: what was handed out, sold, corrected, settled and paid, what was
// spent, and the stock left now, per currency; with the sales and settlement
// ledgers where a sale is reversed and its card put back into stock.
class AccountingReportsScreen : public AccountingScreen
{
    Q_OBJECT
public:
    using Preset = AccountingReportPreset;

    explicit AccountingReportsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    void setPreset(Preset preset);
    void setCustomRange(const QDate &first, const QDate &last);
    void setPointFilter(const std::optional<QString> &salesPointId);
    void setProfileFilter(const std::optional<QString> &profile);
    void resetFilters();
    Preset preset() const { return m_selection.preset; }
    // The report shown, as the last redraw asked it of the workflow.
    const AccountingReportView &view() const { return m_view; }
    const std::shared_ptr<AccountingReportsWorkflow> &workflow() const { return m_workflow; }

    // Pushes the preview of the financial report of the current selection.
    void openPdfReport();
    QToolButton *pdfAction() const { return m_pdf; }
    QCoro::Task<void> reverseVoucherSale(VoucherSale sale);
    QCoro::Task<void> restoreVoucherInventory(VoucherSale sale);

protected:
    void refresh() override;

private:
    std::shared_ptr<AccountingReportsWorkflow> makeWorkflow();
    // The custom period's dialog, then the report of the period chosen.
    QCoro::Task<void> askCustomRange(QDialog *dialog, QDateEdit *first, QDateEdit *last);
    AccountingRouterAccess routerAccess() const;
    static AccountingRouterAccess routerAccessOf(ProviderContainer &container);
    AccountingReportSelection m_selection;
    std::shared_ptr<AccountingReportsWorkflow> m_workflow;
    QToolButton *m_pdf = nullptr;
    AccountingReportView m_view; // as worked out by the last refresh
};

// The reports page with its floating "إضافة مصروف" button.
class AccountingReportsRouteScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AccountingReportsRouteScreen(ProviderContainer &container, QWidget *parent = nullptr);
    AccountingReportsScreen *reports() const { return m_reports; }
    QPushButton *addExpenseButton() const { return m_add; }
    QCoro::Task<void> createExpense();

private:
    AccountingReportsScreen *m_reports;
    QPushButton *m_add;
    LifetimeScope m_scope;
};

} // namespace corvane
