/*
 * Carries out the operator's actions on VIP customers; a save or a withdrawal reaches the router
 * first, then the local store, then the card's metadata. The backend half turns the provider
 * container's current controllers into plain calls and emits changed() when one of them is
 * replaced, which the workflow passes on to its own listeners. The workflow half runs the writing
 * flows in a lifetime scope, where a step that throws ends the work around it and an attempt hands
 * the failure back so that the flow can go on. Values that must stay the same through a flow are
 * copied before its first wait.
 */
#include "features/vip/vip_customers_workflow.h"

#include "core/api/routeros_client.h"
#include "core/app_controller.h"
#include "core/data/app_data_events.h"
#include "core/data/local_metadata_store.h"
#include "core/sync/legacy_data_bridge.h"
#include "core/errors.h"
#include "core/failure_messages.h"
#include "core/presentation/display_text.h"
#include "core/presentation/synced_field_label.h"
#include "core/corrected_clock.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/providers/sync_state_source.h"
#include "core/providers/edit_conflicts.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_customer_actions.h"
#include "features/vip/vip_providers.h"
#include "features/vip/vip_router_sync_service.h"
#include "platform/plugin_registry.h"
#include "platform/url_launcher.h"

namespace corvane {

// --- the application's backend ---

ContainerVipCustomersBackend::ContainerVipCustomersBackend(ProviderContainer &container, QObject *parent)
    : VipCustomersBackend(parent)
    , m_container(container)
    , m_clock(container.read(clockProvider))
{
    // Each of the three watches refreshes its member before it emits changed(), so a listener that
    // reads the backend from that signal already gets the new controller.
    m_app = container.watch(appControllerProvider, this, [this] {
        m_app = m_container.read(appControllerProvider);
        Q_EMIT changed();
    });
    m_store = container.watch(vipControllerProvider, this, [this] {
        m_store = m_container.read(vipControllerProvider);
        Q_EMIT changed();
    });
    m_billing = container.watch(vipBillingControllerProvider, this, [this] {
        m_billing = m_container.read(vipBillingControllerProvider);
        Q_EMIT changed();
    });
}

ContainerVipCustomersBackend::~ContainerVipCustomersBackend() = default;

// The clock's time in local terms; expiry checks, reminders and printed validity in the workflow
// below are measured against this one source.
Timestamp ContainerVipCustomersBackend::now() const
{
    return m_clock->now().toLocal();
}

// Null while there is no app controller, so callers test the client before they use it.
std::shared_ptr<RouterOsClient> ContainerVipCustomersBackend::client() const
{
    return m_app ? m_app->client() : nullptr;
}

std::optional<ConnectionProfile> ContainerVipCustomersBackend::profile() const
{
    return m_app ? m_app->profile() : std::nullopt;
}

std::optional<QString> ContainerVipCustomersBackend::activeRouterId() const
{
    return m_app ? m_app->activeRouterId() : std::nullopt;
}

QCoro::Task<CatalogLoadResult> ContainerVipCustomersBackend::loadProfiles()
{
    // The controller, the client and the profile are held in locals, because m_app may be replaced
    // by its watch while the catalogue is loading. The load then finishes against the router it
    // began with.
    auto app = m_app;
    if (!app || !app->client() || !app->profile())
        throw StateError(QStringLiteral("لا يوجد اتصال بالراوتر."));
    auto client = app->client();
    const ConnectionProfile profile = *app->profile();
    auto catalog = m_container.read(userManagerCatalogProvider);
    co_return co_await catalog->loadProfiles(*client, profile);
}

bool ContainerVipCustomersBackend::cloudOnline() const
{
    // The screens show only while an account is signed in; what is left to
    // know is whether its cloud answers.
    const auto sync = m_container.read(syncStateProvider);
    // Without a sync source the cloud counts as reachable, so a save then adds no notice about the
    // other devices.
    return !sync || !sync->status().cloudUnreachable;
}

bool ContainerVipCustomersBackend::canSyncWithRouter() const
{
    return m_container.read(vipRouterSyncProvider) != nullptr;
}

QCoro::Task<void> ContainerVipCustomersBackend::syncWithRouter()
{
    // Without a sync service this ends quietly. Callers that must report the lack of one ask
    // canSyncWithRouter() first, as syncExpiryFromRouter() does.
    if (auto sync = m_container.read(vipRouterSyncProvider))
        co_await sync->syncNow();
}

QCoro::Task<void> ContainerVipCustomersBackend::saveCardMetadata(ConnectionProfile profile, QString card,
                                                                 QJsonObject fields)
{
    // Metadata is filed under the connection profile and the card number, not under the customer's
    // id. That is why a save that changes the card number also has to delete the entry of the old
    // one.
    auto metadata = m_container.read(localMetadataStoreProvider);
    co_await metadata->saveUserMetadata(profile, card, fields);
}

QCoro::Task<void> ContainerVipCustomersBackend::recordEditConflict(SyncConflict conflict)
{
    co_await editConflictRecorder(m_container)(std::move(conflict));
}

QCoro::Task<ReplacedEdit> ContainerVipCustomersBackend::replacedEdit(SyncConflict conflict)
{
    co_return co_await editConflictReader(m_container)(std::move(conflict));
}

QCoro::Task<void> ContainerVipCustomersBackend::deleteCardMetadata(ConnectionProfile profile, QString card)
{
    auto metadata = m_container.read(localMetadataStoreProvider);
    co_await metadata->deleteUserMetadata(profile, card);
}

bool ContainerVipCustomersBackend::openUrl(const QUrl &url)
{
    auto launcher = m_container.read(pluginRegistryProvider)->plugin<platform::UrlLauncher>();
    // False covers both a platform without a launcher plugin and a launcher that refused the
    // address; the workflow shows the same message for either.
    return launcher && launcher->launch(url);
}

namespace {

// The billing controller reports a refusal through its error and an empty
// result: here it is thrown with that text, else with the step's own.
template<typename T>
T billingResult(std::optional<T> result, const VipBillingController &billing, const QString &otherwise)
{
    // The controller's own error text is preferred because it names the actual refusal. The step's
    // text is used when the controller gave none, so the operator still sees which action failed.
    if (!result)
        throw StateError(billing.error().value_or(otherwise));
    return std::move(*result);
}

// Called at the start of each billing write, before the controller is dereferenced. The reading
// calls below do not throw: they fall back to a neutral answer instead.
void requireBilling(const std::shared_ptr<VipBillingController> &billing)
{
    if (!billing)
        throw StateError(QStringLiteral("لا يوجد اتصال بالراوتر."));
}

} // namespace

bool ContainerVipCustomersBackend::billingLoading() const
{
    // A missing controller counts as still loading, so a screen does not take the lack of billing
    // data for an empty account.
    return !m_billing || m_billing->loading();
}

QHash<QString, VipBillingCardSnapshot> ContainerVipCustomersBackend::cardSnapshots(const QList<QString> &ids) const
{
    return m_billing ? vipBillingCardSnapshots(*m_billing, ids) : QHash<QString, VipBillingCardSnapshot>();
}

bool ContainerVipCustomersBackend::currencyChangeNeedsRate(const QString &customerId, const QString &code) const
{
    return m_billing && m_billing->currencyChangeNeedsRate(customerId, code);
}

bool ContainerVipCustomersBackend::isPaymentReversed(const QString &paymentId) const
{
    return m_billing && m_billing->isPaymentReversed(paymentId);
}

QCoro::Task<int> ContainerVipCustomersBackend::changeUnpaidInvoicesCurrency(QString code, QString customerId,
                                                                            std::optional<QString> rate)
{
    // The local copy keeps this controller in use across the wait even when the watch puts another
    // one into m_billing. The writes below do the same, and those that go through billingResult()
    // also need it so that the error they read belongs to the controller that did the work.
    const auto billing = m_billing;
    requireBilling(billing);
    co_return co_await billing->changeUnpaidInvoicesCurrency(code, customerId, rate);
}

QCoro::Task<VipRenewalWorkflowResult> ContainerVipCustomersBackend::renew(VipRenewalInput input,
                                                                          std::shared_ptr<RouterOsClient> client,
                                                                          VipCustomer customer, QString routerId)
{
    const auto billing = m_billing;
    requireBilling(billing);
    auto result = co_await billing->renewCustomer(input.amount, client, customer, input.note, input.paidNow,
                                                  input.method, input.profileName, routerId);
    // An empty result becomes a thrown StateError here, so the workflow sees a refused renewal in
    // the same way as a failed call.
    co_return billingResult(std::move(result), *billing, QStringLiteral("تعذر إكمال عملية التجديد."));
}

QCoro::Task<VipPayment> ContainerVipCustomersBackend::recordPayment(VipPaymentInput input)
{
    const auto billing = m_billing;
    requireBilling(billing);
    auto payment =
        co_await billing->recordPayment(input.amount, input.invoice, input.method, input.note, input.reference);
    co_return billingResult(std::move(payment), *billing, QStringLiteral("تعذر تسجيل السداد."));
}

QCoro::Task<VipPaymentReversal> ContainerVipCustomersBackend::reversePayment(VipPayment payment, QString reason)
{
    const auto billing = m_billing;
    requireBilling(billing);
    auto reversal = co_await billing->reversePayment(payment, reason);
    co_return billingResult(std::move(reversal), *billing, QStringLiteral("تعذر عكس السداد."));
}

QCoro::Task<VipInvoice> ContainerVipCustomersBackend::createImportedCustomerInvoice(Money amount, VipCustomer customer,
                                                                                    QString routerId)
{
    const auto billing = m_billing;
    requireBilling(billing);
    auto invoice = co_await billing->createImportedCustomerInvoice(amount, customer, routerId);
    co_return billingResult(std::move(invoice), *billing, QStringLiteral("تعذر إنشاء الفاتورة التلقائية."));
}

// --- the flows ---

VipCustomersWorkflow::VipCustomersWorkflow(VipCustomersBackend *backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
{
    connect(backend, &VipCustomersBackend::changed, this, &VipCustomersWorkflow::changed);
}

VipCustomersWorkflow::~VipCustomersWorkflow() = default;

// Emits after the flag is stored, so listeners that read it from changed() see the new value.
void VipCustomersWorkflow::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

// Kept apart from the general busy flag: a currency change, renewal or payment marks billing as
// busy without marking a save or withdrawal as running.
void VipCustomersWorkflow::setBillingBusy(bool busy)
{
    m_billingBusy = busy;
    Q_EMIT changed();
}

// Not a coroutine itself: the flag is raised at the call, before the body is handed to the scope,
// so there is no moment in which the flow has begun but the screen still looks idle. Lowering the
// flag is given to the scope as the closing action, so the bodies need not do it on their various
// ways out.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::busyFlow(std::function<QCoro::Task<WorkflowOutcome>()> body)
{
    setBusy(true);
    return m_scope.run(std::move(body), [this] { setBusy(false); });
}

QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::billingFlow(std::function<QCoro::Task<WorkflowOutcome>()> body)
{
    setBillingBusy(true);
    return m_scope.run(std::move(body), [this] { setBillingBusy(false); });
}

bool VipCustomersWorkflow::loading() const
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    // No store yet counts as loading. customers() returns an empty list in that state, and this is
    // what tells it apart from a store that holds no customers.
    return !store || store->loading();
}

QList<VipCustomer> VipCustomersWorkflow::customers() const
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    return store ? store->customers() : QList<VipCustomer>();
}

