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
class RouterOsClient;

// The router the operator is connected to, as a stock check needs it.
struct SalesPointRouter
{
    std::shared_ptr<RouterOsClient> client; // none: no active connection
    QString routerId;                       // the books' id of that router
};

// The writes of the sales points' books, one call each; a write the books
// refuse throws the refusal (a state error with the books' reason, or none
// when they were busy with another write). The application's backend works
// over one workspace's books; tests give a fake.
class SalesPointBooksBackend
{
public:
    virtual ~SalesPointBooksBackend() = default;
    virtual QCoro::Task<SalesPoint> createSalesPoint(SalesPointDraft draft) = 0;
    virtual QCoro::Task<void> saveSalesPoint(SalesPoint point) = 0;
    // The point as the books hold it now: a sync may have changed it while
    // the operator was being asked.
    virtual std::optional<SalesPoint> storedPoint(const QString &salesPointId) const = 0;
    virtual QCoro::Task<void> deleteSalesPoint(QString salesPointId) = 0;
    virtual QCoro::Task<SalesPointSettlement> closeSettlement(QString salesPointId, QString note) = 0;
    virtual QCoro::Task<SalesPointPayment> recordPayment(Money amount, SalesPointPaymentMethod method, QString note,
                                                         SalesPointSettlement settlement) = 0;
    virtual QCoro::Task<SalesPointSettlementReversal> reverseSettlement(QString reason,
                                                                        SalesPointSettlement settlement) = 0;
    virtual QCoro::Task<SalesPointPaymentReversal> reversePayment(SalesPointPayment payment, QString reason) = 0;
    virtual SalesPointSettlementBalance settlementBalance(const SalesPointSettlement &settlement) const = 0;
    // An edit overwrote what another change brought while the editor was
    // open: recorded as a conflict.
    virtual QCoro::Task<void> recordEditConflict(SyncConflict conflict) = 0;
    // Before such a save: who made the change it replaces, and when, and
    // what the operator is told of it.
    virtual QCoro::Task<ReplacedEdit> replacedEdit(SyncConflict conflict) { co_return unreadEdit(std::move(conflict)); }
    // A write runs now.
    virtual bool busy() const = 0;
    virtual SalesPointRouter activeRouter() const = 0;
    // Books the sales the router shows for the point's stock; a failure goes
    // to the diagnostics log, never to the operator.
    virtual QCoro::Task<void> reconcileStock(SalesPointRouter router, QString salesPointId) = 0;

    // The backend over `books` (held while a write runs), recording conflicts
    // through `conflicts` (read before the save through `replaced`) and
    // reading the active router through `router`.
    static std::shared_ptr<SalesPointBooksBackend> of(std::shared_ptr<AccountingController> books,
                                                      EditConflictRecorder conflicts,
                                                      std::function<SalesPointRouter()> router,
                                                      EditConflictReader replaced = {});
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
    // Opening a point: its stock checked against the active router, so that
    // cards the router shows as used are booked as sales. Skipped while the
    // books write and without a router; tells nothing. Once started the check
    // holds the books and runs to its end.
    QCoro::Task<void> reconcileOnEntry(QString salesPointId);

    // Ends the flows waiting on their question (the screen was hidden); a
    // write under way goes through.
    void cancel() { m_scope.cancel(); }

private:
    // Asks through `ask`, then runs `write` with the answer over the books.
    // A write that throws ends the flow failed with its failure's text, or
    // with `refusal` when the failure gives none.
    template<typename Answer>
    QCoro::Task<WorkflowOutcome> askThenWrite(
        Ask<Answer> ask, QString refusal,
        std::function<QCoro::Task<WorkflowOutcome>(std::shared_ptr<SalesPointBooksBackend> books, Answer answer)>
            write);
    // Runs the flow to its outcome, worded by `refusal` when the books gave no reason.
    QCoro::Task<WorkflowOutcome> flow(std::function<QCoro::Task<WorkflowOutcome>()> body, QString refusal);

    std::shared_ptr<SalesPointBooksBackend> m_backend;
    LifetimeScope m_scope;
};

} // namespace corvane
