#include "features/accounting/sales_point_books_workflow.h"

#include "features/accounting/accounting_controller.h"

#include "core/json_text.h"
#include "core/presentation/synced_field_label.h"

namespace corvane {

namespace {

class BooksBackend : public SalesPointBooksBackend
{
public:
    BooksBackend(std::shared_ptr<AccountingController> books, EditConflictRecorder conflicts)
        : m_books(std::move(books))
        , m_conflicts(std::move(conflicts))
    {}
    QCoro::Task<std::optional<SalesPoint>> createSalesPoint(SalesPointDraft draft) override
    {
        return m_books->createSalesPoint(std::move(draft));
    }
    QCoro::Task<bool> saveSalesPoint(SalesPoint point) override { return m_books->saveSalesPoint(std::move(point)); }
    std::optional<SalesPoint> storedPoint(const QString &salesPointId) const override
    {
        const SalesPoint *point = m_books->salesPoint(salesPointId);
        return point ? std::optional<SalesPoint>(*point) : std::nullopt;
    }
    QCoro::Task<bool> deleteSalesPoint(QString salesPointId) override
    {
        return m_books->deleteSalesPoint(std::move(salesPointId));
    }
    QCoro::Task<std::optional<SalesPointSettlement>> closeSettlement(QString salesPointId, QString note) override
    {
        return m_books->closeSettlement(std::move(salesPointId), std::move(note));
    }
    QCoro::Task<std::optional<SalesPointPayment>> recordPayment(Money amount, SalesPointPaymentMethod method,
                                                                QString note, SalesPointSettlement settlement) override
    {
        return m_books->recordSalesPointPayment(std::move(amount), method, std::move(note), std::move(settlement));
    }
    QCoro::Task<std::optional<SalesPointSettlementReversal>> reverseSettlement(QString reason,
                                                                               SalesPointSettlement settlement) override
    {
        return m_books->reverseSalesPointSettlement(std::move(reason), std::move(settlement));
    }
    QCoro::Task<std::optional<SalesPointPaymentReversal>> reversePayment(SalesPointPayment payment,
                                                                         QString reason) override
    {
        return m_books->reverseSalesPointPayment(std::move(payment), std::move(reason));
    }
    SalesPointSettlementBalance settlementBalance(const SalesPointSettlement &settlement) const override
    {
        return m_books->settlementBalance(settlement);
    }
    std::optional<QString> lastError() const override { return m_books->error(); }
    QCoro::Task<void> recordEditConflict(SyncConflict conflict) override
    {
        if (m_conflicts)
            co_await m_conflicts(std::move(conflict));
    }

private:
    std::shared_ptr<AccountingController> m_books;
    EditConflictRecorder m_conflicts;
};

// Done with `success`, else failed with the books' reason or `fallback`.
WorkflowOutcome written(bool done, const SalesPointBooksBackend &books, const QString &success, const QString &fallback)
{
    return done ? WorkflowOutcome::done(success) : WorkflowOutcome::failed(books.lastError().value_or(fallback));
}

} // namespace

std::shared_ptr<SalesPointBooksBackend> SalesPointBooksBackend::of(std::shared_ptr<AccountingController> books,
                                                                   EditConflictRecorder conflicts)
{
    return std::make_shared<BooksBackend>(std::move(books), std::move(conflicts));
}

SalesPointBooksWorkflow::SalesPointBooksWorkflow(std::shared_ptr<SalesPointBooksBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::flow(std::function<QCoro::Task<WorkflowOutcome>()> body)
{
    const LifetimeScope::Token token = m_scope.token();
    const WorkflowOutcome outcome = co_await m_scope.run(std::move(body));
    if (!token.ownerGone())
        Q_EMIT finished(outcome);
    co_return outcome;
}

template<typename Answer>
QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::askThenWrite(
    Ask<Answer> ask,
    std::function<QCoro::Task<WorkflowOutcome>(std::shared_ptr<SalesPointBooksBackend> books, Answer answer)> write)
{
    return flow([this, ask, write]() -> QCoro::Task<WorkflowOutcome> {
        // Asked while the screen shows: ends here when it was hidden or went.
        const std::optional<Answer> answer = co_await m_scope.step([&] { return ask(); });
        if (!answer)
            co_return WorkflowOutcome::cancelled();
        // From here on the write holds the books, not the workflow.
        co_return co_await write(m_backend, *answer);
    });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::createPoint(Ask<SalesPointDraft> ask)
{
    return askThenWrite<SalesPointDraft>(
        std::move(ask), [](auto books, SalesPointDraft draft) -> QCoro::Task<WorkflowOutcome> {
            const std::optional<SalesPoint> point = co_await books->createSalesPoint(draft);
            co_return written(point.has_value(), *books, QStringLiteral("تمت إضافة نقطة البيع بنجاح."),
                              QStringLiteral("تعذر إضافة نقطة البيع."));
        });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::editPoint(SalesPoint point, Ask<SalesPoint::Changes> ask)
{
    return askThenWrite<SalesPoint::Changes>(
        std::move(ask), [point](auto books, SalesPoint::Changes changes) -> QCoro::Task<WorkflowOutcome> {
            bool saved = false;
            std::optional<SyncConflict> overwritten;
            try {
                // The operator's changes go over the point as it is now, so
                // what another device changed meanwhile stays; a field both
                // changed keeps the operator's value and the other is
                // recorded. A change the point does not take fails like a
                // refused write.
                const SalesPoint current = books->storedPoint(point.id).value_or(point);
                const SalesPoint edited = point.copyWith(changes);
                if (const QStringList fields = overlappingEdits(point.toJson(), edited.toJson(), current.toJson(),
                                                                {QStringLiteral("updatedAt")});
                    !fields.isEmpty())
                    overwritten =
                        SyncMerge::editConflict(QStringLiteral("sales_point"), point.id, QStringLiteral("نقاط البيع"),
                                                current.name, fields, edited.toJson(), current.toJson(),
                                                SyncConflict::Stored{accounting_entity::salesPoint, point.id});
                saved = co_await books->saveSalesPoint(current.copyWith(changes));
            } catch (...) {
            }
            if (saved && overwritten)
                co_await books->recordEditConflict(*overwritten);
            WorkflowOutcome outcome =
                written(saved, *books, QStringLiteral("تم حفظ تعديلات نقطة البيع."), QStringLiteral("تعذر الحفظ."));
            if (saved && overwritten)
                outcome.text += QLatin1Char(' ') + editConflictNotice(overwritten->fields);
            co_return outcome;
        });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::togglePoint(SalesPoint point)
{
    return flow([books = m_backend, point]() -> QCoro::Task<WorkflowOutcome> {
        SalesPoint::Changes changes;
        changes.enabled = !point.enabled;
        const SalesPoint current = books->storedPoint(point.id).value_or(point);
        const bool saved = co_await books->saveSalesPoint(current.copyWith(changes));
        co_return written(saved, *books,
                          point.enabled ? QStringLiteral("تم إيقاف نقطة البيع مع الاحتفاظ بسجلها المالي.")
                                        : QStringLiteral("تم تفعيل نقطة البيع."),
                          QStringLiteral("تعذر تحديث حالة نقطة البيع."));
    });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::deletePoint(SalesPoint point, Confirm confirm)
{
    Ask<bool> ask = [confirm]() -> QCoro::Task<std::optional<bool>> {
        if (!co_await confirm())
            co_return std::nullopt;
        co_return true;
    };
    return askThenWrite<bool>(std::move(ask), [point](auto books, bool) -> QCoro::Task<WorkflowOutcome> {
        const bool deleted = co_await books->deleteSalesPoint(point.id);
        co_return written(deleted, *books, QStringLiteral("تم حذف نقطة البيع."),
                          QStringLiteral("تعذر حذف نقطة البيع؛ أوقفها إذا كان لها سجل مالي."));
    });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::closeSettlement(QString salesPointId,
                                                                      Ask<SalesPointSettlementEntry> ask)
{
    return askThenWrite<SalesPointSettlementEntry>(
        std::move(ask), [salesPointId](auto books, SalesPointSettlementEntry closing) -> QCoro::Task<WorkflowOutcome> {
            const std::optional<SalesPointSettlement> settlement =
                co_await books->closeSettlement(salesPointId, closing.note);
            if (!settlement)
                co_return WorkflowOutcome::failed(books->lastError().value_or(QStringLiteral("تعذر إقفال التسوية.")));
            if (!closing.amount || closing.amount->minorUnits() < 1)
                co_return WorkflowOutcome::done(
                    QStringLiteral("تم إقفال الدورة. أصبح المخزون الحالي افتتاح الدورة الجديدة."));
            const std::optional<SalesPointPayment> payment =
                co_await books->recordPayment(*closing.amount, closing.method, closing.note, *settlement);
            if (!payment)
                co_return WorkflowOutcome::partial(
                    QStringLiteral("تم إقفال الدورة، لكن تعذر تسجيل السداد الأولي. الرصيد محفوظ كمستحق ويمكن تسجيل "
                                   "السداد من كشف الحساب."));
            const SalesPointSettlementBalance balance = books->settlementBalance(*settlement);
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
        std::move(ask), [settlement](auto books, SalesPointPaymentEntry entry) -> QCoro::Task<WorkflowOutcome> {
            const auto payment = co_await books->recordPayment(entry.amount, entry.method, entry.note, settlement);
            co_return written(payment.has_value(), *books, QStringLiteral("تم تسجيل السداد وتحديث الرصيد."),
                              QStringLiteral("تعذر تسجيل السداد."));
        });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::reverseSettlement(SalesPointSettlement settlement,
                                                                        Ask<QString> reason)
{
    return askThenWrite<QString>(
        std::move(reason), [settlement](auto books, QString why) -> QCoro::Task<WorkflowOutcome> {
            const auto reversal = co_await books->reverseSettlement(why, settlement);
            co_return written(reversal.has_value(), *books, QStringLiteral("تم عكس التسوية وإعادة فتح الدورة."),
                              QStringLiteral("تعذر عكس التسوية."));
        });
}

QCoro::Task<WorkflowOutcome> SalesPointBooksWorkflow::reversePayment(SalesPointPayment payment, Ask<QString> reason)
{
    return askThenWrite<QString>(std::move(reason), [payment](auto books, QString why) -> QCoro::Task<WorkflowOutcome> {
        const auto reversal = co_await books->reversePayment(payment, why);
        co_return written(reversal.has_value(), *books, QStringLiteral("تم عكس السداد وإعادة حساب الرصيد."),
                          QStringLiteral("تعذر عكس السداد."));
    });
}

} // namespace corvane
