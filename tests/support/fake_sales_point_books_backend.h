/*
 * Supplies sales point books for tests: fixed settlement and payment records, and a backend whose
 * writes can be recorded, held and refused. Most writes go through write() and then return a
 * canned record instead of computing one, so their results do not depend on the amounts or ids
 * passed in. The canned records refer to each other: payment pay1 belongs to settlement s1, and
 * both belong to point p1.
 */
#pragma once

#include "core/errors.h"
#include "core/signal_wait.h"
#include "core/presentation/synced_field_label.h"
#include "features/accounting/sales_point_books_workflow.h"

#include <QObject>
#include <QStringList>

namespace corvane::test {

// Inline, as the header may be included by several test sources and a plain definition would then
// clash at link time.
inline Money yerAmount(qint64 units = 0)
{
    return Money(units, QStringLiteral("YER"), 0);
}

// Amounts are zero and lists empty; tests can match it by its ids.
inline SalesPointSettlement fakeSettlement()
{
    const Money zero = yerAmount();
    return SalesPointSettlement{.id = QStringLiteral("s1"),
                                .salesPointId = QStringLiteral("p1"),
                                .periodStart = {},
                                .periodEnd = {},
                                .grossSales = zero,
                                .commissionAmount = zero,
                                .networkNetDue = zero,
                                .receivedAmount = zero,
                                .outstandingAmount = zero,
                                .inventoryValueAtClose = zero,
                                .saleIds = {},
                                .profileSnapshots = {},
                                .createdAt = {},
                                .note = {}};
}

inline SalesPointPayment fakePayment()
{
    return SalesPointPayment{.id = QStringLiteral("pay1"),
                             .salesPointId = QStringLiteral("p1"),
                             .settlementId = QStringLiteral("s1"),
                             .amount = yerAmount(70),
                             .method = SalesPointPaymentMethod::cash,
                             .paidAt = {},
                             .createdAt = {},
                             .note = {}};
}

// Books that record every write and refuse the one named in `refusing` by
// throwing a StateError with `reason` (none: refused without a word, as busy
// books do). With `holdNext` set the next write waits for release(). A stock
// check is recorded as "reconcile:<router>:<point>".
class FakeSalesPointBooksBackend : public QObject, public SalesPointBooksBackend
{
    Q_OBJECT
public:
    QStringList calls;
    // Compared with the whole recorded entry, so "save:off" refuses saving a disabled point but
    // not an enabled one, and a deletion needs "delete:p1" rather than "delete".
    QString refusing;
    QString reason;
    bool holdNext = false;
    // Only reported through busy(); write() does not check it.
    bool busyNow = false;
    SalesPointRouter router; // the active router
    // The status settlementBalance() gives for whatever settlement it is asked about, before a
    // payment as well as after.
    SalesPointSettlementStatus statusAfterPayment = SalesPointSettlementStatus::paid;
    // Set by the test; saving a point fills `saved` and leaves this one alone.
    std::optional<SalesPoint> stored; // the point as the books hold it now
    std::optional<SalesPoint> saved;  // the last point written