std::optional<VipCustomer> VipCustomersWorkflow::customerById(const QString &id) const
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    return store ? store->customerById(id) : std::nullopt;
}

bool VipCustomersWorkflow::billingLoading() const
{
    return !m_backend || m_backend->billingLoading();
}

QHash<QString, VipBillingCardSnapshot> VipCustomersWorkflow::cardSnapshots(const QList<QString> &ids) const
{
    return m_backend ? m_backend->cardSnapshots(ids) : QHash<QString, VipBillingCardSnapshot>();
}

bool VipCustomersWorkflow::routerIsV6() const
{
    const auto profile = m_backend ? m_backend->profile() : std::nullopt;
    // False also when there is no profile, so an unknown router is treated here as not v6.
    return profile && profile->generation() == RouterOsGeneration::v6;
}

// Offered unless the customer already follows the router and the router's date is still ahead.
// With router mode and an expiry tomorrow it is not offered; with an expiry yesterday, no router
// date or a manual expiry it is. A v6 router is ruled out before any of this.
bool VipCustomersWorkflow::offersExpirySync(const VipCustomer &customer) const
{
    if (routerIsV6())
        return false;
    return !(customer.expiryMode == VipExpiryMode::router && customer.routerExpiryAt && m_backend &&
             *customer.routerExpiryAt > m_backend->now());
}

