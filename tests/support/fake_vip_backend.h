/*
 * Lets VIP customer flows run against a scripted router and an in-memory billing ledger. The
 * backend hands out the controller it was given and its own `router`, and records metadata, links,
 * syncs, conflicts and billing writes in public fields. Billing writes pass through
 * `billingStep()` before they build their answer, so logging, holding and failing work alike for
 * them. The router's user creation has a hold of its own. Both holds end by a signal, which has to
 * be emitted after the write has begun to wait.
 */
#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customers_workflow.h"

#include "support/scripted_router_client.h"

#include <QCoroSignal>
#include <QSet>
#include <QUrl>

namespace corvane::test {

inline const QString kVipUsersPath = QStringLiteral("/user-manager/user");

// A router whose user writes are recorded; a path can be made to fail, and a
// user creation can be held until the case releases it.
class FakeVipRouter : public ScriptedRouterClient
{
    Q_OBJECT
public:
    using ScriptedRouterClient::ScriptedRouterClient;

    // The filter and field arguments are ignored: a path gives its full list, so tests put in only
    // the rows they want seen. Paths other than users and user profiles give an empty list.
    QCoro::Task<QList<RouterRow>> list(QString path, QVariantMap, QStringList) override
    {
        calls << QStringLiteral("list ") + path;
        if (path == QLatin1String("/user-manager/user-profile"))
            co_return RouterRow::fromMaps(assignments);
        co_return RouterRow::fromMaps(path == kVipUsersPath ? users : QList<QVariantMap>());
    }
    QCoro::Task<QVariantMap> create(QString path, QVariantMap fields) override
    {
        calls << QStringLiteral("create ") + path;
        // The log entry is written before the wait, so a test can tell that the creation is under
        // way. `failOn` is read afterwards and may still be set during the hold.
        if (hold && path == kVipUsersPath)
            co_await qCoro(this, &FakeVipRouter::released);
        if (path == failOn)
            throw RouterOsException(QStringLiteral("failure: not allowed"));
        // One counter serves all the paths: a user, its profile row and a second user get "*1",
        // "*2" and "*3". A failed creation uses up no number.
        fields.insert(QStringLiteral(".id"), QStringLiteral("*%1").arg(++nextId));
        // Only users become visible to a later `list()`; a created profile row is returned to the
        // caller but not added to `assignments`.
        if (path == kVipUsersPath)
            users.append(fields);
        co_return fields;
    }
    // Records the sent fields without touching `users` or `calls`, so a later `list()` still gives
    // the old row.
    QCoro::Task<QVariantMap> update(QString path, QString id, QVariantMap fields) override
    {
        if (path == kVipUsersPath)
            updates.append(fields);
        co_return fields;
    }
    // Logs path and id, for example "remove /user-manager/user *1", but keeps the row in `users`.
    QCoro::Task<void> remove(QString path, QString id) override
    {
        calls << QStringLiteral("remove ") + path + QLatin1Char(' ') + id;
        if (path == failOn)
            throw RouterOsException(QStringLiteral("failure: not allowed"));
        co_return;
    }

    QList<QVariantMap> users;
    QList<QVariantMap> assignments; // the user-profile rows
    QList<QVariantMap> updates;     // what user updates sent
    QStringList calls;
    QString failOn;
    bool hold = false;
    int nextId = 0;

Q_SIGNALS:
    // One emission resumes all the creations waiting at that moment. While `hold` stays true, a
    // later creation waits for another one.
    void released();
};

class FakeVipBackend : public VipCustomersBackend
{
    Q_OBJECT
public:
    explicit FakeVipBackend(std::shared_ptr<VipController> store)
        : m_store(std::move(store))
    {}

    std::shared_ptr<VipController> store() const override { return m_store; }
    // Reads `clock` on each call, so a test can swap in a fixed clock at any time.
    Timestamp now() const override { return clock->now().toLocal(); }
    // The program's clock as this backend tells it.
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();

