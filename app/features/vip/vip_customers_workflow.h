#pragma once

#include "core/lifetime_scope.h"
#include "core/models/connection_profile.h"
#include "core/router/user_manager_catalog.h"
#include "core/data/sync_merge.h"
#include "core/providers/edit_conflicts.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_billing_models.h"
#include "features/vip/vip_billing_summary.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customer_actions.h"
#include "features/vip/vip_customer.h"
#include "features/vouchers/voucher_models.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <functional>
#include <optional>

namespace corvane {

class Clock;
class ProviderContainer;
class RouterOsClient;
class VipBillingController;

// A renewal as the operator entered it.
struct VipRenewalInput
{
    QString profileName;
    Money amount;
    bool paidNow = false;
    VipPaymentMethod method = VipPaymentMethod::cash;
    QString note;
};

// One payment against one open invoice.
struct VipPaymentInput
{
    VipInvoice invoice;
    Money amount;
    VipPaymentMethod method = VipPaymentMethod::cash;
    QString reference;
    QString note;
};

// What the VIP customers' flows need of the application: the VIP store of
// the active router scope and the steps of its billing, the router client and
// its profile, the profile catalogue, the router synchronisation, the cards'
// local metadata and the system's link opener. The application's
// implementation is built over the provider container; tests give their own
// (`tests/support/fake_vip_backend.h`).
class VipCustomersBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~VipCustomersBackend() override = default;

    // None while the scope has none.
    virtual std::shared_ptr<VipController> store() const = 0;
    // The program's time (local), that the reminders and expiries are judged
    // and stamped by.
    virtual Timestamp now() const = 0;

    // --- the billing of the scope ---
    // False while the scope has no billing: its flows are refused.
    virtual bool hasBilling() const = 0;
    virtual bool billingLoading() const = 0;
    virtual QHash<QString, VipBillingCardSnapshot> cardSnapshots(const QList<QString> &ids) const = 0;
    virtual bool currencyChangeNeedsRate(const QString &customerId, const QString &code) const = 0;
    virtual bool isPaymentReversed(const QString &paymentId) const = 0;
    // The writes; each throws the failure that ends it, worded for the operator.
    // Moves the customer's unpaid invoices to `code`; how many moved.
    virtual QCoro::Task<int> changeUnpaidInvoicesCurrency(QString code, QString customerId,
                                                          std::optional<QString> rate) = 0;
    // Renews on the router and invoices it (with its payment when paid now).
    virtual QCoro::Task<VipRenewalWorkflowResult> renew(VipRenewalInput input, std::shared_ptr<RouterOsClient> client,
                                                        VipCustomer customer, QString routerId) = 0;
    virtual QCoro::Task<VipPayment> recordPayment(VipPaymentInput input) = 0;
    virtual QCoro::Task<VipPaymentReversal> reversePayment(VipPayment payment, QString reason) = 0;
    // The first invoice of an adopted card.
    virtual QCoro::Task<VipInvoice> createImportedCustomerInvoice(Money amount, VipCustomer customer,
                                                                  QString routerId) = 0;

    // None while no router is connected.
    virtual std::shared_ptr<RouterOsClient> client() const = 0;
    virtual std::optional<ConnectionProfile> profile() const = 0;
    virtual std::optional<QString> activeRouterId() const = 0;
    // Throws when there is no connection or the router refuses.
    virtual QCoro::Task<CatalogLoadResult> loadProfiles() = 0;
    // Whether the router synchronisation runs (a client is active).
    virtual bool canSyncWithRouter() const = 0;
    // One synchronisation pass now; nothing without one.
    virtual QCoro::Task<void> syncWithRouter() = 0;
    virtual QCoro::Task<void> saveCardMetadata(ConnectionProfile profile, QString card, QJsonObject fields) = 0;
    virtual QCoro::Task<void> deleteCardMetadata(ConnectionProfile profile, QString card) = 0;
    // False when no opener is available or it refused.
    virtual bool openUrl(const QUrl &url) = 0;
    // The cloud account takes changes now: signed in, and the cloud answers.
    virtual bool cloudOnline() const { return true; }
    // A save overwrote what another change brought while its editor was open:
    // recorded in the audit log as a conflict.
    virtual QCoro::Task<void> recordEditConflict(SyncConflict conflict) = 0;
    // Before such a save: who made the change it replaces, and when, and
    // what the operator is told of it.
    virtual QCoro::Task<ReplacedEdit> replacedEdit(SyncConflict conflict) { co_return unreadEdit(std::move(conflict)); }

Q_SIGNALS:
    // The store, the billing or the router connection changed or was replaced.
    void changed();
};

