#include "features/routers/routers_providers.h"

#include "core/errors.h"
#include "core/providers/providers.h"
#include "core/providers/router_providers.h"
#include "core/providers/sync_state_source.h"
#include "core/sync/supabase_sync_service.h"
#include "features/routers/device_vpn_session_lifecycle.h"
#include "features/routers/router_hub_account.h"

#include <QPointer>

namespace corvane {

namespace {

// Without a sync controller: the cloud service alone.
class CloudServiceAccount : public RouterHubAccount
{
public:
    CloudServiceAccount(std::shared_ptr<SupabaseSyncService> cloud, std::shared_ptr<SyncStateSource> sync)
        : m_cloud(std::move(cloud))
        , m_sync(std::move(sync))
    {
        QObject::connect(m_sync.get(), &SyncStateSource::changed, this, &RouterHubAccount::changed);
    }

    SyncStatus status() const override { return m_sync->status(); }
    QCoro::Task<void> syncNow(QString) override { co_return; }
    QCoro::Task<void> disconnect(bool signOut) override { co_await m_cloud->close(signOut); }
    QString currentUserName() const override { return m_cloud->currentUserName().value_or(QString()); }
    QString currentUserEmail() const override { return m_cloud->currentUserEmail().value_or(QString()); }
    bool biometricTrusted() const override { return false; }
    bool smartLoginAvailable() const override { return false; }
    QCoro::Task<void> setSmartLoginEnabled(bool) override
    {
        throw StateError(QStringLiteral("الدخول بالبصمة غير متاح على هذا الجهاز."));
        co_return;
    }
    QCoro::Task<void> trustCurrentDevice(QString) override
    {
        throw StateError(QStringLiteral("الدخول بالبصمة غير متاح على هذا الجهاز."));
        co_return;
    }

private:
    std::shared_ptr<SupabaseSyncService> m_cloud;
    std::shared_ptr<SyncStateSource> m_sync;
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
    return std::make_shared<CloudServiceAccount>(ref.read(supabaseSyncServiceProvider), ref.read(syncStateProvider));
});

void addRoutersSessionEndHooks(ProviderRef &ref, CloudSessionEndHooks &hooks)
{
    QPointer<DeviceVpnSessionLifecycle> lifecycle = ref.read(deviceVpnSessionLifecycleProvider).get();
    hooks.add([lifecycle] { return stopDeviceVpn(lifecycle); });
}

} // namespace corvane