QString VipCustomersWorkflow::preExpiryMessage() const
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    return store ? store->preExpiryMessage() : QString();
}

QString VipCustomersWorkflow::expiryMessage() const
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    return store ? store->expiryMessage() : QString();
}

VipPaymentAccount VipCustomersWorkflow::paymentAccount() const
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    return store ? store->paymentAccount() : VipPaymentAccount();
}

// Does its own bookkeeping instead of going through busyFlow(): it has a separate loading flag,
// and the token tells it after the wait whether the members may still be touched.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::loadProfiles()
{
    const LifetimeScope::Token scope = m_scope.token();
    QPointer<VipCustomersBackend> backend = m_backend;
    m_loadingProfiles = true;
    Q_EMIT changed();
    WorkflowOutcome notice = WorkflowOutcome::done();
    try {
        if (!backend)
            throw StateError(QStringLiteral("لا يوجد اتصال بالراوتر."));
        const CatalogLoadResult result = co_await backend->loadProfiles();
        // Once the scope has ended the workflow must not be used, so this returns before
        // m_profiles is written. The same test follows the catch, because a failed load also comes
        // back after a wait.
        if (scope.ended())
            co_return WorkflowOutcome::done();
        // Replaced only by a load that succeeded: after a failure the packages loaded earlier stay
        // available for prices. A warning comes with a usable list, so it is shown as a notice and
        // not as a failure.
        m_profiles = result.profiles;
        if (result.warning)
            notice = WorkflowOutcome::done(*result.warning);
    } catch (...) {
        notice =
            WorkflowOutcome::failed(QStringLiteral("تعذر تحميل الباقات: ") + failureText(std::current_exception()));
    }
    if (scope.ended())
        co_return WorkflowOutcome::done();
    // Reached after success and failure alike, so a failed load does not leave the screen loading.
    m_loadingProfiles = false;
    Q_EMIT changed();
    co_return notice;
}

