#pragma once

#include "core/providers/provider_container.h"
#include "features/vip/vip_notification_service.h"

#include <QObject>

#include <memory>

namespace corvane::platform {
class PreferencesStore;
}

namespace corvane {

class VipBillingController;
class VipBillingRepository;
class VipController;
class VipNotificationService;
class VipRouterSyncService;

// The reminder settings of the active router scope as the expiry
// notifications read them, with a signal when they change.
class VipReminderSettingsSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~VipReminderSettingsSource() override = default;
    virtual bool loading() const = 0;
    virtual VipReminderSettings settings() const = 0;

Q_SIGNALS:
    void changed();
};

// Keeps the expiry notifications in step with the VIP store and the reminder
// settings while signed in: a change of either (the store's customers or
// messages; the settings' switch, hour or lead days) reschedules, once neither
// is loading.
class VipNotificationCoordinator : public QObject
{
    Q_OBJECT
public:
    VipNotificationCoordinator(std::shared_ptr<VipController> controller,
                               std::shared_ptr<VipNotificationService> service,
                               std::shared_ptr<VipReminderSettingsSource> settings);
    void poke();

private:
    std::shared_ptr<VipController> m_controller;
    std::shared_ptr<VipNotificationService> m_service;
    std::shared_ptr<VipReminderSettingsSource> m_settings;
};

// The VIP customers of the workspace and active router (a new store, the old
// one disposed, when the workspace, router key or host changes).
extern Provider<VipController> vipControllerProvider;
// The router synchronisation of the active router client (RouterOS v6 and v7);
// none while no client is active. Started at once, stopped on disposal.
extern Provider<VipRouterSyncService> vipRouterSyncProvider;
// One for the whole run.
extern Provider<VipNotificationService> vipNotificationServiceProvider;
// The reminder settings of the active router scope. By itself it reads the
// stored preference once; the application gives the settings' owner in its
// place, so every saved change reaches the schedule.
extern Provider<VipReminderSettingsSource> vipReminderSettingsProvider;
extern Provider<VipNotificationCoordinator> vipNotificationCoordinatorProvider;
extern Provider<VipBillingRepository> vipBillingRepositoryProvider;
extern Provider<VipBillingController> vipBillingControllerProvider;

// The preference key of the reminder settings of a router data scope.
QString vipReminderSettingsKey(const QString &scope);

// Lets the books count the VIP invoices of the active scope as income: the
// overview and the reports follow every change of the VIP billing.
void feedVipInvoicesToAccounting(ProviderContainer &container);

// Gives the dashboard and the notification settings the VIP reminders of the
// active router scope (`vipRemindersProvider`), through the VIP store and the
// expiry notifications.
void provideVipReminders(ProviderContainer &container);

// Tells the sync bridge which preference keys the VIP feature owns.
void registerVipSyncKeys();

} // namespace corvane
