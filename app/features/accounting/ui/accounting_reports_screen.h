#pragma once

#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/reports/accounting_report_range.h"
#include "features/accounting/ui/accounting_screen.h"
#include "features/accounting/voucher_sale.h"

#include <QCoroTask>
#include <QDate>

#include <optional>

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
    enum class Preset { today, last7Days, last30Days, all, custom };

    explicit AccountingReportsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // The period of `preset` on the local calendar day `today`: whole local
    // days from midnight to midnight, counted in calendar days (so a week that
    // holds a clock change is still 7 days, of 167 or 169 hours).
    static std::pair<QString, AccountingReportRange> rangeFor(Preset preset, const QDate &today,
                                                              std::optional<std::pair<QDate, QDate>> custom = {});

    void setPreset(Preset preset);
    void setCustomRange(const QDate &first, const QDate &last);
    void setPointFilter(const std::optional<QString> &salesPointId);
    void setProfileFilter(const std::optional<QString> &profile);
    void resetFilters();
    Preset preset() const { return m_preset; }

    // Pushes the preview of the financial report of the current selection.
    void openPdfReport();
    QToolButton *pdfAction() const { return m_pdf; }
    QCoro::Task<void> reverseVoucherSale(VoucherSale sale);
    QCoro::Task<void> restoreVoucherInventory(VoucherSale sale);

    // The notice of a failed reversal or restore, chosen by the failure's code.
    static QString voucherActionNotice(const QString &code, const QString &text);
    static QString voucherRestoreNotice(const QString &code, const QString &text);

protected:
    void refresh() override;

private:
    QString pointName(const QString &id) const;
    Preset m_preset = Preset::last30Days;
    std::optional<std::pair<QDate, QDate>> m_custom;
    std::optional<QString> m_point;
    std::optional<QString> m_profile;
    QToolButton *m_pdf = nullptr;
    FinancialReportPdfInput m_pdfInput; // as worked out by the last refresh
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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    AccountingReportsScreen *m_reports;
    QPushButton *m_add;
};

} // namespace corvane
