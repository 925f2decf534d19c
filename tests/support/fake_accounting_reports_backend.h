/*
 * Stands in for the accounting books behind the reports page. The three writes go through write(),
 * which records, optionally holds and optionally refuses; the lists of reversed and restored sales
 * grow after it returns, and the queries answer from those lists. A test can therefore look at the
 * state before, during and after a write.
 */
#pragma once

#include "core/signal_wait.h"
#include "features/accounting/reports/accounting_reports_workflow.h"

#include <QObject>
#include <QStringList>

namespace corvane::test {

// Books that record every write of the reports page and refuse the one named
// in `refusing` ("reverse", "restore", "expense") by throwing `failure`. With
// `holdNext` set the next write waits for release().
class FakeAccountingReportsBackend : public QObject, public AccountingReportsBackend
{
    Q_OBJECT
public:
    // Entries are "reverse:" or "restore:" with the sale id, or "expense:" with the title.
    QStringList calls;
    QString refusing;
    Failure failure{FailureKind::unknown, {}, {}};
    bool holdNext = false;
    // Read by busy() alone: write() does not look at it, so a busy backend still accepts writes.
    bool busyNow = false;
    // Sale ids reversed and put back into stock.
    QStringList reversedSales;
    QStringList rearmedSales;

    bool busy() const override { return busyNow; }
    std::optional<VoucherSaleReversal> reversalForVoucherSale(const QString &saleId) const override
    {
        // A reversal exists from the moment reverseVoucherSale() has gone through. Its id repeats
        // the sale id, its amounts are zero and the rest is empty, so tests can rely on little
        // more than its presence.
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
    QCoro::Task<void> reverseVoucherSale(VoucherSale sale, QString) override
    {
        co_await write(QStringLiteral("reverse"), sale.id);
        // After the await, so a refused or still held write leaves the sale unreversed. The sale
        // is taken by value and lives in the coroutine, which keeps its id valid across the wait.
        reversedSales << sale.id;
    }
    QCoro::Task<void> restoreVoucherInventory(std::shared_ptr<RouterOsClient>, VoucherSale sale) override
    {
        co_await write(QStringLiteral("restore"), sale.id);
        rearmedSales << sale.id;
    }
    QCoro::Task<void> createNetworkExpense(NetworkExpenseDraft draft) override
    {
        co_await write(QStringLiteral("expense"), draft.title);
    }

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<void> write(QString name, QString what)
    {
        // Recorded before the hold, so a test can see that the write has started while it waits.
        calls.append(name + QLatin1Char(':') + what);
        if (holdNext) {
            // Cleared before waiting, so a second write started meanwhile is not held as well.
            holdNext = false;
            co_await nextEmission(this, &FakeAccountingReportsBackend::released);
        }
        // Checked after the hold: a test may set `refusing` or `failure` while the write waits,
        // before calling release().
        if (name == refusing)
            throw CorvaneError(failure.message, failure.kind, failure.code);
    }
};

} // namespace corvane::test
