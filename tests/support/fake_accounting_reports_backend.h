#pragma once

#include "features/accounting/reports/accounting_reports_workflow.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

namespace corvane::test {

// Books that record every write of the reports page and refuse the one named
// in `refusing` ("reverse", "restore", "expense") with `failure` as their
// error. With `holdNext` set the next write waits for release().
class FakeAccountingReportsBackend : public QObject, public AccountingReportsBackend
{
    Q_OBJECT
public:
    QStringList calls;
    QString refusing;
    Failure failure{FailureKind::unknown, {}, {}};
    bool holdNext = false;
    bool busyNow = false;
    // Sale ids reversed and put back into stock.
    QStringList reversedSales;
    QStringList rearmedSales;

    bool busy() const override { return busyNow; }
    std::optional<VoucherSaleReversal> reversalForVoucherSale(const QString &saleId) const override
    {
        if (!reversedSales.contains(saleId))
            return std::nullopt;
        const Money zero(0, QStringLiteral("YER"), 0);
        return VoucherSaleReversal{.id = saleId,
                                   .saleId = saleId,
                                   .voucherId = {},
                                   .routerId = {},
                                   .username = {},
                                   .salesPointId = {},
                                   .profileName = {},
                                   .grossAmount = zero,
                                   .commissionBasisPoints = 0,
                                   .commissionAmount = zero,
                                   .networkNetAmount = zero,
                                   .soldAt = {},
                                   .detectedAt = {},
                                   .detectionSource = {},
                                   .reason = {}};
    }
    bool isRearmed(const QString &saleId) const override { return rearmedSales.contains(saleId); }
    QCoro::Task<bool> reverseVoucherSale(VoucherSale sale, QString) override
    {
        const bool done = co_await write(QStringLiteral("reverse"), sale.id);
        if (done)
            reversedSales << sale.id;
        co_return done;
    }
    QCoro::Task<bool> restoreVoucherInventory(std::shared_ptr<RouterOsClient>, VoucherSale sale) override
    {
        const bool done = co_await write(QStringLiteral("restore"), sale.id);
        if (done)
            rearmedSales << sale.id;
        co_return done;
    }
    QCoro::Task<bool> createNetworkExpense(NetworkExpenseDraft draft) override
    {
        co_return co_await write(QStringLiteral("expense"), draft.title);
    }
    Failure lastFailure() const override { return m_failure; }

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<bool> write(QString name, QString what)
    {
        calls.append(name + QLatin1Char(':') + what);
        if (holdNext) {
            holdNext = false;
            co_await qCoro(this, &FakeAccountingReportsBackend::released);
        }
        if (name != refusing) {
            m_failure = {FailureKind::unknown, {}, {}};
            co_return true;
        }
        m_failure = failure;
        co_return false;
    }

    Failure m_failure{FailureKind::unknown, {}, {}};
};

} // namespace corvane::test
