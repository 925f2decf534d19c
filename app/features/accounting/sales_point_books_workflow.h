#pragma once

#include "core/lifetime_scope.h"
#include "core/providers/edit_conflicts.h"
#include "features/accounting/accounting_repository.h"
#include "features/accounting/sales_point.h"
#include "features/accounting/sales_point_ledger_calculator.h"
#include "features/accounting/sales_point_payment.h"
#include "features/accounting/sales_point_settlement.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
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
    // The point as the books hold it now: a sync may have changed it while
    // the operator was being asked.
    virtual std::optional<SalesPoint> storedPoint(const QString &salesPointId) const = 0;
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
    // An edit overwrote what another change brought while the editor was
    // open: recorded as a conflict.
    virtual QCoro::Task<void> recordEditConflict(SyncConflict conflict) = 0;

    // The backend over `books` (held while a write runs), recording conflicts through `conflicts`.
    static std::shared_ptr<SalesPointBooksBackend> of(std::shared_ptr<AccountingController> books,
                                                      EditConflictRecorder conflicts);
};

// The sales points' writes without the screens: a point added, changed,
// switched on or off, deleted; a settlement closed (with what was paid at
// once), a payment recorded, a settlement or a payment reversed. Each flow
// asks its question through the callback the screen hands in (a sheet, a
// confirmation), then writes; the books' busy flag refuses a write while
// another runs. Cancelled: the operator stopped, or the screen was hidden or
// went while asked; nothing was written. Once a write began it holds the
// books, so it goes through also when the screen went meanwhile (a close
// records the payment made with it).
class SalesPointBooksWorkflow : public QObject
{
    Q_OBJECT
public:
    // What the operator entered; none when they stopped.
    template<typename Answer>
    using Ask = std::function<QCoro::Task<std::optional<Answer>>()>;
    using Confirm = std::function<QCoro::Task<bool>()>;

    explicit SalesPointBooksWorkflow(std::shared_ptr<SalesPointBooksBackend> backend, QObject *parent = nullptr);

    QCoro::Task<WorkflowOutcome> createPoint(Ask<SalesPointDraft> ask);
    QCoro::Task<WorkflowOutcome> editPoint(SalesPoint point, Ask<SalesPoint::Changes> ask);
    // Switches the point on or off; its financial record stays.
    QCoro::Task<WorkflowOutcome> togglePoint(SalesPoint point);
    QCoro::Task<WorkflowOutcome> deletePoint(SalesPoint point, Confirm confirm);
    // Closes the running cycle, then records the payment made with it; a
    // payment refused after the close leaves the settlement closed (partial).
    QCoro::Task<WorkflowOutcome> closeSettlement(QString salesPointId, Ask<SalesPointSettlementEntry> ask);
    QCoro::Task<WorkflowOutcome> recordPayment(SalesPointSettlement settlement, Ask<SalesPointPaymentEntry> ask);
    // The reason comes from the reversal sheet.
    QCoro::Task<WorkflowOutcome> reverseSettlement(SalesPointSettlement settlement, Ask<QString> reason);
    QCoro::Task<WorkflowOutcome> reversePayment(SalesPointPayment payment, Ask<QString> reason);

    // Ends the flows waiting on their question (the screen was hidden); a
    // write under way goes through.
    void cancel() { m_scope.cancel(); }

Q_SIGNALS:
    // A flow ended while the workflow was there: the screen shows `outcome`.
    void finished(const WorkflowOutcome &outcome);

private:
    // Asks through `ask`, then runs `write` with the answer over the books.
    template<typename Answer>
    QCoro::Task<WorkflowOutcome> askThenWrite(
        Ask<Answer> ask,
        std::function<QCoro::Task<WorkflowOutcome>(std::shared_ptr<SalesPointBooksBackend> books, Answer answer)>
            write);
    // Runs the flow and tells `finished` while the workflow is there.
    QCoro::Task<WorkflowOutcome> flow(std::function<QCoro::Task<WorkflowOutcome>()> body);

    std::shared_ptr<SalesPointBooksBackend> m_backend;
    LifetimeScope m_scope;
};

} // namespace corvane