// Saves in this order: merge with the stored customer, write the router if asked, store the
// customer, then sync the expiry, write the card's metadata and create the first invoice. A router
// failure does not stop the local save; it is carried in routerProblem and turns the outcome into
// a partial one. `previous` is the customer as the editor opened it, or none for a new one.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::save(VipEditorResult result, std::optional<VipCustomer> previous)
{
    // The backend may be destroyed during a wait, which sets this pointer to null; hence the
    // repeated tests of it below. The store is captured by the flow, which goes on writing to that
    // same store even if the backend switches to another.
    QPointer<VipCustomersBackend> backend = m_backend;
    const auto store = backend ? backend->store() : nullptr;
    if (!store)
        co_return WorkflowOutcome::failed(QStringLiteral("تعذر حفظ بيانات VIP المحلية: ") +
                                          QStringLiteral("لا يوجد اتصال بالراوتر."));
    co_return co_await busyFlow([this, backend, store, result, previous]() -> QCoro::Task<WorkflowOutcome> {
        // These are read once before the first wait, so the router, the prices and the metadata of
        // this save all refer to the connection it started with.
        const bool billing = backend->hasBilling();
        const std::optional<ConnectionProfile> profile = backend->profile();
        const std::optional<QString> activeRouterId = backend->activeRouterId();
        const bool v6 = routerIsV6();
        const QList<QVariantMap> profiles = m_profiles;
        VipCustomer record = result.customer;
        // The price text follows the chosen package as it stands in the loaded list. It is worked
        // out again further down if the router keeps a different package.
        record.profilePrice = VipCustomerActions::profilePriceText(profiles, record.profile);
        std::optional<QString> routerProblem;
        std::optional<QString> keptRunning;
        // The editor's copy may be older than the stored customer (a sync
        // brought another device's edit while it was open): its changes are
        // laid over the customer as stored now, before the router is written,
        // so the router gets the same customer as the store. A field both
        // changed keeps the operator's value; the other is recorded.
        std::optional<VipCustomer> opened = previous;
        // Set when the operator's value replaces one that another change brought. It is prepared
        // here, where both versions are at hand, but recorded after the store has accepted the
        // save.
        std::optional<SyncConflict> overwritten;
        QString overwrittenNotice;
        // A new customer has nothing to merge with. An edited one that is no longer in the store
        // is not merged either and goes on as the editor left it.
        if (previous) {
            if (const auto stored = store->customerAsStored(record.id)) {
                // Must run before the record is rebased: it compares the editor's own copy with
                // the stored one, and the conflict takes both as JSON in that state.
                if (const QStringList fields = VipCustomerActions::overlapping(*previous, record, *stored);
                    !fields.isEmpty())
                    overwritten = SyncMerge::editConflict(
                        QStringLiteral("vip_customer"), record.id, QStringLiteral("عملاء VIP"),
                        record.customerName.trimmed().isEmpty() ? record.cardNumber : record.customerName.trimmed(),
                        fields, record.toJson(), stored->toJson(),
                        SyncConflict::Stored{LegacyDataBridge::preferenceType, store->customersKey(),
                                             QStringLiteral("value"), record.id});
                record = VipCustomerActions::rebased(*previous, record, *stored);
                // The base moves along with the record, or the second rebase would take merged
                // values for the operator's edits. Say the editor opened name A, note x and
                // changed the note to y while the store got name B: the record becomes B, y.
                // Measured from B, x only the note differs, so a later name C from a sync
                // survives; measured from A, x the name B would also count as an edit and replace
                // C.
                opened = *stored;
            }
        }
        if (result.syncWithRouter) {
            // The state the router write compares against, so that it can tell whether the package
            // changed. It is the stored customer where one was found, not the possibly older copy
            // the editor opened.
            std::optional<VipCustomer> before = opened;
            // A save that failed part way left its ids on the record.
            if (before && !before->routerUserId)
                before->routerUserId = record.routerUserId;
            std::shared_ptr<RouterOsClient> client = backend->client();
            // An attempt, not a step, so that a router that cannot be reached still leaves the
            // customer saved in the app.
            const Attempt<VipRouterSaveResult> saved = co_await m_scope.attempt(
                [&] { return VipCustomerActions::saveOnRouter(client, record, before, m_replaceRunning); });
            if (!saved) {
                routerProblem = saved.failureText();
            } else {
                // The returned record is taken even when a problem came with it: it holds the ids
                // of the items already written, and storing them lets the next save continue from
                // them instead of creating the items again.
                record = saved->record;
                routerProblem = saved->problem;
                if (saved->keptRunningProfile) {
                    keptRunning = saved->keptRunningProfile;
                    // The kept package has become the record's profile, so the price worked out
                    // for the chosen package no longer fits.
                    record.profilePrice = VipCustomerActions::profilePriceText(profiles, record.profile);
                }
            }
            if (!backend)
                co_return WorkflowOutcome::cancelled();
        }
        // One attempt around all local steps: a throw from one of them skips those that follow and
        // ends the save as failed, but the steps already done are not undone here. The locals are
        // captured by reference, which holds because this flow waits for the attempt and so keeps
        // them alive.
        const Attempt<void> kept = co_await m_scope.attempt([&]() -> QCoro::Task<void> {
            // The customer, what the router then says of its card, its notes
            // and its first invoice are one change: the sync takes them in one
            // upload once all are written, not the customer alone at once and
            // the rest a moment later.
            const AppDataEvents::LocalChangeHold oneChange(store->events());
            // What a sync brought while the router was written stays too.
            if (opened)
                if (const auto now = store->customerAsStored(record.id))
                    record = VipCustomerActions::rebased(*opened, record, *now);
            // Who made the change the save replaces is read before the save
            // (once saved, the record names this device's own save).
            if (overwritten) {
                // Both the conflict and its notice are replaced by what the reader returns; an
                // empty notice makes the final text fall back to one built from the field names.
                ReplacedEdit read = co_await m_scope.step([&] { return backend->replacedEdit(*overwritten); });
                overwritten = std::move(read.conflict);
                overwrittenNotice = std::move(read.notice);
            }
            // Comes before recordEditConflict() so that no overwrite is recorded for a save that
            // the store refused.
            co_await m_scope.step([&] { return store->upsert(record); });
            if (overwritten)
                co_await m_scope.step([&] { return backend->recordEditConflict(*overwritten); });
            // Needed for an expiry that follows the router, whether or not this save wrote to the
            // router. The record is read again afterwards because the sync works on the stored
            // customer, and the steps below should use what it left there.
            if (record.expiryMode == VipExpiryMode::router && !v6 && backend) {
                co_await m_scope.step([&] { return backend->syncWithRouter(); });
                if (const auto stored = store->customerAsStored(record.id))
                    record = *stored;
            }
            if (profile && backend) {
                // Entries are filed by card number, so changing card 1001 to 1002 first deletes
                // the entry of 1001; the step after this writes that of 1002. Without the deletion
                // the old card would keep the customer's metadata.
                if (previous && previous->cardNumber != record.cardNumber)
                    co_await m_scope.step([&] { return backend->deleteCardMetadata(*profile, previous->cardNumber); });
                // From the customer as stored at the write, not as the save
                // began: a sync may have merged newer members meanwhile.
                co_await m_scope.step([&] {
                    // If the customer has been removed from the store meanwhile, the record of
                    // this save is used instead.
                    const VipCustomer stored = store->customerAsStored(record.id).value_or(record);
                    return backend->saveCardMetadata(*profile, stored.cardNumber,
                                                     VipCustomerActions::metadataAfterSave(stored));
                });
            }
            // Applies to a card that was already on the router when it was made VIP: it gets a
            // first invoice for its current package. The profile used is that of the record after
            // the router write and the merges, so a kept running package is the one invoiced.
            if (result.existingCard) {
                // The automatic invoice is in the customer's own currency.
                const std::optional<Money> price =
                    VipCustomerActions::profilePrice(profiles, record.profile, record.currencyCode);
                // Without a readable price no invoice is made. The customer is saved by now, so
                // this makes the outcome partial and not failed.
                if (!price) {
                    routerProblem = QStringLiteral("تمت إضافة VIP، لكن لا يوجد سعر مسجل لهذه الباقة.");
                } else if (billing && profile) {
                    const QString routerId = VipCustomerActions::routerIdFor(activeRouterId, *profile);
                    // An attempt of its own inside the larger one: a refused invoice must not
                    // report the customer, who is already stored, as unsaved.
                    if (const auto invoiced = co_await m_scope.attempt(
                            [&] { return backend->createImportedCustomerInvoice(*price, record, routerId); });
                        !invoiced)
                        routerProblem = invoiced.failureText();
                }
            }
        });
        if (!kept)
            co_return WorkflowOutcome::failed(QStringLiteral("تعذر حفظ بيانات VIP المحلية: ") + kept.failureText());
        const bool cloudOnline = !backend || backend->cloudOnline();
        QString text = previous ? QStringLiteral("تم تحديث بيانات عميل VIP داخل التطبيق.")
                                : QStringLiteral("تم حفظ عميل VIP داخل التطبيق.");
        // The order decides which message wins: a problem comes before the note about an
        // unreachable cloud, and that comes before the plain confirmation of the router write.
        // With the cloud unreachable, the text still says whether the router was written.
        if (routerProblem)
            text += QStringLiteral(" تعذرت مزامنة الراوتر: ") + *routerProblem;
        else if (!cloudOnline)
            // Saved here (and on the router); the other devices get it later.
            text += result.syncWithRouter
                        ? QStringLiteral(" وحُفظ على الراوتر، وستصل بياناته إلى أجهزتك الأخرى عند عودة الاتصال.")
                        : QStringLiteral(" وستصل بياناته إلى أجهزتك الأخرى عند عودة الاتصال.");
        else if (result.syncWithRouter)
            text += QStringLiteral(" وتمت مزامنة بيانات Corvane.");
        if (overwritten)
            text += QLatin1Char(' ') +
                    (overwrittenNotice.isEmpty() ? editConflictNotice(overwritten->fields) : overwrittenNotice);
        if (keptRunning)
            text += QStringLiteral(" بقيت الباقة الجارية على الكرت كما هي: ") + displayText(*keptRunning) +
                    QStringLiteral(".");
        // Partial means that the customer is stored but something beside it failed. The text may
        // by now hold several sentences, so it stays up for 6000 ms.
        WorkflowOutcome outcome = routerProblem ? WorkflowOutcome::partial(text) : WorkflowOutcome::done(text);
        outcome.noticeMs = 6000;
        co_return outcome;
    });
}