// The application's backend over the provider container.
class ContainerVipCustomersBackend : public VipCustomersBackend
{
    Q_OBJECT
public:
    explicit ContainerVipCustomersBackend(ProviderContainer &container, QObject *parent = nullptr);
    ~ContainerVipCustomersBackend() override;

    std::shared_ptr<VipController> store() const override { return m_store; }
    Timestamp now() const override;
    bool hasBilling() const override { return m_billing != nullptr; }
    bool billingLoading() const override;
    QHash<QString, VipBillingCardSnapshot> cardSnapshots(const QList<QString> &ids) const override;
    bool currencyChangeNeedsRate(const QString &customerId, const QString &code) const override;
    bool isPaymentReversed(const QString &paymentId) const override;
    QCoro::Task<int> changeUnpaidInvoicesCurrency(QString code, QString customerId,
                                                  std::optional<QString> rate) override;
    QCoro::Task<VipRenewalWorkflowResult> renew(VipRenewalInput input, std::shared_ptr<RouterOsClient> client,
                                                VipCustomer customer, QString routerId) override;
    QCoro::Task<VipPayment> recordPayment(VipPaymentInput input) override;
    QCoro::Task<VipPaymentReversal> reversePayment(VipPayment payment, QString reason) override;
    QCoro::Task<VipInvoice> createImportedCustomerInvoice(Money amount, VipCustomer customer,
                                                          QString routerId) override;
    std::shared_ptr<RouterOsClient> client() const override;
    std::optional<ConnectionProfile> profile() const override;
    std::optional<QString> activeRouterId() const override;
    QCoro::Task<CatalogLoadResult> loadProfiles() override;
    bool canSyncWithRouter() const override;
    QCoro::Task<void> syncWithRouter() override;
    QCoro::Task<void> saveCardMetadata(ConnectionProfile profile, QString card, QJsonObject fields) override;
    QCoro::Task<void> deleteCardMetadata(ConnectionProfile profile, QString card) override;
    QCoro::Task<void> recordEditConflict(SyncConflict conflict) override;
    QCoro::Task<ReplacedEdit> replacedEdit(SyncConflict conflict) override;
    bool openUrl(const QUrl &url) override;
    bool cloudOnline() const override;

private:
    ProviderContainer &m_container;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<class AppController> m_app;
    std::shared_ptr<VipController> m_store;
    std::shared_ptr<VipBillingController> m_billing;
};

// The editor's outcome: the record as entered, whether it goes to the router
// too, and whether it adopts a card the router already has.
struct VipEditorResult
{
    VipCustomer customer;
    bool syncWithRouter = true;
    bool existingCard = false;
};

// The cards of a print and where they print from.
struct VipPrintJob
{
    QList<VoucherCredential> cards;
    QString tag;
    QString loginUrl;
    QString host;
};

// How the operator answered after coming back from WhatsApp.
enum class VipReminderAnswer { restoreDefaults, notSent, sent };

// The VIP customers' flows without the widgets: adding a new card, adopting a
// card the router already has, editing, withdrawing, the expiry reminders, the
// print of chosen cards, the switch to the router's expiry, the message
// templates and the account's renewals, payments, reversals and currency. The
// screens gather the operator's input, call a flow and show its outcome. A
// flow never throws: every failure becomes an outcome worded through the
// failure table, and a flow whose workflow went away midway ends cancelled.
class VipCustomersWorkflow : public QObject
{
    Q_OBJECT
public:
    explicit VipCustomersWorkflow(VipCustomersBackend *backend, QObject *parent = nullptr);
    ~VipCustomersWorkflow() override;

    VipCustomersBackend *backend() const { return m_backend; }

    // --- state ---
    // True while there is no store or it is loading.
    bool loading() const;
    QList<VipCustomer> customers() const;
    std::optional<VipCustomer> customerById(const QString &id) const;
    bool billingLoading() const;
    QHash<QString, VipBillingCardSnapshot> cardSnapshots(const QList<QString> &ids) const;
    bool routerIsV6() const;
    const QList<QVariantMap> &profiles() const { return m_profiles; }
    bool loadingProfiles() const { return m_loadingProfiles; }
    // A customer flow (save, withdraw, expiry switch) is running.
    bool busy() const { return m_busy; }
    // An account flow (renewal, payment, reversal, currency) is running.
    bool billingBusy() const { return m_billingBusy; }
    // Whether the panel's menu offers the switch to the router's expiry.
    bool offersExpirySync(const VipCustomer &customer) const;
    QString preExpiryMessage() const;
    QString expiryMessage() const;
    VipPaymentAccount paymentAccount() const;

