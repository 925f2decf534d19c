#pragma once

#include "core/failure_messages.h"
#include "core/models/connection_profile.h"
#include "core/workflow_outcome.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/network_expense.h"
#include "features/accounting/network_financial_summary_calculator.h"
#include "features/accounting/pdf/financial_report_pdf.h"
#include "features/accounting/reports/accounting_correction_analytics_calculator.h"
#include "features/accounting/reports/accounting_report_range.h"
#include "features/accounting/reports/accounting_reports_calculator.h"
#include "features/accounting/voucher_sale.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AccountingController;
class Clock;
class RouterOsClient;

enum class AccountingReportPreset { today, last7Days, last30Days, all, custom };

// What the operator chose on the reports page.
struct AccountingReportSelection
{
    AccountingReportPreset preset = AccountingReportPreset::last30Days;
    std::optional<std::pair<QDate, QDate>> custom; // first and last day, held for `custom`
    std::optional<QString> salesPointId;           // none: every sales point
    std::optional<QString> profile;                // none: every profile
};

// Everything the reports page shows for one selection, worked out from the
// books at one moment: the sections and ledgers read it, the PDF prints it.
struct AccountingReportView
{
    QString periodLabel;
    std::optional<std::pair<QDate, QDate>> days; // the period's first and last day; none for every period
    AccountingReportRange range = AccountingReportRange::open();
    AccountingReportResult report;
    AccountingCorrectionAnalyticsResult corrections;
    QList<NetworkExpense> expenses;       // of the period, latest expense date first
    QList<VipInvoiceFigures> vipInvoices; // of the period, not voided
    QHash<QString, QString> pointNames;   // sales point id -> name
    QStringList profiles;                 // the profile choices, by their lower-case form
    QSet<QString> settledSaleIds;         // in a settlement that is not reversed (now)
    // No sales point at all, and neither an expense nor a VIP invoice in the period.
    bool empty = false;
    FinancialReportPdfInput pdf; // what the PDF button prints
};

// The active router connection as the voucher restore needs it.
struct AccountingRouterAccess
{
    std::shared_ptr<RouterOsClient> client;
    std::optional<QString> routerId;
    std::optional<QString> routerName;
    std::optional<ConnectionProfile> profile;
};

// What the restore may do next: a notice that ends it, or the labels of the
// consent sheet (the reversal to show, the router, its generation and service).
struct AccountingRestorePlan
{
    std::optional<QString> notice; // set: the step stops here
    std::optional<VoucherSaleReversal> reversal;
    QString generationLabel; // "RouterOS v6" / "RouterOS v7"
    QString routerLabel;
    QString serviceLabel; // "api", "api-ssl", "www", "www-ssl" or "RouterOS"
    std::shared_ptr<RouterOsClient> client;
};

// The books as the reports page changes them: each write throws the books'
// refusal or failure, and the reads the restore's plan needs. The application's backend works over one workspace's
// books; tests give a fake (`tests/support/fake_accounting_reports_backend.h`).
class AccountingReportsBackend
{
public:
    virtual ~AccountingReportsBackend() = default;
    virtual bool busy() const = 0;
    virtual std::optional<VoucherSaleReversal> reversalForVoucherSale(const QString &saleId) const = 0;
    // The sale's card was put back into stock already.
    virtual bool isRearmed(const QString &saleId) const = 0;
    virtual QCoro::Task<void> reverseVoucherSale(VoucherSale sale, QString reason) = 0;
    // The router check, then the card back into stock.
    virtual QCoro::Task<void> restoreVoucherInventory(std::shared_ptr<RouterOsClient> client, VoucherSale sale) = 0;
    virtual QCoro::Task<void> createNetworkExpense(NetworkExpenseDraft draft) = 0;

    // The backend over `books` (held while a write runs).
    static std::shared_ptr<AccountingReportsBackend> of(std::shared_ptr<AccountingController> books);
};

// The reports page's work without its widgets: the report of a selection,
// reversing a sale, putting a reversed sale's card back into stock after the
// router check, recording an expense and building the report's PDF. The books'
// busy flag guards every write; a step refused while busy does nothing and
// tells nothing (refused, without a text). Failures come back as the
// outcome's text with the books' failure, never thrown. A write holds its
// backend: it goes through also when the page that asked went meanwhile.
class AccountingReportsWorkflow
{
public:
    using RouterAccess = std::function<AccountingRouterAccess()>;
    AccountingReportsWorkflow(std::shared_ptr<AccountingController> books, RouterAccess router);
    // Only the writes and the restore's plan: without books there is no report.
    AccountingReportsWorkflow(std::shared_ptr<AccountingReportsBackend> backend, RouterAccess router);

    // The period of `preset` on the local calendar day `today`: whole local
    // days from midnight to midnight, counted in calendar days (so a week that
    // holds a clock change is still 7 days, of 167 or 169 hours).
    static std::pair<QString, AccountingReportRange> rangeFor(AccountingReportPreset preset, const QDate &today,
                                                              std::optional<std::pair<QDate, QDate>> custom = {});
    // The first and the last day of that period; none for every period.
    static std::optional<std::pair<QDate, QDate>> periodDays(AccountingReportPreset preset, const QDate &today,
                                                             std::optional<std::pair<QDate, QDate>> custom = {});

    AccountingReportView build(const AccountingReportSelection &selection, const QDate &today,
                               const QList<VipInvoiceFigures> &vipInvoices) const;

    // The name of a loaded sales point, "نقطة بيع غير موجودة" otherwise.
    QString pointName(const QString &salesPointId) const;
    bool busy() const;

    // Reverses `sale` with the operator's reason. Nothing (not done, no
    // notice) while the books are busy.
    QCoro::Task<WorkflowOutcome> reverseVoucherSale(VoucherSale sale, QString reason);

    // The preconditions of a restore, in order: busy (nothing), no reversal,
    // already restored, no router, another router.
    AccountingRestorePlan planRestore(const VoucherSale &sale) const;
    // After the operator's consent: the router check and the return to stock.
    QCoro::Task<WorkflowOutcome> restoreVoucherInventory(AccountingRestorePlan plan, VoucherSale sale);

    QCoro::Task<WorkflowOutcome> createNetworkExpense(NetworkExpenseDraft draft);

    // The preview's file name and builder (laid out on a worker thread),
    // which dates the document by `clock` (the program's one clock) when it
    // builds.
    static QString pdfFileName(const AccountingReportView &view);
    static std::function<QCoro::Task<QByteArray>()> pdfBuilder(const AccountingReportView &view,
                                                               std::shared_ptr<const Clock> clock);

    // The operator's notice for a refused correction: the failure table's
    // text for the refusal's code, else the step's own wording of the text.
    static QString voucherSaleReversalNotice(const Failure &failure);
    static QString voucherInventoryRestoreNotice(const Failure &failure);

    const std::shared_ptr<AccountingController> &books() const { return m_books; }

private:
    std::shared_ptr<AccountingController> m_books;
    std::shared_ptr<AccountingReportsBackend> m_backend;
    RouterAccess m_router;
};

} // namespace corvane