// Withdraws a card from VIP: the router user if asked, then the local customer, then the card's
// metadata. The router goes first because a failure there ends the flow with the customer still
// stored, so the operator can try again with the router id at hand.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::withdraw(VipCustomer customer, bool removeOnRouter)
{
    QPointer<VipCustomersBackend> backend = m_backend;
    const auto store = backend ? backend->store() : nullptr;
    if (!store)
        co_return WorkflowOutcome::failed(QStringLiteral("لا يوجد اتصال بالراوتر."));
    co_return co_await busyFlow([this, backend, store, customer, removeOnRouter]() -> QCoro::Task<WorkflowOutcome> {
        const std::optional<ConnectionProfile> profile = backend->profile();
        bool missing = false;
        std::shared_ptr<RouterOsClient> client = backend->client();
        // The router is left alone when the customer has no stored user id. A user already gone
        // from the router is no failure: the local data is removed all the same and the closing
        // message says so.
        if (removeOnRouter && customer.routerUserId)
            missing = co_await m_scope.step([&] { return VipCustomerActions::removeFromRouter(client, customer); });
        // (The customer and its card's notes go in one upload.)
        const AppDataEvents::LocalChangeHold oneChange(store->events());
        co_await m_scope.step([&] { return store->remove(customer.id); });
        if (profile && backend)
            co_await m_scope.step([&] { return backend->deleteCardMetadata(*profile, customer.cardNumber); });
        co_return WorkflowOutcome::done(missing ? QStringLiteral("السجل غير موجود في الراوتر، وتم تنظيفه من التطبيق.")
                                                : QStringLiteral("تم سحب الكرت من VIP بنجاح."));
    });
}

// First half of a reminder: picks the message, opens WhatsApp with it and reports whether that
// worked. It marks nothing as sent, since opening a chat does not prove that the operator sent the
// text; finishReminder() does that from the operator's answer.
VipCustomersWorkflow::ReminderStart VipCustomersWorkflow::startReminder(const VipCustomer &customer)
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    if (!store)
        return {};
    const Timestamp now = m_backend->now();
    const VipReminderAction action = customer.reminderState(now).action;
    // Nothing is due, so the default result is returned without a message for the operator.
    if (!VipCustomer::isReady(action))
        return {};
    // Past the test above the action is one of the ready ones, so whatever is not the pre-expiry
    // reminder uses the expiry text. The same flag is returned for the caller to hand to
    // finishReminder().
    const bool pre = action == VipReminderAction::preExpiryReady;
    const QString text =
        VipController::renderMessage(pre ? store->preExpiryMessage() : store->expiryMessage(), customer, now);
    const QString number = VipCustomerActions::normalizePhone(customer.whatsapp);
    // A missing number is something for the operator to fill in, so it comes back as a notice and
    // not as a failure; the first member stays false because nothing was opened.
    if (number.isEmpty())
        return {false, pre, WorkflowOutcome::done(QStringLiteral("أدخل رقم واتساب مع رمز الدولة."))};
    if (!m_backend->openUrl(VipCustomerActions::whatsappLink(number, text)))
        return {false, pre, WorkflowOutcome::failed(QStringLiteral("تعذر فتح واتساب أو المتصفح."))};
    return {true, pre, WorkflowOutcome::done()};
}

// Second half of a reminder. `preExpiry` must be the value startReminder() returned, as it decides
// which of the two sent marks is set. The answer "not sent" changes nothing, so the reminder can
// still be offered.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::finishReminder(VipCustomer customer, bool preExpiry,
                                                                  VipReminderAnswer answer)
{
    QPointer<VipCustomersBackend> backend = m_backend;
    const auto store = backend ? backend->store() : nullptr;
    if (!store || answer == VipReminderAnswer::notSent)
        co_return WorkflowOutcome::done();
    // Taken before the first wait, so the mark carries the moment of the answer and not the end of
    // a slow write.
    const Timestamp sentAt = backend->now();
    co_return co_await m_scope.run(
        [this, backend, store, customer, preExpiry, answer, sentAt]() -> QCoro::Task<WorkflowOutcome> {
            // Restores the default message texts and stops there: the reminder is not marked as
            // sent by this answer.
            if (answer == VipReminderAnswer::restoreDefaults) {
                co_await m_scope.step([&] { return store->restoreDefaultMessages(); });
                co_return WorkflowOutcome::done();
            }
            if (preExpiry)
                co_await m_scope.step([&] { return store->markPreExpirySent(customer.id, sentAt); });
            else
                co_await m_scope.step([&] { return store->markExpirySent(customer.id, sentAt); });
            const std::optional<ConnectionProfile> profile = backend ? backend->profile() : std::nullopt;
            if (!profile || !backend)
                co_return WorkflowOutcome::done();
            // Read again after the mark was stored, so the metadata carries the new sent time; the
            // customer passed in still has the old one. If the customer has gone meanwhile, no
            // metadata is written.
            if (const auto stored = store->customerById(customer.id))
                co_await m_scope.step([&] {
                    return backend->saveCardMetadata(*profile, stored->cardNumber,
                                                     VipCustomerActions::metadataAfterReminder(*stored));
                });
            co_return WorkflowOutcome::done();
        });
}

