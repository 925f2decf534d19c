/*
 * Builds the VIP objects for the active workspace and router and joins them to reminders,
 * accounting and data sync. Most providers select a narrow value, such as a key or an object's
 * address, and read the rest, so they are rebuilt when the scope or connection changes rather than
 * on every edit. Store changes then travel by signal: the coordinator hears them and asks the
 * notification service for a debounced run. The two functions taking a container replace providers
 * declared elsewhere with VIP-backed ones, and the last function describes to the sync registry
 * how VIP data is merged.
 */
#include "features/vip/vip_providers.h"

#include "core/app_controller.h"
#include "core/corrected_clock.h"
#include "core/data/app_data_events.h"
#include "core/data/app_data_scope.h"
#include "core/data/sync_key_registry.h"
#include "core/database/local_app_database.h"
#include "core/detached_task.h"
#include "core/notifications/vip_reminders.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "features/accounting/accounting_providers.h"
#include "features/accounting/accounting_vip_invoices.h"
#include "features/vip/vip_billing_controller.h"
#include "features/vip/vip_billing_models.h"
#include "features/vip/vip_billing_repository.h"
#include "features/vip/vip_controller.h"
#include "features/vip/vip_customer.h"
#include "features/vip/vip_customer_actions.h"
#include "features/vip/vip_notification_service.h"
#include "features/vip/vip_router_sync_service.h"
#include "platform/notification_service.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/time_zone_provider.h"

#include <QJsonDocument>
#include <QPointer>

namespace corvane {

namespace {

// The VIP reminders as the store and the notification service give them.
class StoreReminders : public VipReminders
{
public:
    StoreReminders(std::shared_ptr<VipController> store, std::shared_ptr<VipNotificationService> service,
                   std::shared_ptr<platform::PluginRegistry> plugins)
        : m_store(std::move(store))
        , m_service(std::move(service))
        , m_plugins(std::move(plugins))
    {
        // Passes the store's signal on as this object's own, so users of the interface need not
        // know the store.
        connect(m_store.get(), &VipController::changed, this, &VipReminders::changed);
    }

