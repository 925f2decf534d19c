/*
 * Keeps one scope's renewals, invoices, payments and reversals in memory and answers customer and
 * invoice questions from hash indexes of list positions. Loading replaces the lists and reindex
 * then rebuilds the positions, so the two must change together. Payments, payment reversals and
 * imported invoices are written through busyWrite, while renewCustomer handles the same busy flag
 * itself because a renewal spans the router and the local records. The m_alive flag is shared with
 * suspended coroutines so that they can tell when the controller has been destroyed.
 */
#include "features/vip/vip_billing_controller.h"

#include "core/api/routeros_client.h"
#include "core/data/app_data_events.h"
#include "core/detached_task.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "features/accounting/accounting_amount_text.h"
#include "features/vip/vip_billing_repository.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_renewal_service.h"

#include <algorithm>

namespace corvane {

namespace {

// Copies the entries in the order of the positions. Positions are not range-checked here, so they
// must come from an index built over this same list. An unknown key yields an empty position list
// and so an empty result.
template<typename T>
QList<T> pick(const QList<T> &all, const QList<int> &positions)
{
    QList<T> out;
    out.reserve(positions.size());
    for (int i : positions)
        out.append(all[i]);
    return out;
}

} // namespace

VipBillingController::VipBillingController(AppDataEvents *events, std::shared_ptr<VipBillingRepository> repository,
                                           QString scope, std::shared_ptr<VipController> customers, QObject *parent)
    : QObject(parent)
    , m_events(events)
    , m_repository(std::move(repository))
    , m_scope(std::move(scope))
    , m_customers(std::move(customers))
{
    // Without an events object nothing reloads by itself after the first load below. With one,
    // each change signal starts a full reload that nobody awaits.
    if (m_events)
        m_subscription = connect(m_events, &AppDataEvents::changes, this, [this] { runDetached(reload()); });
    runDetached(reload());
}

// Running coroutines hold their own shared pointer to this flag, so they can still read it once
// the members are gone.
VipBillingController::~VipBillingController()
{
    *m_alive = false;
}

// Stops only the reloads started by events; a load or write already running carries on.
void VipBillingController::dispose()
{
    disconnect(m_subscription);
}

QString VipBillingController::cleanError(std::exception_ptr failure)
{
    return failureLine(failure, QStringLiteral("حدث خطأ غير محدد في محاسبة VIP."));
}

// Must follow each replacement of the lists, because lookups trust the stored positions. Customer
// ids A, B, A give A the positions 0 and 2 and B the position 1, so every lookup keeps the order
// of the loaded list.
void VipBillingController::reindex()
{
    const auto index = [](auto &map, const auto &list, auto keyOf) {
        map.clear();
        for (int i = 0; i < list.size(); ++i)
            map[keyOf(list[i])].append(i);
    };
    index(m_invoicesByCustomer, m_invoices, [](const VipInvoice &r) { return r.customerId; });
    index(m_paymentsByCustomer, m_payments, [](const VipPayment &r) { return r.customerId; });
    index(m_renewalsByCustomer, m_renewals, [](const VipRenewalRecord &r) { return r.customerId; });
    index(m_reversalsByCustomer, m_reversals, [](const VipPaymentReversal &r) { return r.customerId; });
    index(m_paymentsByInvoice, m_payments, [](const VipPayment &r) { return r.invoiceId; });
    index(m_reversalsByInvoice, m_reversals, [](const VipPaymentReversal &r) { return r.invoiceId; });
    // Walking backwards inserts the lowest position last, where it overwrites the others: with
    // reversals of one payment at 0 and 3, 3 is stored first and 0 replaces it.
    m_reversalByPayment.clear();
    // The first loaded reversal of a payment id (the newest) answers for it.
    for (int i = static_cast<int>(m_reversals.size()) - 1; i >= 0; --i)
        m_reversalByPayment.insert(m_reversals[i].paymentId, i);
}

// Stores each list as soon as it arrives, so a failure halfway leaves the earlier lists new and
// the later ones as they were.
QCoro::Task<void> VipBillingController::reload()
{
    // Copied before the first wait, since the member itself cannot be read after the controller is
    // destroyed.
    auto alive = m_alive;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    try {
        auto renewals = co_await m_repository->loadRenewals(m_scope);
        if (!*alive)
            co_return;
        m_renewals = std::move(renewals);
        auto invoices = co_await m_repository->loadInvoices(m_scope);
        if (!*alive)
            co_return;
        m_invoices = std::move(invoices);
        auto payments = co_await m_repository->loadPayments(m_scope);
        if (!*alive)
            co_return;
        m_payments = std::move(payments);
        auto reversals = co_await m_repository->loadPaymentReversals(m_scope);
        if (!*alive)
            co_return;
        m_reversals = std::move(reversals);
    } catch (...) {
        if (!*alive)
            co_return;
        m_error = cleanError(std::current_exception());
    }
    // Needed after a failure too: some lists may already be replaced, and the old positions would
    // no longer fit them.
    reindex();
    m_loading = false;
    Q_EMIT changed();
}

// Collects all four lists in locals and moves them in only when every load succeeded, so an
// exception leaves the lists and their indexes unchanged. It emits no signal; that is left to the
// callers.
QCoro::Task<void> VipBillingController::refreshWithoutLoading()
{
    auto alive = m_alive;
    auto renewals = co_await m_repository->loadRenewals(m_scope);
    auto invoices = co_await m_repository->loadInvoices(m_scope);
    auto payments = co_await m_repository->loadPayments(m_scope);
    auto reversals = co_await m_repository->loadPaymentReversals(m_scope);
    if (!*alive)
        co_return;
    m_renewals = std::move(renewals);
    m_invoices = std::move(invoices);
    m_payments = std::move(payments);
    m_reversals = std::move(reversals);
    reindex();
}

QList<VipPayment> VipBillingController::paymentsForCustomer(const QString &customerId) const
{
    return pick(m_payments, m_paymentsByCustomer.value(customerId));
}

QList<VipInvoice> VipBillingController::invoicesForCustomer(const QString &customerId) const
{
    return pick(m_invoices, m_invoicesByCustomer.value(customerId));
}

QList<VipRenewalRecord> VipBillingController::renewalsForCustomer(const QString &customerId) const
{
    return pick(m_renewals, m_renewalsByCustomer.value(customerId));
}

QList<VipPaymentReversal> VipBillingController::reversalsForCustomer(const QString &customerId) const
{
    return pick(m_reversals, m_reversalsByCustomer.value(customerId));
}

QList<VipCurrencyBalance> VipBillingController::balancesForCustomer(const QString &customerId) const
{
    // Only the payments and reversals of the customer's own invoices count.
    const QList<VipInvoice> invoices = invoicesForCustomer(customerId);
    QList<VipPayment> payments;
    QList<VipPaymentReversal> reversals;
    for (const VipInvoice &invoice : invoices) {
        payments += pick(m_payments, m_paymentsByInvoice.value(invoice.id));
        reversals += pick(m_reversals, m_reversalsByInvoice.value(invoice.id));
    }
    return VipBillingLedger::customerBalances(customerId, invoices, payments, reversals);
}

// Nothing is cached: the balance is worked out on each call from the payments and reversals loaded
// last.
VipInvoiceBalance VipBillingController::balanceForInvoice(const VipInvoice &invoice) const
{
    return VipBillingLedger::invoiceBalance(invoice, pick(m_payments, m_paymentsByInvoice.value(invoice.id)),
                                            pick(m_reversals, m_reversalsByInvoice.value(invoice.id)));
}

QList<VipInvoiceBalance> VipBillingController::openInvoicesForCustomer(const QString &customerId) const
{
    QList<VipInvoiceBalance> open;
    for (const VipInvoice &invoice : invoicesForCustomer(customerId)) {
        VipInvoiceBalance balance = balanceForInvoice(invoice);
        // Openness follows from the state the ledger works out, so voiding or paying an invoice
        // shows here only after the lists are loaded again.
        if (balance.state == VipInvoicePaymentState::unpaid || balance.state == VipInvoicePaymentState::partial)
            open.append(std::move(balance));
    }
    // Newest issue time first; the stable sort leaves invoices with equal times in their loaded
    // order.
    std::stable_sort(open.begin(), open.end(), [](const VipInvoiceBalance &a, const VipInvoiceBalance &b) {
        return a.invoice.issuedAt > b.invoice.issuedAt;
    });
    return open;
}

bool VipBillingController::isPaymentReversed(const QString &paymentId) const
{
    return m_reversalByPayment.contains(paymentId);
}

std::optional<VipPaymentReversal> VipBillingController::reversalForPayment(const QString &paymentId) const
{
    const auto it = m_reversalByPayment.constFind(paymentId);
    if (it == m_reversalByPayment.constEnd())
        return std::nullopt;
    return m_reversals[*it];
}

// The text stays until a reload or write clears it or another error replaces it. The busy flag is
// not touched.
void VipBillingController::refuse(const QString &text)
{
    m_error = text;
    Q_EMIT changed();
}

// Sets the busy flag without looking at it, so callers check it first. The closure is taken by
// reference and must live until this task ends, which holds when the caller awaits it from its own
// frame.
template<typename T>
QCoro::Task<std::optional<T>> VipBillingController::busyWrite(const std::function<QCoro::Task<T>()> &write)
{
    auto alive = m_alive;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    std::optional<T> result;
    try {
        result = co_await write();
        // Refreshing before the flag is released means the next write is checked against lists
        // that already include this one.
        co_await refreshWithoutLoading();
    } catch (...) {
        if (!*alive)
            co_return std::nullopt;
        m_error = cleanError(std::current_exception());
        // There is a value here only if the write succeeded and the refresh then threw; it is
        // dropped so that an error does not come with a result.
        result.reset();
    }
    // With the controller gone, a finished value still reaches the caller, but no member is
    // touched and no signal sent.
    if (!*alive)
        co_return result;
    m_busy = false;
    Q_EMIT changed();
    co_return result;
}

// The checks run in order against the loaded lists, and the first that fails sets the error and
// ends the call before anything is written. The arguments are held by value in this frame, because
// the closure below refers to them while the write runs.
QCoro::Task<std::optional<VipPayment>> VipBillingController::recordPayment(Money amount, VipInvoice invoice,
                                                                           VipPaymentMethod method, QString note,
                                                                           QString reference)
{
    if (m_busy)
        co_return std::nullopt;
    const VipInvoiceBalance balance = balanceForInvoice(invoice);
    if (invoice.voidedAt) {
        refuse(QStringLiteral("لا يمكن تسجيل سداد على فاتورة ملغاة."));
        co_return std::nullopt;
    }
    if (amount.minorUnits() <= 0) {
        refuse(QStringLiteral("مبلغ السداد يجب أن يكون أكبر من صفر."));
        co_return std::nullopt;
    }
    if (!amount.isCompatible(invoice.amount)) {
        refuse(QStringLiteral("عملة السداد لا تطابق عملة الفاتورة."));
        co_return std::nullopt;
    }
    // Comparing minor units makes sense only after the currency check above. With 500 outstanding,
    // a payment of 500 passes and 501 is refused.
    if (balance.outstanding.minorUnits() < amount.minorUnits()) {
        refuse(QStringLiteral("مبلغ السداد أكبر من الرصيد المتبقي على الفاتورة."));
        co_return std::nullopt;
    }
    const std::function<QCoro::Task<VipPayment>()> write = [&] {
        return m_repository->createPayment(amount, invoice.customerId, invoice, method, note, m_scope, reference);
    };
    co_return co_await busyWrite(write);
}

QCoro::Task<std::optional<VipPaymentReversal>> VipBillingController::reversePayment(VipPayment payment, QString reason)
{
    if (m_busy)
        co_return std::nullopt;
    // Comes before the reason check, so asking again for a reversed payment returns the existing
    // reversal without a write, even with a blank reason.
    if (isPaymentReversed(payment.id))
        co_return reversalForPayment(payment.id);
    if (reason.trimmed().isEmpty()) {
        refuse(QStringLiteral("سبب عكس السداد مطلوب."));
        co_return std::nullopt;
    }
    const std::function<QCoro::Task<VipPaymentReversal>()> write = [&] {
        return m_repository->reversePayment(payment, reason);
    };
    co_return co_await busyWrite(write);
}

// Returns a changed copy. In router mode a v7 assignment is noted as waiting, and the current
// assignment id stays as it was; in the other cases the new package takes over and all waiting
// fields are cleared. The profile name is updated either way.
VipCustomer VipBillingController::renewedCustomer(const VipCustomer &customer, bool v7Assignment,
                                                  const QString &profileName,
                                                  const std::optional<QString> &assignmentId)
{
    const bool routerMode = customer.expiryMode == VipExpiryMode::router;
    const bool waiting = v7Assignment && routerMode;
    VipCustomer c = customer;
    c.profile = profileName.trimmed();
    if (waiting) {
        c.routerWaitingProfile = profileName.trimmed();
        if (assignmentId)
            c.routerWaitingUserProfileId = assignmentId;
    } else {
        // With no new id, router mode forgets the old one, while other modes keep it.
        if (assignmentId)
            c.routerUserProfileId = assignmentId;
        else if (routerMode)
            c.routerUserProfileId.reset();
        c.routerWaitingProfile.reset();
        c.routerWaitingUserProfileId.reset();
        c.routerWaitingStartsWhen.reset();
        c.routerWaitingValidity.reset();
    }
    c.syncStatus = routerMode ? VipRouterSyncStatus::pending : VipRouterSyncStatus::manualOverride;
    c.syncError.reset();
    c.preExpirySentAt.reset();
    c.expirySentAt.reset();
    return c;
}

// The order is pending record, router renewal, customer, invoice, success mark, then the optional
// payment. The record is written first so that a router failure has something to be marked on.
QCoro::Task<std::optional<VipRenewalWorkflowResult>>
VipBillingController::renewCustomer(Money amount, std::shared_ptr<RouterOsClient> client, VipCustomer customer,
                                    QString note, bool pay, VipPaymentMethod method, QString profileName,
                                    QString routerId)
{
    if (m_busy)
        co_return std::nullopt;
    auto alive = m_alive;
    // Copies in this frame keep both objects usable for the remaining steps even if the controller
    // is destroyed during a wait.
    auto repository = m_repository;
    auto customers = m_customers;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();

    std::optional<VipRenewalWorkflowResult> result;
    std::optional<VipRenewalRecord> renewal;
    // Tells the failure handling how far the renewal got. In router the pending record can be
    // marked failed; in local the router has already renewed, so the record is not marked failed
    // and the error text says that only the local part is incomplete.
    enum class Step { pending, router, local } step = Step::pending;
    std::exception_ptr failure;
    try {
        renewal = co_await repository->createPendingRenewal(amount, customer.cardNumber, customer.id, profileName,
                                                            routerId, m_scope);
        step = Step::router;
        // Thrown after the step has moved to router, so a missing client marks the pending record
        // as failed, like an error from the router itself.
        if (!client)
            throw StateError(QStringLiteral("لا يوجد اتصال بالراوتر."));
        VipRenewalService service(*client);
        const VipRouterRenewalResult routerResult = co_await service.renew(customer, profileName);
        step = Step::local;
        const VipCustomer updated =
            renewedCustomer(customer, routerResult.operation == VipRenewalOperation::addV7Assignment, profileName,
                            routerResult.routerUserProfileId);
        if (customers)
            co_await customers->upsert(updated);
        const VipInvoice invoice = co_await repository->createInvoiceForRenewal(*renewal, note);
        co_await repository->markRenewalSucceeded(*renewal, invoice.id, routerResult.routerUserProfileId);
        std::optional<VipPayment> payment;
        // An amount of 0 creates no payment even when pay is set; 1 minor unit is enough to record
        // one.
        if (pay && amount.minorUnits() >= 1) {
            const QString paymentNote = QStringLiteral("سداد أثناء تجديد VIP");
            payment = co_await repository->createPayment(amount, customer.id, invoice, method, paymentNote, m_scope);
        }
        // Set last, so a failure in any earlier step gives no result, even if the invoice was
        // already created.
        result = VipRenewalWorkflowResult{invoice, payment};
    } catch (...) {
        // A catch handler cannot contain co_await, so the exception is kept and dealt with after
        // the block.
        failure = std::current_exception();
    }
    if (failure) {
        if (step == Step::router && renewal) {
            // An error while marking is swallowed, so the original failure remains the one
            // reported.
            try {
                co_await repository->markRenewalFailed(*renewal, failure);
            } catch (...) {
            }
        }
        if (*alive) {
            m_error = step == Step::local ? QStringLiteral("تم تجديد الباقة على RouterOS، لكن تعذر إكمال الفاتورة "
                                                           "المحلية: ") +
                                                cleanError(failure)
                                          : cleanError(failure);
        }
    }
    if (!*alive)
        co_return result;
    std::exception_ptr refreshFailure;
    try {
        co_await refreshWithoutLoading();
    } catch (...) {
        refreshFailure = std::current_exception();
    }
    // The flag is released before the exception leaves, otherwise every later write would return
    // with nothing.
    if (refreshFailure) {
        m_busy = false;
        Q_EMIT changed();
        std::rethrow_exception(refreshFailure);
    }
    m_busy = false;
    Q_EMIT changed();
    co_return result;
}

bool VipBillingController::currencyChangeNeedsRate(const QString &customerId, const QString &currencyCode) const
{
    // Normalised before comparing, so " usd " matches an invoice in USD.
    const QString code = currencyCode.trimmed().toUpper();
    for (const VipInvoice &invoice : invoicesForCustomer(customerId)) {
        if (invoice.voidedAt || invoice.amount.currencyCode() == code)
            continue;
        // Any loaded payment keeps an invoice out, even a reversed one, as only its presence is
        // looked up. For a change to USD, a EUR invoice without payments needs a rate; the same
        // invoice with one payment does not.
        if (!m_paymentsByInvoice.contains(invoice.id))
            return true;
    }
    return false;
}

QCoro::Task<int> VipBillingController::changeUnpaidInvoicesCurrency(QString currencyCode, QString customerId,
                                                                    std::optional<QString> rate)
{
    auto alive = m_alive;
    // The digits belong to the target currency, not to the currency the invoices have now.
    const int digits = accountingCurrencyDecimalDigits(currencyCode);
    const int count =
        co_await m_repository->changeUnpaidInvoicesCurrency(currencyCode, customerId, digits, m_scope, std::move(rate));
    // The repository call has finished by now, so its count is returned even when there is no
    // controller left to refresh.
    if (!*alive)
        co_return count;
    co_await refreshWithoutLoading();
    Q_EMIT changed();
    co_return count;
}

QCoro::Task<std::optional<VipInvoice>>
VipBillingController::createImportedCustomerInvoice(Money amount, VipCustomer customer, QString routerId)
{
    if (m_busy)
        co_return std::nullopt;
    // A repeated call returns the loaded invoice for the same profile instead of making a second
    // one. Voided invoices are passed over, so a new one can replace them.
    for (const VipInvoice &invoice : invoicesForCustomer(customer.id)) {
        if (invoice.profileName == customer.profile && !invoice.voidedAt)
            co_return invoice;
    }
    // The closure lives in this frame until the write ends, so its references hold.
    const std::function<QCoro::Task<VipInvoice>()> write = [&]() -> QCoro::Task<VipInvoice> {
        // Follows the same record steps as a renewal but without calling the router. The pending
        // record comes first because the invoice is made from it, and the success mark needs the
        // invoice's id.
        const VipRenewalRecord renewal = co_await m_repository->createPendingRenewal(
            amount, customer.cardNumber, customer.id, customer.profile, routerId, m_scope);
        const VipInvoice invoice = co_await m_repository->createInvoiceForRenewal(
            renewal, QStringLiteral("فاتورة تلقائية عند إضافة كرت VIP موجود"));
        co_await m_repository->markRenewalSucceeded(renewal, invoice.id);
        co_return invoice;
    };
    co_return co_await busyWrite(write);
}

} // namespace corvane