// Builds the cards in the order of the customer list, since a set has none of its own; selected
// ids that are no longer customers drop out. `notice` may be null and is filled when no card is
// left to print, but not when the connection profile is missing.
std::optional<VipPrintJob> VipCustomersWorkflow::printJob(const QSet<QString> &selected, WorkflowOutcome *notice) const
{
    if (!m_backend)
        return std::nullopt;
    QList<VoucherCredential> cards;
    const Timestamp now = m_backend->now();
    for (const VipCustomer &c : customers()) {
        if (!selected.contains(c.id))
            continue;
        VoucherCredential card;
        card.username = c.cardNumber;
        card.password = c.password;
        card.profile = c.profile;
        // Worked out from one `now` taken before the loop, so all cards of a job are measured at
        // the same moment. A customer without expiry gets no validity.
        card.validity = VipCustomerActions::remainingText(c.expiryAt(), now);
        card.comment = c.comment;
        card.id = c.routerUserId;
        card.customerName = c.displayName();
        card.whatsapp = c.whatsapp;
        cards.append(card);
    }
    if (cards.isEmpty()) {
        if (notice)
            *notice = WorkflowOutcome::done(QStringLiteral("حدد عميل VIP واحدًا على الأقل."));
        return std::nullopt;
    }
    const std::optional<ConnectionProfile> profile = m_backend ? m_backend->profile() : std::nullopt;
    if (!profile)
        return std::nullopt;
    return VipPrintJob{cards, QStringLiteral("عملاء VIP"), profile->voucherLoginUrl(), profile->host()};
}

// Switches a customer to the router's expiry date, syncs at once and reports what the sync found.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::syncExpiryFromRouter(VipCustomer customer)
{
    QPointer<VipCustomersBackend> backend = m_backend;
    const auto store = backend ? backend->store() : nullptr;
    co_return co_await busyFlow([this, backend, store, customer]() -> QCoro::Task<WorkflowOutcome> {
        // The store is taken through the backend, so without a backend there is no store either
        // and the first test stops before the backend is used.
        if (!store || !backend->canSyncWithRouter())
            throw StateError(QStringLiteral("المزامنة المباشرة تتطلب REST لـv7 أو API لـv6 عبر VPS."));
        // The change is laid over the customer as stored now.
        VipCustomer c = store->customerAsStored(customer.id).value_or(customer);
        // The manual date is dropped along with the mode so that it cannot compete with the
        // router's. The status goes back to pending and the old error is cleared, because both
        // described the state before this switch.
        c.expiryMode = VipExpiryMode::router;
        c.manualExpiryAt.reset();
        c.syncStatus = VipRouterSyncStatus::pending;
        c.syncError.reset();
        // Both marks tell of reminders sent for the former expiry date; clearing them gives the
        // date from the router a reminder history of its own.
        c.preExpirySentAt.reset();
        c.expirySentAt.reset();
        // The new mode has to be in the store before the sync starts, as the sync call is given no
        // customer.
        co_await m_scope.step([&] { return store->upsert(c); });
        if (backend)
            co_await m_scope.step([&] { return backend->syncWithRouter(); });
        // The result is read from the store after the sync. A router date is reported first, then
        // a card still waiting for its first login, whose expiry cannot be known yet; in the
        // remaining cases the mode is adopted but no date has come.
        const std::optional<VipCustomer> stored = store->customerById(customer.id);
        if (stored && stored->routerExpiryAt)
            co_return WorkflowOutcome::done(
                QStringLiteral("تم اعتماد المزامنة التلقائية وتحديث تاريخ الانتهاء من الراوتر."));
        if (stored && stored->expiryMode == VipExpiryMode::router &&
            stored->syncStatus == VipRouterSyncStatus::waitingFirstLogin)
            co_return WorkflowOutcome::done(
                QStringLiteral("تم اعتماد المزامنة التلقائية. سيتم احتساب الانتهاء عند أول تسجيل دخول."));
        co_return WorkflowOutcome::done(
            QStringLiteral("تم اعتماد المزامنة التلقائية، ولا يزال الراوتر بانتظار تاريخ انتهاء."));
    });
}

QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::resetReminderHistory(QString customerId)
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    if (!store)
        co_return WorkflowOutcome::done();
    co_return co_await m_scope.run([this, store, customerId]() -> QCoro::Task<WorkflowOutcome> {
        co_await m_scope.step([&] { return store->resetReminderHistory(customerId); });
        co_return WorkflowOutcome::done();
    });
}

// Saves the payment account and both message texts. The default expiry text is built by the store
// and may change with the account, so the account is handled first.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::saveMessages(QString preExpiry, QString expiryDay,
                                                                VipPaymentAccount account)
{
    const auto store = m_backend ? m_backend->store() : nullptr;
    if (!store)
        co_return WorkflowOutcome::done();
    co_return co_await m_scope.run(
        [this, store, preExpiry, expiryDay, account]() mutable -> QCoro::Task<WorkflowOutcome> {
            const VipPaymentAccount stored = store->paymentAccount();
            // The input is trimmed for the comparison, so added spaces around an unchanged value
            // do not count as a change of account.
            const bool accountChanged = account.walletService.trimmed() != stored.walletService ||
                                        account.accountNumber.trimmed() != stored.accountNumber ||
                                        account.accountHolder.trimmed() != stored.accountHolder;
            if (accountChanged) {
                // Must be read before the new account is saved; afterwards the store answers with
                // the new default and the comparison below would have nothing to match.
                const QString oldDefault = store->defaultExpiryMessage();
                co_await m_scope.step([&] { return store->savePaymentAccount(account); });
                // A text equal to the old default was not customised, so it is replaced by the
                // default for the new account. A text the operator wrote differs from it and is
                // kept as it is.
                if (expiryDay.trimmed() == oldDefault.trimmed())
                    expiryDay = store->defaultExpiryMessage();
            }
            co_await m_scope.step([&] { return store->saveMessages(preExpiry, expiryDay); });
            co_return WorkflowOutcome::done();
        });
}

