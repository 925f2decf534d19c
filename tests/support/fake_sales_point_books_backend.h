#pragma once

#include "core/signal_wait.h"
#include "features/accounting/sales_point_books_workflow.h"

#include <QObject>
#include <QStringList>

namespace corvane::test {

// Books that record every write and refuse the one named in `refusing`
// (with `reason` as their error, none when empty). With `holdNext` set the
// next write waits for release().
class FakeSalesPointBooksBackend : public QObject, public SalesPointBooksBackend
{
    Q_OBJECT
public:
    QStringList calls;
    QString refusing;
    QString reason;
    bool holdNext = false;
    SalesPointSettlementStatus statusAfterPayment = SalesPointSettlementStatus::paid;

    QCoro::Task<std::optional<SalesPoint>> createSalesPoint(SalesPointDraft draft) override
    {
        if (!co_await write(QStringLiteral("create:") + draft.name))
            co_return std::nullopt;
        SalesPoint point;
        point.name = draft.name;
        co_return point;
    }
    QCoro::Task<bool> saveSalesPoint(SalesPoint point) override
    {
        co_return co_await write(QStringLiteral("save:") + (point.enabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    QCoro::Task<bool> deleteSalesPoint(QString salesPointId) override
    {
        co_return co_await write(QStringLiteral("delete:") + salesPointId);
    }
    QCoro::Task<std::optional<SalesPointSettlement>> closeSettlement(QString salesPointId, QString) override
    {
        if (!co_await write(QStringLiteral("close:") + salesPointId))
            co_return std::nullopt;
        co_return SalesPointSettlement{};
    }
    QCoro::Task<std::optional<SalesPointPayment>> recordPayment(Money amount, SalesPointPaymentMethod, QString,
                                                                SalesPointSettlement) override
    {
        if (!co_await write(QStringLiteral("pay:%1").arg(amount.minorUnits())))
            co_return std::nullopt;
        co_return SalesPointPayment{};
    }
    QCoro::Task<std::optional<SalesPointSettlementReversal>> reverseSettlement(QString,
                                                                               SalesPointSettlement) override
    {
        if (!co_await write(QStringLiteral("reverseSettlement")))
            co_return std::nullopt;
        co_return SalesPointSettlementReversal{};
    }
    QCoro::Task<std::optional<SalesPointPaymentReversal>> reversePayment(SalesPointPayment, QString) override
    {
        if (!co_await write(QStringLiteral("reversePayment")))
            co_return std::nullopt;
        co_return SalesPointPaymentReversal{};
    }
    SalesPointSettlementBalance settlementBalance(const SalesPointSettlement &) const override
    {
        SalesPointSettlementBalance balance;
        balance.status = statusAfterPayment;
        return balance;
    }
    std::optional<QString> lastError() const override { return m_error; }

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
        const bool refused = name == refusing;
        m_error = refused && !reason.isEmpty() ? std::optional<QString>(reason) : std::nullopt;
        co_return !refused;
    }

    std::optional<QString> m_error;
};

} // namespace corvane::test
