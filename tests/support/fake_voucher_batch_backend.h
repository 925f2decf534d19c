#pragma once

#include "core/errors.h"
#include "features/vouchers/voucher_batch_workflow.h"

#include <QCoroSignal>
#include <QObject>
#include <QStringList>

namespace corvane::test {

// Stands in for the router, the studio and the books of a batch run: records
// what it was asked, makes the scripted cards when the test calls finish(),
// and fails the step named in `failingStep` ("store"; a failure of the
// creation or of the books is scripted in `outcome` and `bookingRefusal`).
class FakeVoucherBatchBackend : public QObject, public VoucherBatchBackend
{
    Q_OBJECT
public:
    bool routerConnected = true;
    // Without it, createCards ends at once.
    bool waitForFinish = true;
    int calls = 0;
    bool stopped = false;
    VoucherBatchForm form;
    VoucherBatchSale sale;
    VoucherBatchOutcome outcome;
    QString failingStep;
    std::optional<QString> bookingRefusal;
    QStringList steps;

    bool connected() const override { return routerConnected; }
    QCoro::Task<VoucherBatchOutcome> createCards(VoucherBatchForm f, QString batchTag,
                                                 std::function<void(int, int)> report) override
    {
        ++calls;
        form = f;
        progress = std::move(report);
        steps.append(QStringLiteral("create"));
        if (waitForFinish)
            co_await qCoro(this, &FakeVoucherBatchBackend::finished);
        VoucherBatchOutcome made = outcome;
        if (made.batchTag.isEmpty())
            made.batchTag = batchTag;
        made.cancelled = made.cancelled || stopped;
        co_return made;
    }
    void stopCreating() override { stopped = true; }
    QCoro::Task<void> storeBatch(QString, std::optional<QString>, QList<VoucherCredential> cards) override
    {
        steps.append(QStringLiteral("store:%1").arg(cards.size()));
        if (failingStep == QLatin1String("store"))
            throw StateError(QStringLiteral("تعذر حفظ الدفعة."));
        co_return;
    }
    QCoro::Task<std::optional<QString>> handToSalesPoint(VoucherBatchSale s, VoucherBatchForm, QString, QString,
                                                         QList<VoucherCredential> cards) override
    {
        sale = s;
        steps.append(QStringLiteral("book:%1").arg(cards.size()));
        co_return bookingRefusal;
    }

    // The cards made so far, as the creation reports them.
    void advance(int created) { progress(created, form.batchCount.toInt()); }
    void finish() { Q_EMIT finished(); }

Q_SIGNALS:
    void finished();

private:
    std::function<void(int, int)> progress;
};

} // namespace corvane::test