bool VipCustomersWorkflow::currencyChangeNeedsRate(const QString &customerId, const QString &code) const
{
    return m_backend && m_backend->currencyChangeNeedsRate(customerId, code);
}

// `changed` may be null; otherwise it is written during the flow, so it must stay valid until the
// returned task has finished. It is set to false first and to true after both the invoices and the
// customer are stored, so every earlier exit leaves it false.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::changeCurrency(VipCustomer customer, QString code,
                                                                  std::optional<QString> rate, bool *changed)
{
    QPointer<VipCustomersBackend> backend = m_backend;
    const auto store = backend ? backend->store() : nullptr;
    if (changed)
        *changed = false;
    if (!backend || !backend->hasBilling() || !store)
        co_return WorkflowOutcome::failed(QStringLiteral("لا يوجد اتصال بالراوتر."));
    co_return co_await billingFlow(
        [this, backend, store, customer, code, rate, changed]() -> QCoro::Task<WorkflowOutcome> {
            // The invoices first: a refused conversion leaves the account currency as it was.
            const int count =
                co_await m_scope.step([&] { return backend->changeUnpaidInvoicesCurrency(code, customer.id, rate); });
            VipCustomer updated = customer;
            updated.currencyCode = code;
            co_await m_scope.step([&] { return store->upsert(updated); });
            if (changed)
                *changed = true;
            co_return WorkflowOutcome::done(QStringLiteral("تم تغيير عملة الحساب وتحديث ") + QString::number(count) +
                                            QStringLiteral(" فاتورة غير مسددة."));
        });
}

// Renews through the billing controller, then asks for a sync to fetch the new expiry. Billing, a
// client and a profile are all required up front, before the billing flag is raised.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::renew(VipCustomer customer, VipRenewalInput input)
{
    QPointer<VipCustomersBackend> backend = m_backend;
    const std::shared_ptr<RouterOsClient> client = backend ? backend->client() : nullptr;
    const std::optional<ConnectionProfile> profile = backend ? backend->profile() : std::nullopt;
    if (!backend || !backend->hasBilling() || !client || !profile)
        co_return WorkflowOutcome::failed(QStringLiteral("لا يوجد اتصال بالراوتر."));
    // Without an active router id the profile's host stands in, so the invoice still names a
    // router.
    const QString routerId = backend->activeRouterId().value_or(profile->host());
    co_return co_await billingFlow(
        [this, backend, client, customer, input, routerId]() -> QCoro::Task<WorkflowOutcome> {
            // A step, so a refused renewal ends the flow here and neither the sync nor the success
            // message follows.
            const VipRenewalWorkflowResult result =
                co_await m_scope.step([&] { return backend->renew(input, client, customer, routerId); });
            // The renewal stands once invoiced: a failed sync of the expiry is
            // caught up by the next one.
            if (backend)
                co_await m_scope.attempt([&] { return backend->syncWithRouter(); });
            // The + operators bind more tightly than ?:, so the invoice number and the full stop
            // belong to the text without a payment. A renewal paid at once shows the first
            // sentence alone.
            co_return WorkflowOutcome::done(result.payment ? QStringLiteral("تم التجديد وإنشاء الفاتورة وتسجيل السداد.")
                                                           : QStringLiteral("تم التجديد وإنشاء الفاتورة ") +
                                                                 result.invoice.invoiceNumber + QLatin1Char('.'));
        });
}

// The payment that comes back is not used here: a refusal has already been thrown by the backend,
// so getting past the step means that it was recorded.
QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::recordPayment(VipPaymentInput input)
{
    QPointer<VipCustomersBackend> backend = m_backend;
    if (!backend || !backend->hasBilling())
        co_return WorkflowOutcome::failed(QStringLiteral("تعذر تسجيل السداد."));
    co_return co_await billingFlow([this, backend, input]() -> QCoro::Task<WorkflowOutcome> {
        co_await m_scope.step([&] { return backend->recordPayment(input); });
        co_return WorkflowOutcome::done(QStringLiteral("تم تسجيل السداد بنجاح."));
    });
}

QCoro::Task<WorkflowOutcome> VipCustomersWorkflow::reversePayment(VipPayment payment, QString reason)
{
    QPointer<VipCustomersBackend> backend = m_backend;
    if (!backend || !backend->hasBilling())
        co_return WorkflowOutcome::failed(QStringLiteral("تعذر عكس السداد."));
    // Tested before the flow begins, so a payment that is already reversed gets a plain notice,
    // and the controller is not asked to reverse it a second time.
    if (backend->isPaymentReversed(payment.id))
        co_return WorkflowOutcome::done(QStringLiteral("هذا السداد معكوس بالفعل."));
    co_return co_await billingFlow([this, backend, payment, reason]() -> QCoro::Task<WorkflowOutcome> {
        co_await m_scope.step([&] { return backend->reversePayment(payment, reason); });
        co_return WorkflowOutcome::done(QStringLiteral("تم عكس السداد وإعادة حساب رصيد العميل."));
    });
}

// Opens WhatsApp with a text the caller has prepared. Unlike the expiry reminders it leaves no
// mark on the customer, so it can be repeated freely.
WorkflowOutcome VipCustomersWorkflow::sendPaymentReminder(const VipCustomer &customer, const QString &text)
{
    const QString phone = VipCustomerActions::normalizePhone(customer.whatsapp);
    if (phone.isEmpty())
        return WorkflowOutcome::done(QStringLiteral("أدخل رقم واتساب مع رمز الدولة."));
    if (!m_backend || !m_backend->openUrl(VipCustomerActions::whatsappLink(phone, text)))
        return WorkflowOutcome::failed(QStringLiteral("تعذر فتح واتساب أو المتصفح."));
    return WorkflowOutcome::done();
}