    bool loading() const override { return m_store->loading(); }
    bool hasCustomers() const override { return !m_store->customers().isEmpty(); }
    VipReminderFigures figures(const Timestamp &now) const override
    {
        return vipReminderFigures(m_store->customers(), now);
    }
    QString preExpiryMessage() const override { return m_store->preExpiryMessage(); }
    QString expiryMessage() const override { return m_store->expiryMessage(); }
    QCoro::Task<void> saveMessages(QString preExpiry, QString expiryDay) override
    {
        return m_store->saveMessages(std::move(preExpiry), std::move(expiryDay));
    }
    QCoro::Task<void> reschedule(QJsonObject settings) override
    {
        // Goes straight to reconcile without the debounce, so the returned task ends with the run
        // and carries its error. The settings are the ones the caller passes in, not those in the
        // preferences.
        return m_service->reconcile(m_store, VipReminderSettings::fromJson(settings));
    }
    QCoro::Task<int> pendingCount() override { return m_service->pendingCount(); }
    QCoro::Task<bool> requestPermission() override { return m_service->requestPermission(); }
    QCoro::Task<bool> showTest() override
    {
        // Handed to the platform: its notification service reports the test id as delivered.
        QPointer<platform::NotificationService> platformService =
            m_plugins ? m_plugins->plugin<platform::NotificationService>().get() : nullptr;
        // Shared with the slot by value, so the slot does not depend on this coroutine's frame. It
        // stays false when there is no platform service or when no matching delivery is reported
        // before the connection is cut.
        auto handed = std::make_shared<bool>(false);
        QMetaObject::Connection watch;
        if (platformService)
            watch = QObject::connect(platformService.data(), &platform::NotificationService::delivered,
                                     platformService.data(),
                                     [handed](int id) { *handed = *handed || id == VipNotificationService::testId; });
        // The error is kept so that the watch is disconnected on both paths before it reaches the
        // caller.
        std::exception_ptr failure;
        try {
            co_await m_service->showTest();
        } catch (...) {
            failure = std::current_exception();
        }
        QObject::disconnect(watch);
        if (failure)
            std::rethrow_exception(failure);
        co_return *handed;
    }

private:
    std::shared_ptr<VipController> m_store;
    std::shared_ptr<VipNotificationService> m_service;
    std::shared_ptr<platform::PluginRegistry> m_plugins;
};

QString hostOf(const std::shared_ptr<AppController> &app)
{
    // Both the app controller and its profile may be null; the empty host then keeps the
    // host-based scopes out of the store's legacy list.
    return app && app->profile() ? app->profile()->host().trimmed() : QString();
}

int portOf(const std::shared_ptr<AppController> &app)
{
    // -1 stands for no profile; vipControllerProvider turns any port that is not positive into an
    // empty optional.
    return app && app->profile() ? app->profile()->port() : -1;
}

RouterOsClient *clientOf(const std::shared_ptr<AppController> &app)
{
    // The bare pointer serves as an identity to compare: a provider selecting it is rebuilt when
    // the client is replaced, not when the app controller changes in some other way.
    return app ? app->client().get() : nullptr;
}

VipController *storeOf(const std::shared_ptr<VipController> &store)
{
    // The address tells one store from another, so selecting it ignores changes inside the same
    // store.
    return store.get();
}

// Selects both parts instead of reading them, so a provider calling this is rebuilt when the
// workspace or the router changes.
QString scopeOf(ProviderRef &ref)
{
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    const QString routerKey = ref.select(appControllerProvider, &routerKeyOf);
    return AppDataScope::router(workspaceId, routerKey);
}

} // namespace

QString vipReminderSettingsKey(const QString &scope)
{
    // The scope is part of the key, so each workspace and router pair keeps its own reminder
    // settings.
    return QStringLiteral("cv_notification_settings_v1_") + scope;
}

namespace {

// The stored settings as they were when read; nothing announces a change.
class StoredReminderSettings : public VipReminderSettingsSource
{
public:
    StoredReminderSettings(const platform::PreferencesStore &preferences, const QString &scope)
    {
        // No stored value leaves the defaults of VipReminderSettings. Text that does not parse
        // gives an empty object, which fromJson also turns into the defaults.
        if (const auto stored = preferences.getString(vipReminderSettingsKey(scope)))
            m_settings = VipReminderSettings::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
    }
    bool loading() const override { return false; }
    VipReminderSettings settings() const override { return m_settings; }

private:
    VipReminderSettings m_settings;
};

} // namespace

VipNotificationCoordinator::VipNotificationCoordinator(std::shared_ptr<VipController> controller,
                                                       std::shared_ptr<VipNotificationService> service,
                                                       std::shared_ptr<VipReminderSettingsSource> settings)
    : m_controller(std::move(controller))
    , m_service(std::move(service))
    , m_settings(std::move(settings))
{
    connect(m_controller.get(), &VipController::changed, this, [this] { poke(); });
    connect(m_settings.get(), &VipReminderSettingsSource::changed, this, [this] { poke(); });
    // The store and the settings may have finished loading before the connections were made, and
    // then no signal would start the first run.
    poke();
}

void VipNotificationCoordinator::poke()
{
    // A run withdraws the reminders of customers it does not find, so a store still loading must
    // not be taken for an empty one. The changed signals bring control back here later.
    if (m_controller->loading() || m_settings->loading())
        return;
    // The settings are taken now, the customers only when the debounce fires and reconcile copies
    // them.
    m_service->scheduleReconcile(m_controller, m_settings->settings());
}

Provider<VipController> vipControllerProvider("vipControllerProvider", [](ProviderRef &ref) {
    // A change in any of these four values makes a new store; everything else below is read once
    // while building it.
    const QString workspaceId = ref.select(syncStateProvider, &workspaceIdOf);
    const QString routerKey = ref.select(appControllerProvider, &routerKeyOf);
    const QString host = ref.select(appControllerProvider, &hostOf);
    const int port = ref.select(appControllerProvider, &portOf);
    // Other scopes the same router's data may be filed under. With workspace "w", key "r1" and
    // host "h1" the list is router(local, r1), safe(r1), router(w, h1), router(local, h1),
    // safe(h1). The fallback key is left out because it does not name a particular router, and a
    // host equal to the key adds nothing.
    QStringList legacy;
    if (!routerKey.isEmpty() && routerKey != AppDataScope::routerFallback) {
        legacy << AppDataScope::router(QStringLiteral("local"), routerKey) << AppDataScope::safe(routerKey);
    }
    if (!host.isEmpty() && host != routerKey) {
        legacy << AppDataScope::router(workspaceId, host) << AppDataScope::router(QStringLiteral("local"), host)
               << AppDataScope::safe(host);
    }
    auto database = ref.read(localDatabaseProvider);
    auto controller = std::make_shared<VipController>(
        ref.read(preferencesProvider),
        [database]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return co_await database->get(); },
        ref.read(appDataEventsProvider).get(), host, legacy, AppDataScope::router(workspaceId, routerKey), workspaceId,
        nullptr, port > 0 ? std::optional<int>(port) : std::nullopt);
    return controller;
});

