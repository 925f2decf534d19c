#pragma once

#include "features/vouchers/voucher_batch_creator.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

class ProviderContainer;
struct SalesPoint;

// What a batch run gives the voucher centre.
struct VoucherBatchResult
{
    QString batchTag;
    QList<VoucherCredential> vouchers;
    // Set when the cards exist on the router but the books could not take them.
    std::optional<QString> accountingWarning;
    // Set when the run stopped early (failure or stop); the cards made up to
    // then are in `vouchers` and were stored.
    std::optional<QString> failure;
};

// The sales point that receives a batch as stock, as the operator typed it:
// an empty id hands the batch to nobody.
struct VoucherBatchSale
{
    QString salesPointId;
    QString price;             // of one card, in the point's currency
    QString commissionPercent; // 0..100
};

// The checks and texts of the sale fields, for the form and the run alike.
struct VoucherBatchSaleFields
{
    // "أدخل سعرًا صحيحًا." unless the text reads as an amount of at least 0.
    static std::optional<QString> priceError(const QString &text, int decimalDigits);
    // "من 0 إلى 100." unless the text reads as a percentage.
    static std::optional<QString> commissionError(const QString &text);
    // A point's default commission in percent: "12.50" for 1250 basis points,
    // "10" for 1000.
    static QString commissionText(int basisPoints);
    // "لكل كرت: ..." with the price, the point's commission and the network's
    // net for one card; none while either text does not read.
    static std::optional<QString> perCardLine(const SalesPoint &point, const QString &price,
                                              const QString &commissionPercent);
};

// One batch of cards from the operator's form to the router, the created
// batches and the books: creates the users (progress per card, a stop after
// the cards in flight), stores every card that now exists on the router
// (also after a failure or a stop part way), hands the made cards to the
// chosen sales point, and ends with the cards as a value for printing.
// The screen asks; this owns the sequence and its busy state.
class VoucherBatchRunner : public QObject
{
    Q_OBJECT
public:
    explicit VoucherBatchRunner(QObject *parent = nullptr)
        : QObject(parent)
    {}

    bool busy() const { return m_busy; }
    bool stopping() const { return m_stopping; }
    int created() const { return m_created; }
    int target() const { return m_target; }

    // Runs one batch; never throws. None when nothing was started (no router
    // connected). A result with a failure and no cards means nothing reached
    // the router, so the form may try again.
    virtual QCoro::Task<std::optional<VoucherBatchResult>> run(VoucherBatchForm form, VoucherBatchSale sale) = 0;
    // Ends the running batch after the cards in flight.
    virtual void stop() = 0;

Q_SIGNALS:
    void changed();

protected:
    void setBusy(bool busy);
    void setStopping(bool stopping);
    void setProgress(int created, int target);

private:
    bool m_busy = false;
    bool m_stopping = false;
    int m_created = 0;
    int m_target = 0;
};

// The runner over the active router, the voucher studio and the books of the
// container.
class VoucherBatchRun final : public VoucherBatchRunner
{
    Q_OBJECT
public:
    VoucherBatchRun(ProviderContainer &container, QList<QVariantMap> profiles, QObject *parent = nullptr);
    ~VoucherBatchRun() override;

    QCoro::Task<std::optional<VoucherBatchResult>> run(VoucherBatchForm form, VoucherBatchSale sale) override;
    void stop() override;
    // How many v6 cards are on the wire at once (tests narrow it).
    void setWindow(int window) { m_window = window; }

private:
    QCoro::Task<std::optional<QString>> handToSalesPoint(VoucherBatchSale sale, VoucherBatchForm form, QString batchTag,
                                                         QString comment, QList<VoucherCredential> cards);

    ProviderContainer &m_container;
    QList<QVariantMap> m_profiles;
    QPointer<VoucherBatchCreator> m_creator;
    int m_window = 16;
};

} // namespace corvane