// Router rows carry the card's name under "name" or under "username"; the first that is not empty
// is used. Matching, listing and sorting all go through here so that they agree on it.
QString VipCustomersWorkflow::cardName(const QVariantMap &row)
{
    const QString name = row.value(QStringLiteral("name")).toString();
    if (!name.isEmpty())
        return name;
    return row.value(QStringLiteral("username")).toString();
}

// The package a card has on the router, or none when the card is unknown, has no package or the
// router cannot be asked. Failures are swallowed because the answer merely prefills a choice.
QCoro::Task<std::optional<QString>> VipCustomersWorkflow::currentProfileOf(QString card)
{
    card = card.trimmed();
    const std::shared_ptr<RouterOsClient> client = m_backend ? m_backend->client() : nullptr;
    const std::optional<ConnectionProfile> profile = m_backend ? m_backend->profile() : std::nullopt;
    if (!client || card.isEmpty())
        co_return std::nullopt;
    try {
        // On v7 packages are assignments in a list of their own, and one card may have several. On
        // v6, and also when no profile is known, the package is read from the user's row instead.
        if (profile && profile->generation() == RouterOsGeneration::v7) {
            const QList<QVariantMap> rows = toMaps(co_await client->list(QStringLiteral("/user-manager/user-profile")));
            std::optional<QString> latest;
            for (const QVariantMap &row : rows) {
                if (row.value(QStringLiteral("user")).toString().trimmed() != card)
                    continue;
                const QString state = row.value(QStringLiteral("state")).toString().toLower();
                const QString name = row.value(QStringLiteral("profile")).toString();
                // Used-up assignments are skipped. A running one is returned at once; otherwise
                // the last remaining row wins. Used A, waiting B, waiting C gives C, while used A,
                // running B, waiting C gives B.
                if (name.isEmpty() || state.contains(QLatin1String("used")))
                    continue;
                if (state.contains(QLatin1String("running")))
                    co_return name;
                latest = name;
            }
            co_return latest;
        }
        const QList<QVariantMap> users = toMaps(co_await client->list(QStringLiteral("/user-manager/user")));
        for (const QVariantMap &row : users) {
            if (cardName(row).trimmed() != card)
                continue;
            // The package in effect is preferred to the one set on the user; a row with neither
            // leads to no answer.
            QString assigned = row.value(QStringLiteral("actual-profile")).toString();
            if (assigned.isEmpty())
                assigned = row.value(QStringLiteral("profile")).toString();
            if (!assigned.isEmpty())
                co_return assigned;
        }
    } catch (...) {
        // The editor keeps its choice.
    }
    co_return std::nullopt;
}

// Lists the router's users as cards, in one shape for both generations: each row gets a "profile"
// entry whatever the router calls it. The backend must exist when this is called, and failures
// reach the caller, unlike in currentProfileOf().
QCoro::Task<QList<QVariantMap>> VipCustomersWorkflow::routerCards()
{
    // Everything the listing needs is taken now: it does not touch the workflow again.
    const std::shared_ptr<RouterOsClient> client = m_backend->client();
    const std::optional<ConnectionProfile> profile = m_backend->profile();
    if (!client)
        throw StateError(QStringLiteral("لا يوجد اتصال بالراوتر."));
    const QList<QVariantMap> users = toMaps(co_await client->list(QStringLiteral("/user-manager/user")));
    QList<QVariantMap> cards;
    if (profile && profile->generation() == RouterOsGeneration::v7) {
        const QList<QVariantMap> assignments =
            toMaps(co_await client->list(QStringLiteral("/user-manager/user-profile")));
        // Indexed by user so that each card finds its assignment without another pass over the
        // list. Inserting replaces an earlier row, so the last assignment listed for a user is the
        // one shown: rows A then B for one card leave B.
        QHash<QString, QVariantMap> byUser;
        for (const QVariantMap &row : assignments) {
            const QString user = row.value(QStringLiteral("user")).toString().trimmed();
            if (!user.isEmpty())
                byUser.insert(user, row);
        }
        for (const QVariantMap &row : users) {
            const QString name = cardName(row).trimmed();
            if (name.isEmpty())
                continue;
            QVariantMap copy = row;
            const auto it = byUser.constFind(name);
            const bool has = it != byUser.constEnd();
            // These keys are written even when the card has no assignment, as an empty profile and
            // invalid values. So every v7 row has the same keys, and nothing of that kind left in
            // the user's own row is mistaken for an assignment.
            copy.insert(QStringLiteral("profile"), has ? it->value(QStringLiteral("profile")).toString() : QString());
            for (const char *key : {"end-time", "till-time", "ended", "start-time"})
                copy.insert(QLatin1String(key), has ? it->value(QLatin1String(key)) : QVariant());
            // The assignment's id gets a key of its own because ".id" in this row already holds
            // the id of the user.
            copy.insert(QStringLiteral("routerUserProfileId"), has ? it->value(QStringLiteral(".id")) : QVariant());
            cards.append(copy);
        }
    } else {
        for (const QVariantMap &row : users) {
            // Rows without a name are left out in both branches, as there is no card number to
            // adopt them by.
            if (cardName(row).trimmed().isEmpty())
                continue;
            QVariantMap copy = row;
            QString assigned = row.value(QStringLiteral("actual-profile")).toString();
            if (assigned.isEmpty())
                assigned = row.value(QStringLiteral("profile")).toString();
            copy.insert(QStringLiteral("profile"), assigned);
            cards.append(copy);
        }
    }
    // Sorted as text without regard to case, so numeric names do not follow their value: "10"
    // comes before "9".
    std::sort(cards.begin(), cards.end(),
              [](const QVariantMap &a, const QVariantMap &b) { return cardName(a).toLower() < cardName(b).toLower(); });
    co_return cards;
}

} // namespace corvane