Provider<VipRouterSyncService> vipRouterSyncProvider("vipRouterSyncProvider", [](ProviderRef &ref) {
    // Selected as a bare pointer for comparison only; the owning pointer is fetched below, so the
    // service shares ownership of the client.
    RouterOsClient *active = ref.select(appControllerProvider, &clientOf);
    // A new service for a new store, not on every change of the store.
    ref.select(vipControllerProvider, &storeOf);
    auto controller = ref.read(vipControllerProvider);
    auto client = active ? ref.read(appControllerProvider)->client() : nullptr;
    // Without a connected client there is nothing to synchronise with, so the provider's value is
    // null and its users must expect that.
    if (!client)
        return std::shared_ptr<VipRouterSyncService>();
    // Both generations: the v7 reconciliation is what router-mode expiries rest on.
    auto service =
        std::make_shared<VipRouterSyncService>(std::move(client), std::move(controller), ref.read(clockProvider));
    // A provider builds its value synchronously and cannot await, so start and stop both run
    // detached.
    runDetached(service->start());
    // A weak pointer, so the dispose callback does not itself keep the service alive.
    ref.onDispose([weak = std::weak_ptr<VipRouterSyncService>(service)] {
        if (auto s = weak.lock())
            runDetached(s->stop());
    });
    return service;
});

Provider<VipNotificationService> vipNotificationServiceProvider("vipNotificationServiceProvider", [](ProviderRef &ref) {
    auto plugins = ref.read(pluginRegistryProvider);
    auto notifications = plugins->plugin<platform::NotificationService>();
    auto zones = plugins->plugin<platform::TimeZoneProvider>();
    // The service gets bare pointers. Its inputs are all read, not selected, so a switch of router
    // keeps the same service, and its list of scheduled ids lets the next run withdraw the
    // reminders of the scope just left.
    auto service = std::make_shared<VipNotificationService>(notifications.get(), zones.get(), ref.read(clockProvider));
    // The plug-ins outlive the service: they are held with it.
    ref.onDispose([notifications, zones, weak = std::weak_ptr<VipNotificationService>(service)] {
        if (auto s = weak.lock())
            s->dispose();
    });
    return service;
});

Provider<VipReminderSettingsSource> vipReminderSettingsProvider("vipReminderSettingsProvider", [](ProviderRef &ref) {
    // A new scope builds a new source, which reads that scope's settings. Within one scope the
    // value stays as first read.
    const QString scope = scopeOf(ref);
    return std::make_shared<StoredReminderSettings>(*ref.read(preferencesProvider), scope);
});

Provider<VipNotificationCoordinator>
    vipNotificationCoordinatorProvider("vipNotificationCoordinatorProvider", [](ProviderRef &ref) {
        // A new store needs a new coordinator, since the old one is connected to the old store.
        // The new one pokes on construction, so a change of scope leads to a run without any edit.
        ref.select(vipControllerProvider, &storeOf);
        // A new coordinator for a new settings owner, not on every change of the settings.
        ref.select(vipReminderSettingsProvider,
                   [](const std::shared_ptr<VipReminderSettingsSource> &s) { return s.get(); });
        return std::make_shared<VipNotificationCoordinator>(ref.read(vipControllerProvider),
                                                            ref.read(vipNotificationServiceProvider),
                                                            ref.read(vipReminderSettingsProvider));
    });

