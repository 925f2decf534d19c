#include "features/routers/routers_providers.h"

#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/sync/sync_controller.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/router_hub_account.h"

#include <QPointer>

namespace corvane {

namespace {

// The account as the sync controller holds it: a sign-out or a lock goes
// through the controller, which also forgets the workspace's router
// secrets and settings and tells the root that the session ended.
class SyncControllerAccount : public RouterHubAccount
{
public:
    explicit SyncControllerAccount(std::shared_ptr<SyncController> controller)
        : m_controller(std::move(controller))
    {
        QObject::connect(m_controller.get(), &SyncController::changed, this, &RouterHubAccount::changed);
    }

    SyncStatus status() const override { return m_controller->status(); }
    QCoro::Task<void> syncNow(QString reason) override
    {
        auto controller = m_controller;
        co_await controller->syncNow(std::move(reason));
    }
    QCoro::Task<void> disconnect(bool signOut) override
    {
        // The controller outlives the hub that asked: the sign-out finishes
        // even when the page that started it is gone.
        auto controller = m_controller;
        co_await controller->disconnect(signOut);
    }
    QString currentUserName() const override { return m_controller->currentUserName(); }
    QString currentUserEmail() const override { return m_controller->currentUserEmail(); }
    bool biometricTrusted() const override
    {
        return m_controller->settings().biometricTrusted(m_controller->clock()->now());
    }
    bool smartLoginAvailable() const override { return m_controller->smartLoginAvailable(); }
    QCoro::Task<void> setSmartLoginEnabled(bool enabled) override
    {
        auto controller = m_controller;
        co_await controller->setSmartLoginEnabled(enabled);
    }
    QCoro::Task<void> trustCurrentDevice(QString method) override
    {
        auto controller = m_controller;
        co_await controller->trustCurrentDevice(std::move(method));
    }

private:
    std::shared_ptr<SyncController> m_controller;
};

QCoro::Task<void> stopDeviceVpn(QPointer<DeviceVpnSessionLifecycle> lifecycle)
{
    if (lifecycle)
        co_await lifecycle->invalidateAndStop();
}

} // namespace

Provider<DeviceVpnSessionLifecycle>
    deviceVpnSessionLifecycleProvider("deviceVpnSessionLifecycleProvider",
                                      [](ProviderRef &) { return std::make_shared<DeviceVpnSessionLifecycle>(); });

Provider<RouterHubAccount> routerHubAccountProvider("routerHubAccountProvider", [](ProviderRef &ref) {
    return std::make_shared<SyncControllerAccount>(ref.read(syncControllerProvider));
});

void addRoutersSessionEndHooks(ProviderRef &ref, CloudSessionEndHooks &hooks)
{
    QPointer<DeviceVpnSessionLifecycle> lifecycle = ref.read(deviceVpnSessionLifecycleProvider).get();
    hooks.add([lifecycle] { return stopDeviceVpn(lifecycle); });
}

} // namespace corvane
