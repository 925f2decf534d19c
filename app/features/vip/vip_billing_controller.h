#pragma once

#include "features/vip/vip_billing_models.h"
#include "features/vip/vip_customer.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppDataEvents;
class RouterOsClient;
class VipBillingRepository;
class VipController;

struct VipRenewalWorkflowResult
{
    VipInvoice invoice;
    std::optional<VipPayment> payment;
};

// The VIP billing of one router data scope as the screens see it: the loaded
// renewals, invoices, payments and reversals (newest first), the balances
// worked out from them, and the writes. A write reports a refusal or failure
// through `error()` and an empty result, never by throwing; while one runs
// (`busy`), further writes return at once with nothing.
class VipBillingController : public QObject
{
    Q_OBJECT
public:
    VipBillingController(AppDataEvents *events, std::shared_ptr<VipBillingRepository> repository, QString scope,
                         std::shared_ptr<VipController> customers, QObject *parent = nullptr);
    ~VipBillingController() override;

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &scope() const { return m_scope; }
    const QList<VipRenewalRecord> &renewals() const { return m_renewals; }
    const QList<VipInvoice> &invoices() const { return m_invoices; }
    const QList<VipPayment> &payments() const { return m_payments; }
    const QList<VipPaymentReversal> &paymentReversals() const { return m_reversals; }

    QCoro::Task<void> reload();

    QList<VipPayment> paymentsForCustomer(const QString &customerId) const;
    QList<VipInvoice> invoicesForCustomer(const QString &customerId) const;
    QList<VipRenewalRecord> renewalsForCustomer(const QString &customerId) const;
    QList<VipPaymentReversal> reversalsForCustomer(const QString &customerId) const;
    QList<VipCurrencyBalance> balancesForCustomer(const QString &customerId) const;
    VipInvoiceBalance balanceForInvoice(const VipInvoice &invoice) const;
    QList<VipInvoiceBalance> openInvoicesForCustomer(const QString &customerId) const;
    bool isPaymentReversed(const QString &paymentId) const;
    std::optional<VipPaymentReversal> reversalForPayment(const QString &paymentId) const;

    QCoro::Task<std::optional<VipPayment>> recordPayment(Money amount, VipInvoice invoice, VipPaymentMethod method,
                                                         QString note, QString reference);
    QCoro::Task<std::optional<VipPaymentReversal>> reversePayment(VipPayment payment, QString reason);
    QCoro::Task<std::optional<VipRenewalWorkflowResult>>
    renewCustomer(Money amount, std::shared_ptr<RouterOsClient> client, VipCustomer customer, QString note, bool pay,
                  VipPaymentMethod method, QString profileName, QString routerId);
    // Fails (to the caller) like the repository; see there for the rate.
    QCoro::Task<int> changeUnpaidInvoicesCurrency(QString currencyCode, QString customerId,
                                                  std::optional<QString> rate = std::nullopt);
    // Whether a currency change of the customer needs an exchange rate: some
    // invoice that would be moved has another currency.
    bool currencyChangeNeedsRate(const QString &customerId, const QString &currencyCode) const;
    QCoro::Task<std::optional<VipInvoice>> createImportedCustomerInvoice(Money amount, VipCustomer customer,
                                                                         QString routerId);
    void dispose();

    // The customer as stored after a renewal on the router (see the .cpp).
    static VipCustomer renewedCustomer(const VipCustomer &customer, bool v7Assignment, const QString &profileName,
                                       const std::optional<QString> &assignmentId);
    static QString cleanError(std::exception_ptr failure);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> refreshWithoutLoading();
    // One write under the busy flag, then a quiet refresh; a failure of
    // either is kept as the error and gives no result.
    template<typename T>
    QCoro::Task<std::optional<T>> busyWrite(const std::function<QCoro::Task<T>()> &write);
    void reindex();
    void refuse(const QString &text);

    QPointer<AppDataEvents> m_events;
    std::shared_ptr<VipBillingRepository> m_repository;
    QString m_scope;
    std::shared_ptr<VipController> m_customers;
    QMetaObject::Connection m_subscription;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<VipRenewalRecord> m_renewals;
    QList<VipInvoice> m_invoices;
    QList<VipPayment> m_payments;
    QList<VipPaymentReversal> m_reversals;
    // Positions in the lists by customer id and payment id, rebuilt on each load.
    QHash<QString, QList<int>> m_invoicesByCustomer;
    QHash<QString, QList<int>> m_paymentsByCustomer;
    QHash<QString, QList<int>> m_renewalsByCustomer;
    QHash<QString, QList<int>> m_reversalsByCustomer;
    QHash<QString, QList<int>> m_paymentsByInvoice;
    QHash<QString, QList<int>> m_reversalsByInvoice;
    QHash<QString, int> m_reversalByPayment;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