Provider<VipBillingRepository> vipBillingRepositoryProvider("vipBillingRepositoryProvider", [](ProviderRef &ref) {
    auto database = ref.read(localDatabaseProvider);
    // Takes no scope, so one repository serves every router; the scope is given to the billing
    // controller instead.
    return std::make_shared<VipBillingRepository>(
        [database]() -> QCoro::Task<std::shared_ptr<LocalAppDatabase>> { co_return co_await database->get(); },
        ref.read(appDataEventsProvider).get(), ref.read(clockProvider));
});

Provider<VipBillingController> vipBillingControllerProvider("vipBillingControllerProvider", [](ProviderRef &ref) {
    // The VIP store is only read below, which is enough because that store is rebuilt on the same
    // workspace and router key.
    const QString scope = scopeOf(ref);
    return std::make_shared<VipBillingController>(ref.read(appDataEventsProvider).get(),
                                                  ref.read(vipBillingRepositoryProvider), scope,
                                                  ref.read(vipControllerProvider));
});

void feedVipInvoicesToAccounting(ProviderContainer &container)
{
    // The books sum up the whole network: the invoices of every router, not
    // only those of the router connected now. They start from the active
    // router's list and take every router's from storage, again whenever
    // stored data changes.
    container.overrideWith(accountingVipInvoicesProvider, [](ProviderRef &ref) {
        // Copies just the amount and the two times, so the accounting side does not depend on the
        // VIP invoice type.
        const auto figuresOf = [](const QList<VipInvoice> &invoices) {
            QList<VipInvoiceFigures> figures;
            figures.reserve(invoices.size());
            for (const VipInvoice &invoice : invoices)
                figures.append({invoice.amount, invoice.voidedAt, invoice.issuedAt});
            return figures;
        };
        // Watched rather than selected, unlike most providers here: the view is built anew when
        // the billing controller announces a change, and starts from its current invoices.
        const auto billing = ref.watch(vipBillingControllerProvider);
        auto view = std::make_shared<AccountingVipInvoices>(billing ? figuresOf(billing->invoices())
                                                                    : QList<VipInvoiceFigures>());
        const std::shared_ptr<VipBillingRepository> repository = ref.tryRead(vipBillingRepositoryProvider);
        // Without a repository the view keeps the active router's invoices and is not reloaded.
        if (!repository)
            return view;
        // The view is held by a QPointer, so a load that finishes after the view is gone drops its
        // result instead of writing to a deleted object.
        const auto reload = [repository, figuresOf, target = QPointer<AccountingVipInvoices>(view.get())] {
            // The coroutine takes its values as parameters, which are copied into its frame.
            // Captures would belong to the temporary lambda and be gone after the first
            // suspension.
            runDetached([](std::shared_ptr<VipBillingRepository> repository, auto figuresOf,
                           QPointer<AccountingVipInvoices> target) -> QCoro::Task<void> {
                const QList<VipInvoice> every = co_await repository->loadEveryInvoice();
                if (target)
                    target->setInvoices(figuresOf(every));
            }(repository, figuresOf, target));
        };
        // The view is the context object, so the connection ends with it and a rebuilt view does
        // not leave old reloads behind.
        if (AppDataEvents *events = ref.read(appDataEventsProvider).get())
            QObject::connect(events, &AppDataEvents::changes, view.get(), reload);
        // The first load does not wait for a change; until it finishes the view shows the active
        // router's figures.
        reload();
        return view;
    });
}