    // --- customer flows ---
    // The router's users a customer may adopt, sorted by name (users without
    // one are left out), each with its "profile": on RouterOS v7 from its
    // user-profile assignment, with the assignment's times and
    // "routerUserProfileId"; on v6 its actual profile. Fails with
    // "لا يوجد اتصال بالراوتر." without a connected router.
    QCoro::Task<QList<QVariantMap>> routerCards();
    // A router user's name ("name", else "username").
    static QString cardName(const QVariantMap &row);
    // The router's profiles; a catalogue warning or the failure as the notice.
    QCoro::Task<WorkflowOutcome> loadProfiles();
    // A new, adopted or edited customer: the router first (when asked), then
    // the store, the synchronisation of a router-mode expiry, the card's
    // metadata and, for an adopted card, its first invoice. A router failure
    // keeps the local save and is named in the notice.
    QCoro::Task<WorkflowOutcome> save(VipEditorResult result, std::optional<VipCustomer> previous);
    // Asked by a save before it takes away the package running on a card;
    // without it the running package stays.
    void setReplaceRunningQuestion(VipReplaceRunningQuestion question) { m_replaceRunning = std::move(question); }
    // The package a router card holds now (RouterOS v7: its running
    // assignment, else its latest one not used up; v6: its actual profile),
    // none when it has none or the router cannot be read.
    QCoro::Task<std::optional<QString>> currentProfileOf(QString card);
    // Withdraws the customer: the router's user too when asked, then the store
    // and the card's metadata. Stops at the first failure.
    QCoro::Task<WorkflowOutcome> withdraw(VipCustomer customer, bool removeOnRouter);
    // Opens WhatsApp with the due reminder. True when it opened; a notice when
    // it could not. Nothing happens for a customer not due a reminder.
    struct ReminderStart
    {
        bool opened = false;
        // Which reminder was opened: the one before the expiry or the day's.
        bool preExpiry = false;
        WorkflowOutcome notice;
    };
    ReminderStart startReminder(const VipCustomer &customer);
    // What the operator answered: "sent" marks the opened reminder sent and
    // keeps the card's metadata; "restoreDefaults" puts the built-in messages
    // back; "notSent" changes nothing.
    QCoro::Task<WorkflowOutcome> finishReminder(VipCustomer customer, bool preExpiry, VipReminderAnswer answer);
    // The chosen customers as cards to print; the notice when none is chosen
    // or there is no router profile to print for.
    std::optional<VipPrintJob> printJob(const QSet<QString> &selected, WorkflowOutcome *notice) const;
    // Puts the customer in router mode and synchronises now.
    QCoro::Task<WorkflowOutcome> syncExpiryFromRouter(VipCustomer customer);
    QCoro::Task<WorkflowOutcome> resetReminderHistory(QString customerId);
    // Saves the two templates and the transfer account; a day template left as
    // the old built-in text follows the new account.
    QCoro::Task<WorkflowOutcome> saveMessages(QString preExpiry, QString expiryDay, VipPaymentAccount account);

    // --- account flows ---
    bool currencyChangeNeedsRate(const QString &customerId, const QString &code) const;
    // Converts the unpaid invoices first, then the account currency; the
    // notice names how many invoices changed. True in `changed` when done.
    QCoro::Task<WorkflowOutcome> changeCurrency(VipCustomer customer, QString code, std::optional<QString> rate,
                                                bool *changed = nullptr);
    // Renews on the router, invoices it (and records a payment when paid now)
    // and synchronises the expiry.
    QCoro::Task<WorkflowOutcome> renew(VipCustomer customer, VipRenewalInput input);
    QCoro::Task<WorkflowOutcome> recordPayment(VipPaymentInput input);
    QCoro::Task<WorkflowOutcome> reversePayment(VipPayment payment, QString reason);
    // Opens WhatsApp with the amounts due; a notice when it could not. Nothing
    // when nothing is due.
    WorkflowOutcome sendPaymentReminder(const VipCustomer &customer, const QString &text);

Q_SIGNALS:
    // Something the screens show changed (store, billing, router, busy, profiles).
    void changed();

private:
    void setBusy(bool busy);
    void setBillingBusy(bool busy);
    // A flow the customers pane (or the billing pane) shows busy for while it
    // runs: its steps are awaited through the scope, and its end is the
    // outcome (a failure with the failure table's text, cancelled when the
    // screen went).
    QCoro::Task<WorkflowOutcome> busyFlow(std::function<QCoro::Task<WorkflowOutcome>()> body);
    QCoro::Task<WorkflowOutcome> billingFlow(std::function<QCoro::Task<WorkflowOutcome>()> body);

    QPointer<VipCustomersBackend> m_backend;
    QList<QVariantMap> m_profiles;
    VipReplaceRunningQuestion m_replaceRunning;
    bool m_loadingProfiles = false;
    bool m_busy = false;
    bool m_billingBusy = false;
    LifetimeScope m_scope;
};

} // namespace corvane
