#pragma once

#include "core/lifetime_scope.h"
#include "features/vouchers/voucher_batch_creator.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ProviderContainer;
struct SalesPoint;

// What a batch made: its tag and the cards now on the router (stored also
// after a failure or a stop part way), and why the books could not take them.
struct VoucherBatch
{
    QString batchTag;
    QList<VoucherCredential> vouchers;
    // Set when the cards exist on the router but the books could not take them.
    std::optional<QString> accountingWarning;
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
    // A router profile's price carries no currency: it is the network's own
    // rial. It stands for the card's price only at a point that keeps rials;
    // a point of another currency asks for its own price, saying why.
    static bool takesProfilePrice(const SalesPoint &point);
    static QString ownPriceHint(const SalesPoint &point);
};

// What a batch run needs of the application: the router to create the cards
// on, the created batches of the voucher studio and the books. The
// application's backend works over the provider container; tests give a fake.
class VoucherBatchBackend
{
public:
    virtual ~VoucherBatchBackend() = default;
    // Whether a router is connected to create the cards on.
    virtual bool connected() const = 0;
    // Creates the cards on the router, reporting `progress` (made, target) per
    // card; never throws: a failure or a stop comes back in the outcome with
    // the cards made until then.
    virtual QCoro::Task<VoucherBatchOutcome> createCards(VoucherBatchForm form, QString batchTag,
                                                         std::function<void(int, int)> progress) = 0;
    // Ends the running creation after the cards in flight.
    virtual void stopCreating() = 0;
    // Records the cards as one created batch of the studio.
    virtual QCoro::Task<void> storeBatch(QString batchTag, std::optional<QString> note,
                                         QList<VoucherCredential> cards) = 0;
    // Books the cards as stock of the sale's point; the reason when the books
    // could not take them.
    virtual QCoro::Task<std::optional<QString>> handToSalesPoint(VoucherBatchSale sale, VoucherBatchForm form,
                                                                 QString batchTag, QString comment,
                                                                 QList<VoucherCredential> cards) = 0;
};

// The backend over the active router, the voucher studio and the books of the container.
class ContainerVoucherBatchBackend final : public VoucherBatchBackend
{
public:
    ContainerVoucherBatchBackend(ProviderContainer &container, QList<QVariantMap> profiles);
    ~ContainerVoucherBatchBackend() override;

    bool connected() const override;
    QCoro::Task<VoucherBatchOutcome> createCards(VoucherBatchForm form, QString batchTag,
                                                 std::function<void(int, int)> progress) override;
    void stopCreating() override;
    QCoro::Task<void> storeBatch(QString batchTag, std::optional<QString> note,
                                 QList<VoucherCredential> cards) override;
    QCoro::Task<std::optional<QString>> handToSalesPoint(VoucherBatchSale sale, VoucherBatchForm form, QString batchTag,
                                                         QString comment, QList<VoucherCredential> cards) override;
    // How many v6 cards are on the wire at once (tests narrow it).
    void setWindow(int window) { m_window = window; }

private:
    ProviderContainer &m_container;
    QList<QVariantMap> m_profiles;
    QPointer<VoucherBatchCreator> m_creator;
    int m_window = 16;
};

// One batch of cards from the operator's form to the router, the created
// batches and the books: creates the users (progress per card, a stop after
// the cards in flight), stores every card that now exists on the router
// (also after a failure or a stop part way), hands the made cards to the
// chosen sales point, and ends with the cards as a value for printing.
// The screen asks; this owns the sequence and its busy state. The outcome:
// refused (nothing started: no router, or a batch runs), failed (nothing
// reached the router, the form may try again), partial (a failure or a stop
// part way: the cards made are in the value) or done.
class VoucherBatchWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit VoucherBatchWorkflow(std::shared_ptr<VoucherBatchBackend> backend, QObject *parent = nullptr);
    ~VoucherBatchWorkflow() override;

    bool busy() const { return m_busy; }
    bool stopping() const { return m_stopping; }
    int created() const { return m_created; }
    int target() const { return m_target; }

    QCoro::Task<WorkflowResult<VoucherBatch>> run(VoucherBatchForm form, VoucherBatchSale sale);
    // Ends the running batch after the cards in flight.
    void stop();

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);
    void setProgress(int created, int target);

    std::shared_ptr<VoucherBatchBackend> m_backend;
    bool m_busy = false;
    bool m_stopping = false;
    int m_created = 0;
    int m_target = 0;
    LifetimeScope m_scope;
};

} // namespace corvane
