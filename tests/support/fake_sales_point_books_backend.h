#pragma once

#include "core/errors.h"
#include "core/signal_wait.h"
#include "features/accounting/sales_point_books_workflow.h"

#include <QObject>
#include <QStringList>

namespace corvane::test {

inline Money yerAmount(qint64 units = 0)
{
    return Money(units, QStringLiteral("YER"), 0);
}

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

// Books that record every write and refuse the one named in `refusing`
// (with `reason` as their error, none when empty), or throw a StateError
// with `reason` from the one named in `throwing`. With `holdNext` set the
// next write waits for release().
class FakeSalesPointBooksBackend : public QObject, public SalesPointBooksBackend
{
    Q_OBJECT
public:
    QStringList calls;
    QString refusing;
    QString throwing;
    QString reason;
    bool holdNext = false;
    SalesPointSettlementStatus statusAfterPayment = SalesPointSettlementStatus::paid;
    std::optional<SalesPoint> stored; // the point as the books hold it now
    std::optional<SalesPoint> saved;  // the last point written

    QCoro::Task<std::optional<SalesPoint>> createSalesPoint(SalesPointDraft draft) override
    {
        if (!co_await write(QStringLiteral("create:") + draft.name))
            co_return std::nullopt;
        SalesPoint point;
        point.name = draft.name;
        co_return point;
    }
    std::optional<SalesPoint> storedPoint(const QString &salesPointId) const override
    {
        return stored && stored->id == salesPointId ? stored : std::nullopt;
    }
    QCoro::Task<bool> saveSalesPoint(SalesPoint point) override
    {
        saved = point;
        co_return co_await write(QStringLiteral("save:") +
                                 (point.enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    QCoro::Task<bool> deleteSalesPoint(QString salesPointId) override
    {
        co_return co_await write(QStringLiteral("delete:") + salesPointId);
    }
    QCoro::Task<std::optional<SalesPointSettlement>> closeSettlement(QString salesPointId, QString) override
    {
        if (!co_await write(QStringLiteral("close:") + salesPointId))
            co_return std::nullopt;
        co_return fakeSettlement();
    }
    QCoro::Task<std::optional<SalesPointPayment>> recordPayment(Money amount, SalesPointPaymentMethod, QString,
                                                                SalesPointSettlement) override
    {
        if (!co_await write(QStringLiteral("pay:%1").arg(amount.minorUnits())))
            co_return std::nullopt;
        co_return fakePayment();
    }
    QCoro::Task<std::optional<SalesPointSettlementReversal>> reverseSettlement(QString, SalesPointSettlement) override
    {
        if (!co_await write(QStringLiteral("reverseSettlement")))
            co_return std::nullopt;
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
    QCoro::Task<std::optional<SalesPointPaymentReversal>> reversePayment(SalesPointPayment, QString) override
    {
        if (!co_await write(QStringLiteral("reversePayment")))
            co_return std::nullopt;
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
        return SalesPointSettlementBalance{fakeSettlement(), {}, yerAmount(), yerAmount(), statusAfterPayment};
    }
    std::optional<QString> lastError() const override { return m_error; }
    QCoro::Task<void> recordEditConflict(SyncConflict conflict) override
    {
        conflicts.append(conflict);
        co_return;
    }
    QList<SyncConflict> conflicts; // what edits overwrote

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<bool> write(QString name)
    {
        calls.append(name);
        if (holdNext) {
            holdNext = false;
            co_await nextEmission(this, &FakeSalesPointBooksBackend::released);
        }
        if (name == throwing)
            throw StateError(reason);
        const bool refused = name == refusing;
        m_error = refused && !reason.isEmpty() ? std::optional<QString>(reason) : std::nullopt;
        co_return !refused;
    }

    std::optional<QString> m_error;
};

} // namespace corvane::test
