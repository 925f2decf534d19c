#pragma once

#include "core/lifetime_scope.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

class AccountingController;

// The writes of the sales points' books, one call each. Each gives its
// nothing result when the books refused it; `lastError()` then says why. The
// application's backend works over one workspace's books; tests give a fake.
class SalesPointBooksBackend
{
public:
    virtual ~SalesPointBooksBackend() = default;
    virtual QCoro::Task<std::optional<SalesPoint>> createSalesPoint(SalesPointDraft draft) = 0;
    virtual QCoro::Task<bool> saveSalesPoint(SalesPoint point) = 0;
    virtual QCoro::Task<bool> deleteSalesPoint(QString salesPointId) = 0;
    virtual QCoro::Task<std::optional<SalesPointSettlement>> closeSettlement(QString salesPointId, QString note) = 0;
    virtual QCoro::Task<std::optional<SalesPointPayment>>
    recordPayment(Money amount, SalesPointPaymentMethod method, QString note, SalesPointSettlement settlement) = 0;
    virtual QCoro::Task<std::optional<SalesPointSettlementReversal>>
    reverseSettlement(QString reason, SalesPointSettlement settlement) = 0;
    virtual QCoro::Task<std::optional<SalesPointPaymentReversal>> reversePayment(SalesPointPayment payment,
                                                                                 QString reason) = 0;
    virtual SalesPointSettlementBalance settlementBalance(const SalesPointSettlement &settlement) const = 0;
    virtual std::optional<QString> lastError() const = 0;

    // The backend over `books` (held while a write runs).
    static std::shared_ptr<SalesPointBooksBackend> of(std::shared_ptr<AccountingController> books);
};

// The closing of a settlement as the operator entered it: the note, and the
// amount paid with it (none or zero: nothing paid now).
struct SettlementClosing
{
    QString note;
    std::optional<Money> amount;
    SalesPointPaymentMethod method = SalesPointPaymentMethod::cash;
};

// The sales points' writes without the screens: a point added, changed,
// switched on or off, deleted; a settlement closed (with what was paid at
// once), a payment recorded, a settlement or a payment reversed. The screens
// ask in their sheets, call one of these and show the outcome; the books'
// busy flag refuses a write while another runs. The writes hold the books, so
// a write goes through also when the screen that asked went meanwhile.
class SalesPointBooksWorkflow
{
public:
    explicit SalesPointBooksWorkflow(std::shared_ptr<SalesPointBooksBackend> backend);

    QCoro::Task<WorkflowOutcome> createPoint(SalesPointDraft draft);
    QCoro::Task<WorkflowOutcome> savePoint(SalesPoint point, SalesPoint::Changes changes);
    // Switches the point on or off; its financial record stays.
    QCoro::Task<WorkflowOutcome> togglePoint(SalesPoint point);
    QCoro::Task<WorkflowOutcome> deletePoint(SalesPoint point);
    // Closes the running cycle, then records the payment made with it; a
    // payment refused after the close leaves the settlement closed (partial).
    QCoro::Task<WorkflowOutcome> closeSettlement(QString salesPointId, SettlementClosing closing);
    QCoro::Task<WorkflowOutcome> recordPayment(SalesPointSettlement settlement, Money amount,
                                               SalesPointPaymentMethod method, QString note);
    QCoro::Task<WorkflowOutcome> reverseSettlement(SalesPointSettlement settlement, QString reason);
    QCoro::Task<WorkflowOutcome> reversePayment(SalesPointPayment payment, QString reason);

private:
    std::shared_ptr<SalesPointBooksBackend> m_backend;
    LifetimeScope m_scope;
};

} // namespace corvane