    // The billing: each write is recorded in `billingCalls`; the one named in
    // `billingFailsAt` ("renew", "pay", "reverse", "currency", "invoice")
    // throws `billingFailure`; with `holdBilling` each write waits for
    // `releaseBilling()`.
    bool hasBilling() const override { return billingThere; }
    // The opposite of `hasBilling()`: billing that is not there counts as still loading, and there
    // is no state for having failed to load.
    bool billingLoading() const override { return !billingThere; }
    QHash<QString, VipBillingCardSnapshot> cardSnapshots(const QList<QString> &) const override { return {}; }
    bool currencyChangeNeedsRate(const QString &, const QString &) const override { return false; }
    bool isPaymentReversed(const QString &paymentId) const override { return reversed.contains(paymentId); }
    QCoro::Task<int> changeUnpaidInvoicesCurrency(QString code, QString customerId, std::optional<QString>) override
    {
        co_await billingStep(QStringLiteral("currency"), customerId + QLatin1Char(' ') + code);
        co_return unpaidInvoices;
    }
    QCoro::Task<VipRenewalWorkflowResult> renew(VipRenewalInput input, std::shared_ptr<RouterOsClient>,
                                                VipCustomer customer, QString routerId) override
    {
        // Logged as card number, profile and router, for example "renew 1001 1-Month r1". A
        // failure leaves here, before an invoice or payment is built.
        co_await billingStep(QStringLiteral("renew"),
                             customer.cardNumber + QLatin1Char(' ') + input.profileName + QLatin1Char(' ') + routerId);
        VipRenewalWorkflowResult result;
        result.invoice.id = QStringLiteral("inv-1");
        result.invoice.invoiceNumber = QStringLiteral("VIP-0001");
        result.invoice.customerId = customer.id;
        result.invoice.amount = input.amount;
        // A payment is in the result only when the renewal is paid at once; it then covers the
        // full amount and points to the invoice above.
        if (input.paidNow) {
            VipPayment payment;
            payment.id = QStringLiteral("pay-1");
            payment.invoiceId = result.invoice.id;
            payment.amount = input.amount;
            result.payment = payment;
        }
        co_return result;
    }
    QCoro::Task<VipPayment> recordPayment(VipPaymentInput input) override
    {
        co_await billingStep(QStringLiteral("pay"), input.invoice.id);
        VipPayment payment;
        payment.id = QStringLiteral("pay-2");
        payment.invoiceId = input.invoice.id;
        payment.amount = input.amount;
        co_return payment;
    }
    QCoro::Task<VipPaymentReversal> reversePayment(VipPayment payment, QString reason) override
    {
        co_await billingStep(QStringLiteral("reverse"), payment.id);
        // Comes after the step, so a failed reversal leaves `isPaymentReversed()` false for this
        // payment.
        reversed << payment.id;
        co_return VipPaymentReversal(QStringLiteral("rev-1"), QStringLiteral("s"), payment.customerId,
                                     payment.invoiceId, payment.id, payment.amount, reason, Timestamp::nowUtc(),
                                     Timestamp::nowUtc());
    }
    QCoro::Task<VipInvoice> createImportedCustomerInvoice(Money amount, VipCustomer customer, QString) override
    {
        co_await billingStep(QStringLiteral("invoice"), customer.cardNumber);
        VipInvoice invoice;
        invoice.id = QStringLiteral("inv-2");
        invoice.customerId = customer.id;
        invoice.amount = amount;
        co_return invoice;
    }
    void releaseBilling() { Q_EMIT billingReleased(); }

    std::shared_ptr<RouterOsClient> client() const override { return router; }
    std::optional<ConnectionProfile> profile() const override
    {
        // Setting `router` to null plays a missing connection: no client, no profile and no sync.
        // `activeRouterId()` still answers "r1".
        return router ? std::optional<ConnectionProfile>(router->profile()) : std::nullopt;
    }
    std::optional<QString> activeRouterId() const override { return QStringLiteral("r1"); }
    QCoro::Task<CatalogLoadResult> loadProfiles() override
    {
        if (profilesFailure)
            std::rethrow_exception(profilesFailure);
        co_return CatalogLoadResult{profiles, std::nullopt};
    }
    bool canSyncWithRouter() const override { return router != nullptr; }
    QCoro::Task<void> syncWithRouter() override
    {
        // Counted before the failure check, so `syncs` includes failed attempts.
        ++syncs;
        if (syncFailure)
            std::rethrow_exception(syncFailure);
        co_return;
    }
    QCoro::Task<void> saveCardMetadata(ConnectionProfile, QString card, QJsonObject fields) override
    {
        // Checked before anything is recorded, so a failed save shows in neither `metadata` nor
        // `metadataFields`. Deletions do not look at this failure.
        if (metadataFailure)
            std::rethrow_exception(metadataFailure);
        metadata << QStringLiteral("save ") + card;
        metadataFields.insert(card, fields);
        co_return;
    }
    QCoro::Task<void> deleteCardMetadata(ConnectionProfile, QString card) override
    {
        metadata << QStringLiteral("delete ") + card;
        co_return;
    }
    bool openUrl(const QUrl &url) override
    {
        // The link is recorded even when `opens` is false and the caller is told that it did not
        // open.
        opened << url;
        return opens;
    }
    bool cloudOnline() const override { return cloudUp; }
    QCoro::Task<void> recordEditConflict(SyncConflict conflict) override
    {
        conflicts.append(conflict);
        co_return;
    }
    QList<SyncConflict> conflicts;

    std::shared_ptr<FakeVipRouter> router =
        std::make_shared<FakeVipRouter>(confirmedProfile(QStringLiteral("10.0.0.1")));
    QList<QVariantMap> profiles{
        {{QStringLiteral("name"), QStringLiteral("1-Month")}, {QStringLiteral("price"), QStringLiteral("3000")}}};
    std::exception_ptr profilesFailure;
    std::exception_ptr metadataFailure;
    QStringList metadata;
    QHash<QString, QJsonObject> metadataFields; // the last fields saved, by card
    QList<QUrl> opened;
    bool opens = true;
    bool cloudUp = true;
    int syncs = 0;
    std::exception_ptr syncFailure;
    bool billingThere = true;
    QString billingFailsAt;
    // Preset, so naming a step in `billingFailsAt` is enough to make it fail. A test may put in
    // another exception but not null, which `std::rethrow_exception` does not allow.
    std::exception_ptr billingFailure =
        std::make_exception_ptr(StateError(QStringLiteral("تعذر الحفظ في دفتر الفواتير.")));
    bool holdBilling = false;
    QStringList billingCalls;
    QSet<QString> reversed;
    int unpaidInvoices = 2;

Q_SIGNALS:
    void billingReleased();

private:
    // Takes its strings by value because the coroutine may suspend below; references to the
    // callers' temporaries would be a trap for later changes.
    QCoro::Task<void> billingStep(QString step, QString what)
    {
        billingCalls << step + QLatin1Char(' ') + what;
        // The failure is chosen after the wait, so a test can start a write, see it in
        // `billingCalls`, set `billingFailsAt` and only then release it.
        if (holdBilling)
            co_await qCoro(this, &FakeVipBackend::billingReleased);
        if (step == billingFailsAt)
            std::rethrow_exception(billingFailure);
    }

    std::shared_ptr<VipController> m_store;
};

} // namespace corvane::test