    QCoro::Task<SalesPoint> createSalesPoint(SalesPointDraft draft) override
    {
        co_await write(QStringLiteral("create:") + draft.name);
        // The new point carries over just the name; the draft's other values are not copied.
        SalesPoint point;
        point.name = draft.name;
        co_return point;
    }
    std::optional<SalesPoint> storedPoint(const QString &salesPointId) const override
    {
        // Another id gives nothing, as if the point were no longer in the books.
        return stored && stored->id == salesPointId ? stored : std::nullopt;
    }
    QCoro::Task<void> saveSalesPoint(SalesPoint point) override
    {
        // Set before the write, unlike a result that waits for success: a held or refused save
        // still shows here what was sent, and it also switches replacedEdit() to its other answer.
        saved = point;
        co_await write(QStringLiteral("save:") + (point.enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    QCoro::Task<void> deleteSalesPoint(QString salesPointId) override
    {
        co_await write(QStringLiteral("delete:") + salesPointId);
    }
    QCoro::Task<SalesPointSettlement> closeSettlement(QString salesPointId, QString) override
    {
        co_await write(QStringLiteral("close:") + salesPointId);
        // The same settlement for p1, whichever point was closed.
        co_return fakeSettlement();
    }
    QCoro::Task<SalesPointPayment> recordPayment(Money amount, SalesPointPaymentMethod, QString,
                                                 SalesPointSettlement) override
    {
        // The amount is recorded in minor units, so one of 70 gives "pay:70"; method, note and
        // settlement are not recorded.
        co_await write(QStringLiteral("pay:%1").arg(amount.minorUnits()));
        co_return fakePayment();
    }
    QCoro::Task<SalesPointSettlementReversal> reverseSettlement(QString, SalesPointSettlement) override
    {
        co_await write(QStringLiteral("reverseSettlement"));
        const Money zero = yerAmount();
        co_return SalesPointSettlementReversal{.id = QStringLiteral("s1"),
                                               .settlementId = QStringLiteral("s1"),
                                               .salesPointId = QStringLiteral("p1"),
                                               .periodStart = {},
                                               .periodEnd = {},
                                               .grossSales = zero,
                                               .commissionAmount = zero,
                                               .networkNetDue = zero,
                                               .receivedAmount = zero,
                                               .outstandingAmount = zero,
                                               .inventoryValueAtClose = zero,
                                               .saleIds = {},
                                               .reason = {},
                                               .reversedAt = {},
                                               .createdAt = {}};
    }
    QCoro::Task<SalesPointPaymentReversal> reversePayment(SalesPointPayment, QString) override
    {
        co_await write(QStringLiteral("reversePayment"));
        co_return SalesPointPaymentReversal{.id = QStringLiteral("pay1"),
                                            .paymentId = QStringLiteral("pay1"),
                                            .salesPointId = QStringLiteral("p1"),
                                            .settlementId = QStringLiteral("s1"),
                                            .amount = yerAmount(70),
                                            .reason = {},
                                            .reversedAt = {},
                                            .createdAt = {}};
    }
    SalesPointSettlementBalance settlementBalance(const SalesPointSettlement &) const override
    {
        // Built on the fixed settlement with zero amounts, so the argument has no influence and
        // the status is the part a test controls.
        return SalesPointSettlementBalance{fakeSettlement(), {}, yerAmount(), yerAmount(), statusAfterPayment};
    }
    QCoro::Task<void> recordEditConflict(SyncConflict conflict) override
    {
        // Bypasses write(): it adds nothing to `calls` and can be neither held nor refused.
        conflicts.append(conflict);
        co_return;
    }
    bool busy() const override { return busyNow; }
    SalesPointRouter activeRouter() const override { return router; }
    QCoro::Task<void> reconcileStock(SalesPointRouter checked, QString salesPointId) override
    {
        co_await write(QStringLiteral("reconcile:") + checked.routerId + QLatin1Char(':') + salesPointId);
    }
    QList<SyncConflict> conflicts; // what edits overwrote
    // Who made the change an edit replaces, as the stored point names it
    // (read before the save, when nothing was saved yet).
    QCoro::Task<ReplacedEdit> replacedEdit(SyncConflict conflict) override
    {
        // Once a save was attempted, the earlier author can no longer be read from the stored
        // point, so the answer is the one for an unread edit. A test that reads too late gets this
        // instead of the named device.
        if (saved)
            co_return unreadEdit(std::move(conflict));
        conflict.replacedBy = QStringLiteral("device-a");
        conflict.replacedAt = replacedAt;
        // The notice has to be built before the return, which moves `conflict` away along with its
        // fields.
        QString notice = editConflictNotice(conflict.fields, QStringLiteral("حاسوب المحل"), replacedAt);
        co_return ReplacedEdit{std::move(conflict), std::move(notice)};
    }
    // A fixed moment, so the notice and the conflict carry the same time in each run.
    Timestamp replacedAt = Timestamp::fromMilliseconds(1'800'000'000'000);

    // Wakes a write that is already waiting; called earlier it has no effect on a later one.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<void> write(QString name)
    {
        // The order matters to tests: the entry is there while the write is held, and `refusing`
        // and `reason` are read after the hold, so they can still be set before release().
        calls.append(name);
        if (holdNext) {
            // Reset before the wait, so one setting holds one write.
            holdNext = false;
            co_await nextEmission(this, &FakeSalesPointBooksBackend::released);
        }
        if (name == refusing)
            throw StateError(reason);
    }
};

} // namespace corvane::test
