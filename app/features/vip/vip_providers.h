#pragma once

#include "core/providers/provider_container.h"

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

// Keeps the expiry notifications in step with the VIP store and the reminder
// settings while signed in.
class VipNotificationCoordinator : public QObject
{
    Q_OBJECT
public:
    VipNotificationCoordinator(std::shared_ptr<VipController> controller,
                               std::shared_ptr<VipNotificationService> service,
                               std::shared_ptr<platform::PreferencesStore> preferences, QString scope);
    void poke();

private:
    std::shared_ptr<VipController> m_controller;
    std::shared_ptr<VipNotificationService> m_service;
    std::shared_ptr<platform::PreferencesStore> m_preferences;
    QString m_scope;
};

// The VIP customers of the workspace and active router (a new store, the old
// one disposed, when the workspace, router key or host changes).
extern Provider<VipController> vipControllerProvider;
// The router synchronisation of the active router client (RouterOS v6 and v7);
// none while no client is active. Started at once, stopped on disposal.
extern Provider<VipRouterSyncService> vipRouterSyncProvider;
// One for the whole run.
extern Provider<VipNotificationService> vipNotificationServiceProvider;
extern Provider<VipNotificationCoordinator> vipNotificationCoordinatorProvider;
extern Provider<VipBillingRepository> vipBillingRepositoryProvider;
extern Provider<VipBillingController> vipBillingControllerProvider;

// The preference key of the reminder settings of a router data scope.
QString vipReminderSettingsKey(const QString &scope);

// Lets the books count the VIP invoices of the active scope as income: the
// overview and the reports follow every change of the VIP billing.
void feedVipInvoicesToAccounting(ProviderContainer &container);

// Tells the sync bridge which preference keys the VIP feature owns.
void registerVipSyncKeys();

} // namespace corvane