void provideVipReminders(ProviderContainer &container)
{
    container.overrideWith(vipRemindersProvider, [](ProviderRef &ref) -> std::shared_ptr<VipReminders> {
        // A new view for a new store (another scope), not on every change of the store.
        ref.select(vipControllerProvider, [](const std::shared_ptr<VipController> &c) { return c.get(); });
        auto store = ref.read(vipControllerProvider);
        // No store means no reminders object, so users of the provider must handle null.
        if (!store)
            return nullptr;
        return std::make_shared<StoreReminders>(std::move(store), ref.read(vipNotificationServiceProvider),
                                                ref.read(pluginRegistryProvider));
    });
}

void registerVipSyncKeys()
{
    SyncedPreferences vip;
    vip.owner = QStringLiteral("vip");
    vip.runtimePrefixes = {QStringLiteral("vip_")};
    // These prefixes come from VipController and follow a change made there; the names written out
    // below have to be kept in step with the stored data by hand.
    vip.routerScopedPrefixes = {VipController::customersPrefix, VipController::preExpiryPrefix,
                                VipController::expiryDayPrefix, VipController::paymentAccountPrefix};
    // The first-generation customer list and messages.
    vip.recordLists = {SyncedRecordList{
        QStringLiteral("vip_customers_v1"),
        QStringLiteral("vip_customer"),
        QStringLiteral("vip_settings"),
        QStringLiteral("messages"),
        {{QStringLiteral("preExpiryMessage"), QStringLiteral("vip_message_pre_expiry")},
         {QStringLiteral("expiryMessage"), QStringLiteral("vip_message_expiry_day")}},
    }};
    // Customers are added, edited and removed on every device: the list
    // merges customer by customer. The router synchronisation stamps what it
    // reads of the card by itself (and a save the price of the package): never
    // the operator's edit.
    using Collection = SyncMergeRule::Collection;
    // One list serves both the customer list and the first-generation customer records, so the two
    // treat the same members as machine-written.
    const QStringList stamped = VipCustomerActions::stampedMembers();
    SyncMergeRule customers;
    customers.label = QStringLiteral("عملاء VIP");
    // Entries under "value" are matched by their "id", so edits to two different customers can
    // both survive a merge. The name and card number are there to name an entry to the operator.
    customers.collections.insert(QStringLiteral("value"),
                                 {Collection::Kind::list,
                                  QStringLiteral("id"),
                                  true,
                                  stamped,
                                  {QStringLiteral("customerName"), QStringLiteral("cardNumber")},
                                  QString(),
                                  true});
    SyncMergeRule paymentAccount;
    paymentAccount.label = QStringLiteral("حساب استلام المدفوعات");
    // The payment account is a single object, so it is merged as a map, member by member, and
    // needs no id.
    paymentAccount.collections.insert(QStringLiteral("value"), {Collection::Kind::map, QString(), true, {}, {}});
    vip.mergedPreferences = {{VipController::customersPrefix, customers},
                             {VipController::paymentAccountPrefix, paymentAccount}};
    // The rule for one first-generation record. Each record is a customer by itself, so the quiet
    // and name fields sit on the rule and not on a collection within it.
    SyncMergeRule customer;
    customer.quietFields = stamped;
    customer.label = QStringLiteral("عميل VIP");
    customer.nameFields = {QStringLiteral("customerName"), QStringLiteral("cardNumber")};
    // Only a label is set; the message record has no collections or quiet fields of its own.
    SyncMergeRule messages;
    messages.label = QStringLiteral("رسائل VIP");
    vip.mergedTypes = {{QStringLiteral("vip_customer"), customer}, {QStringLiteral("vip_settings"), messages}};
    // (The first-generation customer records are the same customers as the list's entries.)
    vip.kinds = {
        {QStringLiteral("vip_customer"), customers.label},
        {QStringLiteral("vip_settings"), messages.label},
        {vip_entity::renewal, QStringLiteral("تجديدات VIP")},
        {vip_entity::invoice, QStringLiteral("فواتير VIP")},
        {vip_entity::payment, QStringLiteral("سدادات VIP")},
        {vip_entity::paymentReversal, QStringLiteral("عكس سدادات VIP")},
    };
    // Moved in last, as the description must be complete by then; vip is not to be used after this
    // call.
    SyncKeyRegistry::add(std::move(vip));
}

} // namespace corvane
