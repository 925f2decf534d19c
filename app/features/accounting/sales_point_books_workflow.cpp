/*
 * Runs the changes the operator makes to a sales point and its settlements and payments, each
 * ending in a WorkflowOutcome. askThenWrite() puts the question through the scope and then hands
 * the answer and a shared backend to a write; flow() runs the whole and supplies wording for a
 * failure without text. togglePoint() asks nothing and goes to flow() directly, and
 * reconcileOnEntry() uses neither. The write lambdas capture copies and never the workflow, so
 * they depend only on the backend they are given.
 */
#include "features/accounting/sales_point_books_workflow.h"

#include "features/accounting/accounting_controller.h"

#include "core/json_text.h"
#include "core/failure_messages.h"
#include "core/presentation/synced_field_label.h"

#include <QDebug>

namespace corvane {

namespace {

// Forwards to one controller. The three callbacks may be empty: without a recorder a conflict is
// dropped, without a reader the edit counts as unread, and without a router source there is no
// active router.
class BooksBackend : public SalesPointBooksBackend
{
public:
    BooksBackend(std::shared_ptr<AccountingController> books, EditConflictRecorder conflicts,
                 std::function<SalesPointRouter()> router, EditConflictReader replaced)
        : m_books(std::move(books))
        , m_conflicts(std::move(conflicts))
        , m_replaced(std::move(replaced))
        , m_router(std::move(router))
    {}
    QCoro::Task<SalesPoint> createSalesPoint(SalesPointDraft draft) override
    {
        // Returns the controller's task without a coroutine of its own, so nothing here holds the
        // books while it runs. The caller has to keep the backend until the task ended, as the
        // workflow's writes do through their `books` argument. The other plain forwards work the
        // same way.
        return m_books->createSalesPoint(std::move(draft));
    }
    QCoro::Task<void> saveSalesPoint(SalesPoint point) override { return m_books->saveSalesPoint(std::move(point)); }
    std::optional<SalesPoint> storedPoint(const QString &salesPointId) const override
    {
        const SalesPoint *point = m_books->salesPoint(salesPointId);
        // Copied out of the controller, so the result stays valid and unchanged across later
        // awaits and writes. An unknown id gives none.
        return point ? std::optional<SalesPoint>(*point) : std::nullopt;
    }
    QCoro::Task<void> deleteSalesPoint(QString salesPointId) override
    {
        return m_books->deleteSalesPoint(std::move(salesPointId));
    }
    QCoro::Task<SalesPointSettlement> closeSettlement(QString salesPointId, QString note) override
    {
        return m_books->closeSettlement(std::move(salesPointId), std::move(note));
    }
    QCoro::Task<SalesPointPayment> recordPayment(Money amount, SalesPointPaymentMethod method, QString note,
                                                 SalesPointSettlement settlement) override
    {
        return m_books->recordSalesPointPayment(std::move(amount), method, std::move(note), std::move(settlement));
    }
    QCoro::Task<SalesPointSettlementReversal> reverseSettlement(QString reason,
                                                                SalesPointSettlement settlement) override
    {
        return m_books->reverseSalesPointSettlement(std::move(reason), std::move(settlement));
    }
    // Takes the payment first and the reason second, the opposite of reverseSettlement().
    QCoro::Task<SalesPointPaymentReversal> reversePayment(SalesPointPayment payment, QString reason) override
    {
        return m_books->reverseSalesPointPayment(std::move(payment), std::move(reason));
    }
    SalesPointSettlementBalance settlementBalance(const SalesPointSettlement &settlement) const override
    {
        return m_books->settlementBalance(settlement);
    }
    QCoro::Task<void> recordEditConflict(SyncConflict conflict) override
    {
        // Without a recorder the task simply completes.
        if (m_conflicts)
            co_await m_conflicts(std::move(conflict));
    }
    QCoro::Task<ReplacedEdit> replacedEdit(SyncConflict conflict) override
    {
        if (!m_replaced)
            co_return unreadEdit(std::move(conflict));
        co_return co_await m_replaced(std::move(conflict));
    }
    bool busy() const override { return m_books->busy(); }
    SalesPointRouter activeRouter() const override { return m_router ? m_router() : SalesPointRouter{}; }
    QCoro::Task<void> reconcileStock(SalesPointRouter router, QString salesPointId) override
    {
        // The books are held until the check ended.
        const std::shared_ptr<AccountingController> books = m_books;
        co_await books->reconcileSalesPoint(std::move(router.client), std::move(router.routerId),
                                            std::move(salesPointId));
    }

private:
    std::shared_ptr<AccountingController> m_books;
    EditConflictRecorder m_conflicts;
    EditConflictReader m_replaced;
    std::function<SalesPointRouter()> m_router;
};

} // namespace

std::shared_ptr<SalesPointBooksBackend> SalesPointBooksBackend::of(std::shared_ptr<AccountingController> books,
                                                                   EditConflictRecorder conflicts,
                                                                   std::function<SalesPointRouter()> router,
                                                                   EditConflictReader replaced)
{
    return std::make_shared<BooksBackend>(std::move(books), std::move(conflicts), std::move(router),
                                          std::move(replaced));
}

SalesPointBooksWorkflow::SalesPointBooksWorkflow(std::shared_ptr<SalesPointBooksBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

// Only a failure without text gets the `refusal` wording. Cancelled, refused, partial and done
// outcomes pass unchanged, so a cancelled question stays silent.
QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::flow(std::function<QCoro::Task<WorkflowOutcome>()> body,
                                                           QString refusal)
{
    WorkflowOutcome outcome = co_await m_scope.run(std::move(body));
    // The books refused without a reason (busy with another write): the write's own wording.
    if (outcome.kind == WorkflowOutcome::Kind::failed && outcome.text.trimmed().isEmpty())
        outcome.text = refusal;
    co_return outcome;
}

// The template is defined in this source file, so it can be used only here unless it is
// instantiated explicitly. Callers name Answer themselves, because it cannot be deduced from a
// lambda passed as a std::function.
template<typename Answer>
QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::askThenWrite(
    Ask<Answer> ask, QString refusal,
    std::function<QCoro::Task<WorkflowOutcome>(std::shared_ptr<SalesPointBooksBackend> books, Answer answer)> write)
{
    // A coroutine lambda keeps its captures in the closure and not in the coroutine frame, so the
    // closure must outlive the run. It uses `this` for the scope and for reading m_backend; the
    // write itself gets its own share of the backend.
    return flow(
        [this, ask, write]() -> QCoro::Task<WorkflowOutcome> {
            // Asked while the screen shows: ends here when it was hidden or went.
            const std::optional<Answer> answer = co_await m_scope.step([&] { return ask(); });
            // Only a missing answer cancels, and then nothing was written. An empty but present
            // answer, such as a blank reason, goes on to the write.
            if (!answer)
                co_return WorkflowOutcome::cancelled();
            // From here on the write holds the books, not the workflow.
            co_return co_await write(m_backend, *answer);
        },
        std::move(refusal));
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::createPoint(Ask<SalesPointDraft> ask)
{
    return askThenWrite<SalesPointDraft>(std::move(ask), QStringLiteral("تعذر إضافة نقطة البيع."),
                                         [](auto books, SalesPointDraft draft) -> QCoro::Task<WorkflowOutcome> {
                                             // The created point is not used; only success or an
                                             // exception matters here.
                                             co_await books->createSalesPoint(draft);
                                             co_return WorkflowOutcome::done(
                                                 QStringLiteral("تمت إضافة نقطة البيع بنجاح."));
                                         });
}

// Compares three versions: `point` as the editor opened it, `edited` with the operator's changes,
// and `current` as stored after the question. Say the commission was 500, the operator enters 700
// and another device stored 600: the commission overlaps and 700 is saved. A location changed only
// on the other device stays. `changes` must hold just the fields the operator touched, since each
// set field overwrites the stored one.
QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::editPoint(SalesPoint point, Ask<SalesPoint::Changes> ask)
{
    return askThenWrite<SalesPoint::Changes>(
        std::move(ask), QStringLiteral("تعذر الحفظ."),
        [point](auto books, SalesPoint::Changes changes) -> QCoro::Task<WorkflowOutcome> {
            // The operator's changes go over the point as it is now, so what
            // another device changed meanwhile stays; a field both changed
            // keeps the operator's value and the other is recorded once the
            // save went through.
            const SalesPoint current = books->storedPoint(point.id).value_or(point);
            // Serves the comparison and the conflict's record only. What is saved is built from
            // `current`; saving this copy would undo the other device's changes.
            const SalesPoint edited = point.copyWith(changes);
            std::optional<SyncConflict> overwritten;
            // updatedAt is left out because it moves with the edits themselves and would make two
            // unrelated edits look like a clash. When the point is not stored, `current` equals
            // `point` and nothing can overlap.
            if (const QStringList fields =
                    overlappingEdits(point.toJson(), edited.toJson(), current.toJson(), {QStringLiteral("updatedAt")});
                !fields.isEmpty())
                overwritten = SyncMerge::editConflict(
                    QStringLiteral("sales_point"), point.id, QStringLiteral("نقاط البيع"), current.name, fields,
                    edited.toJson(), current.toJson(), SyncConflict::Stored{accounting_entity::salesPoint, point.id});
            // Who made the change the save replaces is read before the save.
            std::optional<ReplacedEdit> replaced;
            if (overwritten)
                replaced = co_await books->replacedEdit(*overwritten);
            // If this throws, the steps below are skipped and no conflict is recorded, as nothing
            // was replaced.
            co_await books->saveSalesPoint(current.copyWith(changes));
            WorkflowOutcome outcome = WorkflowOutcome::done(QStringLiteral("تم حفظ تعديلات نقطة البيع."));
            // The save counts as done even when it replaced another value; the notice is only
            // added to the success text.
            if (replaced) {
                co_await books->recordEditConflict(replaced->conflict);
                outcome.text += QLatin1Char(' ') + replaced->notice;
            }
            co_return outcome;
        });
}

// The new state is the opposite of what the page showed, not of what is stored. If the page showed
// the point enabled and another device disabled it meanwhile, it stays disabled instead of being
// switched on again.
QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::togglePoint(SalesPoint point)
{
    return flow(
        [books = m_backend, point]() -> QCoro::Task<WorkflowOutcome> {
            SalesPoint::Changes changes;
            changes.enabled = !point.enabled;
            // The flag goes over the stored record, so other fields changed since the page was
            // drawn are kept.
            const SalesPoint current = books->storedPoint(point.id).value_or(point);
            co_await books->saveSalesPoint(current.copyWith(changes));
            // `point` still holds the old state, so an enabled one means it was just switched off.
            co_return WorkflowOutcome::done(point.enabled
                                                ? QStringLiteral("تم إيقاف نقطة البيع مع الاحتفاظ بسجلها المالي.")
                                                : QStringLiteral("تم تفعيل نقطة البيع."));
        },
        QStringLiteral("تعذر تحديث حالة نقطة البيع."));
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::deletePoint(SalesPoint point, Confirm confirm)
{
    // Fits a yes-or-no question to askThenWrite(), where only a missing answer cancels. Returning
    // false as a value would go on to the deletion, so a "no" becomes none.
    Ask<bool> ask = [confirm]() -> QCoro::Task<std::optional<bool>> {
        if (!co_await confirm())
            co_return std::nullopt;
        co_return true;
    };
    return askThenWrite<bool>(std::move(ask), QStringLiteral("تعذر حذف نقطة البيع؛ أوقفها إذا كان لها سجل مالي."),
                              [point](auto books, bool) -> QCoro::Task<WorkflowOutcome> {
                                  co_await books->deleteSalesPoint(point.id);
                                  co_return WorkflowOutcome::done(QStringLiteral("تم حذف نقطة البيع."));
                              });
}

// Up to two writes in a fixed order: the payment needs the settlement that the closing returns. A
// failed closing therefore leaves no payment behind.
QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::closeSettlement(QString salesPointId,
                                                                      Ask<SalesPointSettlementEntry> ask)
{
    return askThenWrite<SalesPointSettlementEntry>(
        std::move(ask), QStringLiteral("تعذر إقفال التسوية."),
        [salesPointId](auto books, SalesPointSettlementEntry closing) -> QCoro::Task<WorkflowOutcome> {
            const SalesPointSettlement settlement = co_await books->closeSettlement(salesPointId, closing.note);
            // No amount, or less than one minor unit, means that no payment was entered: 0 closes
            // the cycle and stops here. The pointer test comes first, so a missing amount is never
            // read.
            if (!closing.amount || closing.amount->minorUnits() < 1)
                co_return WorkflowOutcome::done(
                    QStringLiteral("تم إقفال الدورة. أصبح المخزون الحالي افتتاح الدورة الجديدة."));
            // The settlement stands whatever the payment gives.
            std::exception_ptr refused;
            // Caught here because the closing is already stored. Let through, the exception would
            // end the whole flow, and the operator would not learn that the cycle was closed.
            try {
                co_await books->recordPayment(*closing.amount, closing.method, closing.note, settlement);
            } catch (...) {
                refused = std::current_exception();
            }
            if (refused)
                co_return WorkflowOutcome::partial(
                    QStringLiteral("تم إقفال الدورة، لكن تعذر تسجيل السداد الأولي. الرصيد محفوظ كمستحق ويمكن تسجيل "
                                   "السداد من كشف الحساب."),
                    failureOf(refused));
            // Read after the payment so that it counts. The status chooses the text: paid reports
            // full settlement, any other status a part payment with a remainder.
            const SalesPointSettlementBalance balance = books->settlementBalance(settlement);
            co_return WorkflowOutcome::done(
                balance.status == SalesPointSettlementStatus::paid
                    ? QStringLiteral("تم إقفال الدورة وتسجيل السداد كاملًا.")
                    : QStringLiteral("تم إقفال الدورة وتسجيل دفعة جزئية. الرصيد المتبقي مرحل في كشف الحساب."));
        });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::recordPayment(SalesPointSettlement settlement,
                                                                    Ask<SalesPointPaymentEntry> ask)
{
    return askThenWrite<SalesPointPaymentEntry>(
        std::move(ask), QStringLiteral("تعذر تسجيل السداد."),
        [settlement](auto books, SalesPointPaymentEntry entry) -> QCoro::Task<WorkflowOutcome> {
            // The amount goes to the books as entered. The one-unit test in closeSettlement() only
            // tells whether there is a payment at all, and here there is one by definition.
            co_await books->recordPayment(entry.amount, entry.method, entry.note, settlement);
            co_return WorkflowOutcome::done(QStringLiteral("تم تسجيل السداد وتحديث الرصيد."));
        });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::reverseSettlement(SalesPointSettlement settlement,
                                                                        Ask<QString> reason)
{
    // The question's answer is the reason itself, so dismissing it cancels the reversal.
    return askThenWrite<QString>(std::move(reason), QStringLiteral("تعذر عكس التسوية."),
                                 [settlement](auto books, QString why) -> QCoro::Task<WorkflowOutcome> {
                                     co_await books->reverseSettlement(why, settlement);
                                     co_return WorkflowOutcome::done(
                                         QStringLiteral("تم عكس التسوية وإعادة فتح الدورة."));
                                 });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::reversePayment(SalesPointPayment payment, Ask<QString> reason)
{
    return askThenWrite<QString>(std::move(reason), QStringLiteral("تعذر عكس السداد."),
                                 [payment](auto books, QString why) -> QCoro::Task<WorkflowOutcome> {
                                     co_await books->reversePayment(payment, why);
                                     co_return WorkflowOutcome::done(
                                         QStringLiteral("تم عكس السداد وإعادة حساب الرصيد."));
                                 });
}

// Runs outside flow(): there is no question, no outcome and no notice. A skipped check leaves only
// a debug line, while a failure of the check itself reaches whoever awaits this task.
QCoro::Task<void> SalesPointBooksWorkflow::reconcileOnEntry(QString salesPointId)
{
    // Holds the backend through the await below, so the check does not depend on the workflow
    // staying alive.
    const std::shared_ptr<SalesPointBooksBackend> books = m_backend;
    if (books->busy()) {
        qDebug().noquote() << "Sales point auto-reconciliation skipped: accounting controller is busy.";
        co_return;
    }
    SalesPointRouter router = books->activeRouter();
    // Both parts are needed, as the check is given the client together with the id of its router.
    // This test comes before the move below, which empties `router`.
    if (!router.client || router.routerId.isEmpty()) {
        qDebug().noquote() << "Sales point auto-reconciliation skipped: no active router connection.";
        co_return;
    }
    // Under the books' own check flag: other writes wait for it.
    co_await books->reconcileStock(std::move(router), std::move(salesPointId));
}

} // namespace corvane
